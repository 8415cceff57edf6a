/*
 * Converts amplitudes to decibels and averages a buffer's channels into one; monoMix allocates the
 * storage and monoMixInto does the work.
 */
#include "analysis/AnalysisCommon.h"

#include <algorithm>
#include <cmath>

namespace Analysis
{
float toDb (float amplitude) noexcept
{
    // An amplitude of 0.5 gives about -6.02; 0.000001 would give -120 and is held at -100.
    return amplitude > 0.0f ? std::max (20.0f * std::log10 (amplitude), -100.0f) : -100.0f;
}

std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    std::vector<float> mix ((size_t) std::max (0, rangeLength (range)));
    monoMixInto (buffer, range, mix.data());
    return mix;
}

void monoMixInto (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float* out)
{
    const int length = std::max (0, rangeLength (range));
    // Cleared first because the channels are summed into it, which also leaves zeros when there
    // are none.
    std::fill (out, out + length, 0.0f);
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;
    const float channelCount = (float) numChannels;
    for (int c = 0; c < numChannels; ++c)
    {
        const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
        for (int i = 0; i < length; ++i)
            out[i] += samples[i] / channelCount;
    }
}
}
