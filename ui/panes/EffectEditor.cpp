#include "ui/panes/EffectEditor.h"

#include "document/AudioDocument.h"
#include "document/EffectRendering.h"
#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Distortion.h"
#include "effects/Fade.h"
#include "effects/Flanger.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/Phaser.h"
#include "effects/Saturation.h"
#include "effects/Tremolo.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/DynamicsCurveEditor.h"
#include "ui/panes/LadderFilterEditor.h"
#include "ui/panes/OverdubEditor.h"
#include "ui/panes/ParametricEQEditor.h"
#include "ui/panes/WaveshaperEditor.h"

#include <cmath>

namespace
{
template <typename T>
bool is (const Effect& effect)
{
    return dynamic_cast<const T*> (&effect) != nullptr;
}

// The named parameter's current value (a choice to the nearest index), or the fallback when the
// instance or the parameter is gone.
float parameterOf (const AudioDocument& doc, int effectId, const char* id, float fallback)
{
    if (const auto param = doc.findEffectParameter (effectId, id))
        return param->isChoice ? (float) std::lround (param->value) : param->value;
    return fallback;
}

juce::Rectangle<float> drawPlot (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto plot = area.toFloat();
    g.setColour (p.inset);
    g.fillRect (plot);
    g.setColour (p.hairline);
    g.drawRect (plot, 1.0f);
    return plot;
}
} // namespace

std::unique_ptr<EffectEditor> makeEffectEditor (const EffectInstance& instance, AudioDocument& doc,
                                                SnippetLibrary* library, AudioEngine* engine)
{
    if (instance.effect == nullptr)
        return {};
    const auto& effect = *instance.effect;
    const auto id = instance.id;
    if (is<ParametricEQ> (effect))
        return std::make_unique<ParametricEQEditor> (doc, id);
    if (is<Overdub> (effect))
        return library != nullptr && engine != nullptr ? std::make_unique<OverdubEditor> (doc, id, *library, *engine)
                                                       : nullptr;
    using Dynamics = DynamicsCurveEditor::Kind;
    if (is<Compressor> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::compressor);
    if (is<Limiter> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::limiter);
    if (is<NoiseGate> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::gate);
    using Shaper = WaveshaperEditor::Kind;
    if (is<Saturation> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::saturation);
    if (is<Distortion> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::distortion);
    if (is<Bitcrusher> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::bitcrusher);
    if (is<LadderFilter> (effect))
        return std::make_unique<LadderFilterEditor> (doc, id);
    if (is<Fade> (effect))
        return std::make_unique<FadeEnvelopeDisplay> (doc, id);
    if (is<Chorus> (effect) || is<Phaser> (effect) || is<Flanger> (effect))
        return std::make_unique<LfoPreview> (doc, id, LfoPreview::sweep);
    if (is<Tremolo> (effect))
        return std::make_unique<LfoPreview> (doc, id, LfoPreview::tremolo);
    if (is<AutoPan> (effect))
        return std::make_unique<LfoPreview> (doc, id, LfoPreview::autoPan);
    return {};
}

// Fade envelope --------------------------------------------------------------------------------

FadeEnvelopeDisplay::FadeEnvelopeDisplay (AudioDocument& doc, int id) : document (doc), effectId (id) {}

float FadeEnvelopeDisplay::gainAt (float t, bool fadeOut, bool exponential)
{
    const auto v = fadeOut ? 1.0f - t : t;
    return exponential ? v * v : v;
}

juce::String FadeEnvelopeDisplay::regionText() const
{
    const auto* instance = document.find (effectId);
    if (instance == nullptr)
        return {};
    if (instance->region.fullFile)
        return "full file";
    const auto range = EffectRendering::resolveRange (instance->region, document.getLength());
    const auto rate = juce::jmax (document.sampleRate, 1.0);
    return juce::String ((double) range.getStart() / rate, 2) + juce::String (juce::CharPointer_UTF8 ("s \xe2\x80\x93 ")) + juce::String ((double) range.getEnd() / rate, 2) + "s";
}

