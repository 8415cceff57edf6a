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

// noise at 0.9 on the 24-bit grid, which FLAC keeps exactly and compresses about as little as
// music.
juce::AudioBuffer<float> gridNoise (int numChannels, int numSamples);

// Reproducible pink noise (-3 dB per octave) at an RMS level in dBFS, each channel independent.
juce::AudioBuffer<float> pinkNoise (int numChannels, int numSamples, float rmsDb, juce::int64 seed = 1);

// Short decaying 2 kHz clicks at the given tempo from firstClickS on, silence between, in
// every channel.
juce::AudioBuffer<float> clickTrack (int numChannels, int numSamples, double sampleRate, double bpm,
                                     double firstClickS = 0.0);

// A plain rock beat: kick on 1 and 3, snare on 2 and 4, high-passed hats on every eighth note,
// in every channel.
juce::AudioBuffer<float> drumPattern (int numChannels, int numSamples, double sampleRate, double bpm, juce::int64 seed = 1);

// Silence with a 1 at sample `at` of every channel, or of onChannel alone when it is 0 or more.
juce::AudioBuffer<float> impulse (int numChannels, int numSamples, int at, int onChannel = -1);

// True when both buffers have the same shape and every sample is bit-identical.
bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// The largest absolute sample over [range) of every channel.
float rangePeak (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

// The RMS level of the second half of one channel, where an envelope has settled.
float tailRms (const juce::AudioBuffer<float>& buffer, int channel);

// What a damaged float file can hold: NaN, +inf and -inf in turn, channel c starting c places on.
juce::AudioBuffer<float> nonFinite (int numChannels, int numSamples);

// True when no sample is inf or NaN.
bool allFinite (const juce::AudioBuffer<float>& buffer);

// True when every sample is 0.
bool allZero (const juce::AudioBuffer<float>& buffer);
}
