/*
 * Runs a juce_dsp ladder filter over the range, built afresh for each call so that no filter state
 * carries over between renders. Settings are bounded on their way into the filter, while the
 * stored members stay as they were. A last step goes over the range again for non-finite samples.
 */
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
    // Same order as the choice labels in parameterTable; the two must change together.
    return modes[std::clamp (mode, 0, 5)];
}

float renderCutoffHz (float cutoffHz, double sampleRate) noexcept
{
    if (std::isnan (cutoffHz))
        return 20.0f;
    // The floor is applied last, so it wins where the two limits cross. At 8000 Hz a cutoff of
    // 20000 becomes 3920; at 30 Hz the upper limit is 14.7 and the result is 20.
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

const ParameterTable<LadderFilter>& LadderFilter::parameterTable()
{
    static const ParameterTable<LadderFilter> table {
        { "cutoff_hz", "Cutoff", "Hz", 20.0f, 20000.0f, &LadderFilter::cutoffHz, {} },
        { "resonance", "Resonance", "", 0.0f, 1.0f, &LadderFilter::resonance, {} },
        { "drive", "Drive", "", 1.0f, 10.0f, &LadderFilter::drive, {} },
        { "mode", "Mode", "", 0.0f, 5.0f, &LadderFilter::mode, { "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" } }
    };
    return table;
}