void FadeEnvelopeDisplay::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto area = getLocalBounds().reduced (8, 10);
    const auto plot = drawPlot (g, area);

    const bool fadeOut = parameterOf (document, effectId, "direction", 0.0f) != 0.0f;
    const bool exponential = parameterOf (document, effectId, "curve", 0.0f) == 1.0f;
    const int width = area.getWidth();
    juce::Path curve;
    for (int i = 0; i <= width; ++i)
    {
        const auto t = (float) i / (float) juce::jmax (width, 1);
        const juce::Point<float> point (plot.getX() + (float) i, plot.getBottom() - plot.getHeight() * gainAt (t, fadeOut, exponential));
        i == 0 ? curve.startNewSubPath (point) : curve.lineTo (point);
    }

    auto under = curve;
    under.lineTo (plot.getBottomRight());
    under.lineTo (plot.getBottomLeft());
    under.closeSubPath();
    g.setGradientFill (juce::ColourGradient::vertical (p.accent.withAlpha (0.22f), plot.getY(), p.accent.withAlpha (0.03f), plot.getBottom()));
    g.fillPath (under);

    g.setColour (p.accent);
    g.strokePath (curve, juce::PathStrokeType (2.2f));

    g.setColour (p.textDim);
    g.setFont (juce::Font (9.0f));
    g.drawText (regionText(), plot.reduced (4.0f), juce::Justification::topRight, true);
}

// LFO preview ----------------------------------------------------------------------------------

LfoPreview::LfoPreview (AudioDocument& doc, int id, Style s) : document (doc), effectId (id), style (s) {}

float LfoPreview::cyclesShown (float rateHz)
{
    return juce::jlimit (0.5f, 12.0f, 2.0f * rateHz);
}

juce::String LfoPreview::caption (float rateHz)
{
    const auto period = rateHz > 0.0f ? 1.0f / rateHz : 0.0f;
    return juce::String (rateHz, 2) + juce::String (juce::CharPointer_UTF8 (" Hz  \xe2\x80\xa2  ")) + juce::String (period, 2) + " s";
}

float LfoPreview::levelAt (Style style, int waveform, float depth, float phase)
{
    const auto f = phase - std::floor (phase);
    const int wave = style == sweep ? 0 : waveform;
    float c = std::sin (juce::MathConstants<float>::twoPi * phase);
    if (wave == 1)
        c = 4.0f * std::abs (f - 0.5f) - 1.0f;
    else if (wave == 2)
        c = f < 0.5f ? 1.0f : -1.0f;
    if (style == tremolo)
        return 1.0f - depth * (1.0f - c) * 0.5f;
    return 0.5f + 0.5f * depth * c;
}

void LfoPreview::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto rate = parameterOf (document, effectId, "rate_hz", 1.0f);
    const auto depth = parameterOf (document, effectId, "depth", 0.5f);
    const auto waveform = (int) parameterOf (document, effectId, "waveform", 0.0f);

    auto area = getLocalBounds().reduced (8);
    const auto strip = area.removeFromTop (juce::jmin (13, area.getHeight()));
    g.setColour (p.textDim);
    g.setFont (juce::Font (9.0f));
    g.drawText (caption (rate), strip, juce::Justification::centredLeft, true);
    area.removeFromTop (juce::jmin (3, area.getHeight()));
    const auto plot = drawPlot (g, area);

    const auto cycles = cyclesShown (rate);
    const auto top = plot.getY() + 3.0f;
    const auto bottom = plot.getBottom() - 3.0f;
    const int width = area.getWidth();
    juce::Path trace;
    for (int i = 0; i <= width; ++i)
    {
        const auto phase = cycles * (float) i / (float) juce::jmax (width, 1);
        const juce::Point<float> point (plot.getX() + (float) i, bottom - (bottom - top) * levelAt (style, waveform, depth, phase));
        i == 0 ? trace.startNewSubPath (point) : trace.lineTo (point);
    }

    if (style != tremolo)
    {
        g.setColour (p.hairline);
        g.fillRect (plot.getX(), std::floor ((top + bottom) * 0.5f), plot.getWidth(), 1.0f);
    }
    g.setColour (p.accent);
    g.strokePath (trace, juce::PathStrokeType (2.2f));
}
