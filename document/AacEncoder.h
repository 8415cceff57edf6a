#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Writes AAC-LC in an M4A container through libavcodec/libavformat. A mono buffer becomes a
// mono file; otherwise channels 0 and 1 become a stereo file. The target is replaced only once
// the new file is complete.
namespace AacEncoder
{
// True when this build's libavcodec has an AAC encoder and libavformat an M4A muxer.
bool isSupported();

// The bit rate in bits per second that the encoder is given: the request (at least 1 kbps)
// clamped into the range the encoder accepts at this rate and channel count.
int effectiveBitrate (int bitrateKbps, int sampleRate, int numChannels);

bool encodeToFile (const juce::AudioBuffer<float>& audio, double sampleRate, int bitrateKbps,
                   const juce::File& file, juce::String& error);
}
