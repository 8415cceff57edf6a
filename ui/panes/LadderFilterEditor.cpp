#include "ui/panes/LadderFilterEditor.h"

#include "document/AudioDocument.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace
{
constexpr float lowHz = 20.0f, highHz = 20000.0f;
constexpr float lowDb = -36.0f, highDb = 12.0f;

struct Taps
{
    std::array<double, 5> weights;
    double compensation;
};

// The output weights of the ladder's five taps per mode, and how much of the input the
// resonance feedback gives back, as JUCE's ladder filter sets them.
Taps tapsOf (int mode)
{
    static constexpr Taps taps[] {
        { { 0, 0, 1, 0, 0 }, 0.5 },
        { { 1, -2, 1, 0, 0 }, 0.0 },
        { { 0, 0, -1, 1, 0 }, 0.5 },
        { { 0, 0, 0, 0, 1 }, 0.5 },
        { { 1, -4, 6, -4, 1 }, 0.0 },
        { { 0, 0, 1, -2, 1 }, 0.5 },
    };
    return taps[std::clamp (mode, 0, 5)];
}

double driveGain (double drive)
{
    return std::pow (drive, -2.642) * 0.6103 + 0.3903;
}
} // namespace

LadderFilterEditor::LadderFilterEditor (AudioDocument& doc, int id) : CurveEditorBase (doc, id) {}

LadderFilterEditor::Settings LadderFilterEditor::live() const
{
    Settings s;
    s.cutoffHz = paramValue ("cutoff_hz");
    s.resonance = paramValue ("resonance");
    s.drive = paramValue ("drive");
    s.mode = (int) std::lround (paramValue ("mode"));
    s.sampleRate = document.sampleRate > 0.0 ? document.sampleRate : 44100.0;
    return s;
}

// The effect limits the settings as below; each of the four one-pole stages is
// (b0 + b1 z^-1) / (1 - a1 z^-1), and the last stage's previous output feeds back into the first.
float LadderFilterEditor::responseDb (float f, const Settings& s)
{
    const auto fs = s.sampleRate;
    const auto cutoff = std::isnan (s.cutoffHz) ? (double) lowHz : std::clamp ((double) s.cutoffHz, (double) lowHz, 0.49 * fs);
    const auto feedback = 0.1 + 0.9 * std::clamp ((double) s.resonance, 0.0, 1.0);
    const auto drive = std::max ((double) s.drive, 1.0);
    const auto drive2 = drive * 0.04 + 0.96;
    const auto taps = tapsOf (s.mode);

    const auto a1 = std::exp (-2.0 * juce::MathConstants<double>::pi * cutoff / fs);
    const auto b0 = (1.0 - a1) * 0.76923076923;
    const auto b1 = (1.0 - a1) * 0.23076923076;
    const auto omega = 2.0 * juce::MathConstants<double>::pi * std::clamp ((double) f, 1.0, fs / 2.0) / fs;
    const auto delay = std::polar (1.0, -omega);
    const auto stage = (b0 + b1 * delay) / (1.0 - a1 * delay);

    std::complex<double> mixed = 0.0, power = 1.0;
    for (const auto weight : taps.weights)
    {
        mixed += weight * power;
        power *= stage;
    }
    const auto lastStage = power / stage;
    const auto input = driveGain (drive) * drive * (1.0 + 4.0 * feedback * taps.compensation) * 1.2;
    const auto loop = 1.0 + 4.0 * feedback * driveGain (drive2) * drive2 * delay * lastStage;
    return (float) (20.0 * std::log10 (std::max (std::abs (input * mixed / loop), 1.0e-12)));
}

// The level at the cutoff rises with the resonance, so halving the interval finds it.
float LadderFilterEditor::resonanceForLevel (float levelDb, Settings s)
{
    const auto levelAt = [&s] (float resonance)
    {
        s.resonance = resonance;
        return responseDb (s.cutoffHz, s);
    };
    if (levelDb <= levelAt (0.0f))
        return 0.0f;
    if (levelDb >= levelAt (1.0f))
        return 1.0f;
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < 32; ++i)
    {
        const auto middle = 0.5f * (low + high);
        (levelAt (middle) < levelDb ? low : high) = middle;
    }
    return 0.5f * (low + high);
}

juce::Point<float> LadderFilterEditor::cutoffNode() const
{
    const auto s = live();
    return { logToX (s.cutoffHz, lowHz, highHz), valueToY (responseDb (s.cutoffHz, s), lowDb, highDb) };
}

