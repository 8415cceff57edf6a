#pragma once

#include "effects/Effect.h"

// An effect's output for a copy of its input, leaving the input as it was.
namespace testsignals
{
inline juce::AudioBuffer<float> rendered (Effect& effect, const juce::AudioBuffer<float>& input, double sampleRate,
                                          juce::Range<juce::int64> range)
{
    auto buffer = input;
    effect.apply (buffer, range, sampleRate);
    return buffer;
}

// Over the whole buffer.
inline juce::AudioBuffer<float> rendered (Effect& effect, const juce::AudioBuffer<float>& input, double sampleRate = 48000.0)
{
    return rendered (effect, input, sampleRate, { 0, input.getNumSamples() });
}
}
