#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// What several benchmarks share: JUCE's start, reproducible audio and the process's memory figures.
namespace benchsupport
{
// Initialises JUCE once and keeps it until the process ends: shutting it down from a static
// destructor would run after some of its own statics are gone.
void ensureJuce();

// Reproducible white noise in [-amplitude, amplitude], every channel from one generator.
juce::AudioBuffer<float> noise (int numChannels, int numSamples, float amplitude, juce::int64 seed);

// Two channels of a low tone with noise at twice full scale, cut at ±1: about half the samples
// lie in runs of clipped samples, dozens long.
juce::AudioBuffer<float> heavilyClipped (int numSamples, double sampleRate);

// The most memory the process has held resident so far, in MB.
double peakResidentMegabytes();

// The CPU time the process has used so far, user and system, in seconds.
double processCpuSeconds();
}