// Painting ---------------------------------------------------------------------------------------

void LadderFilterEditor::paint (juce::Graphics& g)
{
    drawFrame (g);
    g.setFont (juce::Font (9.0f));
    paintGrid (g);
    paintCurve (g);
    const auto& palette = ThemeManager::getInstance().palette;
    drawNode (g, cutoffNode(), palette.accent, dragging);
    g.setColour (palette.textDim);
    g.drawText ("approx.", plotArea().reduced (4.0f), juce::Justification::topRight, true);
}

void LadderFilterEditor::paintGrid (juce::Graphics& g) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto p = plotArea();
    for (const auto hz : { 50.0f, 100.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f })
    {
        const auto x = (float) (int) logToX (hz, lowHz, highHz);
        g.setColour (palette.hairline);
        g.drawLine (x, p.getY(), x, p.getBottom(), 1.0f);
        const char* label = hz == 100.0f ? "100" : hz == 1000.0f ? "1k"
            : hz == 10000.0f                                     ? "10k"
                                                                 : nullptr;
        if (label == nullptr)
            continue;
        g.setColour (palette.textDim);
        g.drawText (label, juce::Rectangle<float> (x - 16.0f, p.getBottom() + 1.0f, 32.0f, 12.0f), juce::Justification::centred, false);
    }
    for (const auto level : { -36.0f, -24.0f, -12.0f, 0.0f, 12.0f })
    {
        const auto y = (float) (int) valueToY (level, lowDb, highDb);
        g.setColour (level == 0.0f ? palette.border : palette.hairline);
        g.drawLine (p.getX(), y, p.getRight(), y, 1.0f);
        drawLevelLabel (g, level, y);
    }
}

void LadderFilterEditor::paintCurve (juce::Graphics& g) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto p = plotArea();
    const auto s = live();
    const auto curve = plotCurve ([&] (float x)
                                  { return valueToY (responseDb (xToLog (x, lowHz, highHz), s), lowDb, highDb); });
    const auto zeroY = valueToY (0.0f, lowDb, highDb);
    auto area = curve;
    area.lineTo (p.getRight(), zeroY);
    area.lineTo (p.getX(), zeroY);
    area.closeSubPath();
    g.setGradientFill (juce::ColourGradient::vertical (palette.accent.withAlpha (0.2f), p.getY(), palette.accent.withAlpha (0.02f), p.getBottom()));
    g.fillPath (area);
    g.setColour (palette.accent);
    g.strokePath (curve, juce::PathStrokeType (2.2f));
}

// Dragging ---------------------------------------------------------------------------------------

void LadderFilterEditor::mouseDown (const juce::MouseEvent& e)
{
    dragging = e.position.getDistanceFrom (cutoffNode()) <= 14.0f || plotArea().contains (e.position);
    if (! dragging)
        return;
    beginGesture ("Move filter cutoff", { "cutoff_hz", "resonance" });
    movedAcross = movedUpOrDown = false;
    atPress = live();
}

// Each axis moves its own setting by the drag's movement along it, from the settings at the
// press: a press beside the node, or on a node pinned to the top edge, never makes a setting
// jump, and a sideways drag never changes the resonance, nor one up or down the cutoff.
void LadderFilterEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto moved = e.position - e.mouseDownPosition;
    movedAcross = movedAcross || moved.x != 0.0f;
    movedUpOrDown = movedUpOrDown || moved.y != 0.0f;
    if (movedAcross)
    {
        const auto x = logToX (atPress.cutoffHz, lowHz, highHz) + moved.x;
        setLive ("cutoff_hz", moved.x == 0.0f ? atPress.cutoffHz : std::clamp (xToLog (x, lowHz, highHz), lowHz, highHz));
    }
    if (movedUpOrDown)
    {
        // The level at the press's cutoff (above the scale for a pinned node), raised or lowered
        // by the movement at the plot's scale.
        const auto dbPerPixel = (highDb - lowDb) / std::max (1.0f, plotArea().getHeight());
        const auto level = responseDb (atPress.cutoffHz, atPress) - moved.y * dbPerPixel;
        setLive ("resonance", moved.y == 0.0f ? atPress.resonance : resonanceForLevel (level, atPress));
    }
    repaint();
}

void LadderFilterEditor::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    endGesture();
    dragging = false;
    repaint();
}
