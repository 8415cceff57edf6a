#include "effects/LadderFilter.h"

#include "effects/BoundedBlocks.h"
#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
juce::dsp::LadderFilterMode ladderMode (int mode) noexcept
{
    using Mode = juce::dsp::LadderFilterMode;
    constexpr Mode modes[] { Mode::LPF12, Mode::HPF12, Mode::BPF12, Mode::LPF24, Mode::HPF24, Mode::BPF24 };
    return modes[std::clamp (mode, 0, 5)];
}

float renderCutoffHz (float cutoffHz, double sampleRate) noexcept
{
    if (std::isnan (cutoffHz))
        return 20.0f;
    return std::max (std::min (cutoffHz, (float) (0.49 * sampleRate)), 20.0f);
}
}

void LadderFilter::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || ! renderguards::usableSampleRate (sampleRate))
        return;

    juce::dsp::LadderFilter<float> filter;
    filter.setMode (ladderMode (mode));
    filter.setCutoffFrequencyHz (renderCutoffHz (cutoffHz, sampleRate));
    filter.setResonance (renderguards::limited (resonance, 0.0f, 1.0f));
    // An infinite drive would multiply silence into NaN.
    filter.setDrive (renderguards::limited (drive, 1.0f, std::numeric_limits<float>::max()));
    boundedblocks::prepareAndProcess (filter, buffer, range, sampleRate);
    renderguards::zeroNonFinite (buffer, range);
}

std::vector<Effect::Param> LadderFilter::getParameters() const
{
    return { { "cutoff_hz", "Cutoff", "Hz", cutoffHz, 20.0f, 20000.0f, false, {} },
             { "resonance", "Resonance", {}, resonance, 0.0f, 1.0f, false, {} },
             { "drive", "Drive", {}, drive, 1.0f, 10.0f, false, {} },
             { "mode", "Mode", {}, (float) mode, 0.0f, 5.0f, true, { "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" } } };
}

void LadderFilter::setParameter (const juce::String& id, float value)
{
    if (id == "cutoff_hz")
        cutoffHz = value;
    else if (id == "resonance")
        resonance = value;
    else if (id == "drive")
        drive = value;
    else if (id == "mode")
        mode = effecthelpers::choiceIndex (value);
}
