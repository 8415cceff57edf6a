#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Rules shared by every measurement. */
namespace Analysis
{
/** max(20·log10(a), -100) for a > 0, otherwise -100. */
float toDb (float amplitude) noexcept;

/** The range's length as the measurements count it. */
inline int rangeLength (juce::Range<juce::int64> range) noexcept { return (int) range.getLength(); }

/** Sample by sample, the sum over all channels of x / C; zeros when there are no channels. */
std::vector<float> monoMix (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

/** The same mix written into out[0 … range length), for callers that mix piece by piece. */
void monoMixInto (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float* out);
}
