#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Decodes a 24-bit FLAC stream held in memory a frame at a time and compares every sample with
// the audio it was made from, so that checking a long project's audio needs no second copy of it.
namespace FlacCheck
{
// True when flac decodes without error to exactly audio: the same channels, the same length
// and every sample the same on the 24-bit grid.
bool reproduces (const juce::MemoryBlock& flac, const juce::AudioBuffer<float>& audio);
}
