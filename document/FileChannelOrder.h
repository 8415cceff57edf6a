#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Where the channels of a layout go in a file format that fixes its own channel order, so that
// a surround export keeps every speaker in its place.
namespace FileChannelOrder
{
struct Mapping
{
    juce::AudioChannelSet layout;    // the layout to hand the format's writer
    std::vector<int> sourceChannels; // file channel i holds buffer channel sourceChannels[i]

    bool isIdentity() const;
};

// The layout as it is, channel i from buffer channel i.
Mapping unchanged (const juce::AudioChannelSet& layout);

// WAV speaker masks stop at the top rear speakers: rear surround channels become the mask's
// back pair (beside the side pair of 7.0 and 7.1), channels in mask order. A layout the mask
// cannot describe is written as discrete channels, without a mask, rather than mislabelled.
Mapping forWav (const juce::AudioChannelSet& layout);

// The Vorbis channel order for 3 to 8 channels (L C R; L R RL RR; L C R RL RR;
// L C R RL RR LFE; L C R SL SR RC LFE; L C R SL SR RL RR LFE). The encoder treats the last
// channel of 5.1, 6.1 and 7.1 as LFE and low-passes it. A layout without a Vorbis
// counterpart keeps its order.
Mapping forVorbis (const juce::AudioChannelSet& layout);

// A buffer that refers to audio's channels in the mapping's file order (no copy), for
// reading only; audio must outlive it and have as many channels as the mapping.
juce::AudioBuffer<float> inFileOrder (const juce::AudioBuffer<float>& audio, const Mapping& mapping,
                                      std::vector<float*>& channelPointers);
}
