#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What several benchmarks share: reproducible audio and the process's memory figures.
namespace benchsupport
{
// Reproducible white noise in [-amplitude, amplitude], every channel from one generator.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed);

// The most memory the process has held resident so far, in MB.
double peakResidentMegabytes();
}
