#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Lossless in-memory coding of a float buffer: 24-bit FLAC when that reproduces every sample,
// 32-bit float WAV otherwise. The codec tag says which one was chosen.
namespace AudioCodec
{
// Every sample times 2^23 is a whole number in [-8388608, 8388607]; true for an empty buffer.
bool isLosslessAt24Bit (const juce::AudioBuffer<float>& audio);

// A complete FLAC ("flac24") or float WAV ("f32") file; an empty block when writing failed.
juce::MemoryBlock encodeAudioLossless (const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& codecOut);

// Reads any format the program reads from the block; false (out and rate untouched) when
// nothing reads it, or it is damaged or shorter than its header says.
bool decodeAudio (const juce::MemoryBlock& data, juce::AudioBuffer<float>& out, double& sampleRateOut);
}
