#pragma once

#include "storage/AudioStorage.h"
#include "storage/SourceAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Lossless in-memory coding of a float buffer: 24-bit FLAC when that reproduces every sample,
// 32-bit float WAV otherwise. The codec tag says which one was chosen.
namespace AudioCodec
{
// Every sample times 2^23 is a whole number in [-8388608, 8388607]; true for an empty buffer.
bool isLosslessAt24Bit (const juce::AudioBuffer<float>& audio);

// A complete FLAC ("flac24") or float WAV ("f32") file; an empty block when writing failed.
juce::MemoryBlock encodeAudioLossless (const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& codecOut);

// Coding straight from a version's pieces into a stream, for audio as long as a document's: what
// it holds besides the version is one block of framesPerBlock frames of every channel (128 KiB a
// channel) and the coder's own state, however long the audio is. A version without channels is
// coded as one silent channel.
constexpr int framesPerBlock = 1 << 15;

// "flac24" when the version's samples are exactly 24-bit and there are any, else "f32".
juce::String losslessCodecFor (const SourceAudio::Version& audio);

// The entry name a project gives audio coded as codec: prefix plus the codec's extension.
juce::String entryName (const juce::String& prefix, const juce::String& codec);

// Codes audio as codec into out, a block at a time, as encodeAudioLossless would code a copy of
// it; out must take seeks back to where the coding started (headers rewritten at the end).
// FLAC frames are decoded as they are made and compared with their samples. False when a write
// or the check failed, or the worker was asked to stop.
bool encodeAudio (const SourceAudio::Version& audio, double sampleRate, const juce::String& codec, juce::OutputStream& out);

// Reads any format the program reads from the block into the store (memory within the budget,
// else the disk cache); false (out and rate untouched) when nothing reads it, it is damaged or
// shorter than its header says, or the store has no room for it.
bool decodeAudio (const juce::MemoryBlock& data, AudioStorage::Buffer& out, double& sampleRateOut);

enum class Decoded
{
    audio,       // out holds the audio
    undecodable, // nothing reads it, or it is damaged or shorter than its header says
    noRoom       // neither the memory budget nor the disk cache holds it; reason says why
};

// As above, from a stream (a project's entry, read as it is decoded) straight into the budgeted
// storage, a stretch at a time, as a sound file opens: what it holds besides the audio is the
// decoder's buffers, however long the audio is. out and rate are set only for Decoded::audio.
Decoded decodeAudio (std::unique_ptr<juce::InputStream> stream, AudioStorage::Buffer& out, double& sampleRateOut,
                     juce::String& reason);
}
