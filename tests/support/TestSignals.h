#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Small signal generators shared by the test programs.
namespace testsignals
{
    // A sine of the given frequency and peak amplitude in every channel.
    juce::AudioBuffer<float> sine (int numChannels, int numSamples, double sampleRate,
                                   double frequencyHz, float amplitude);

    // Channel c holds values[c] in every sample.
    juce::AudioBuffer<float> channelsOf (const std::vector<float>& values, int numSamples);

    // Every sample equal to value.
    juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value);

    // Reproducible white noise in [-amplitude, amplitude].
    juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed = 1);

    // Short decaying 2 kHz clicks at the given tempo from firstClickS on, silence between, in
    // every channel.
    juce::AudioBuffer<float> clickTrack (int numChannels, int numSamples, double sampleRate, double bpm,
                                         double firstClickS = 0.0);

    // True when both buffers have the same shape and every sample is bit-identical.
    bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);
}
