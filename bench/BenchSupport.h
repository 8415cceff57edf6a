#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <thread>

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

// The process's anonymous memory now (RssAnon), in MB of 2^20 bytes: what a bound on the audio's
// memory is about, the disk cache's file pages left out.
double anonymousMegabytes();

// The highest anonymous memory while it lives, sampled every 0.1 s on a thread of its own.
class AnonymousPeak
{
public:
    AnonymousPeak();
    ~AnonymousPeak();

    double highest();

private:
    void sample();

    std::atomic<bool> stop { false };
    std::atomic<double> peak { 0.0 };
    std::thread sampler;
};
}
