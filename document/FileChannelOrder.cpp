/*
 * Works out which buffer channel belongs in each channel of a WAV or Vorbis file, and reorders
 * audio to match without copying samples. forWav and forVorbis turn a layout into a Mapping by
 * matching speaker types, and fall back to the buffer's own order when any channel finds no place.
 * inFileOrder then applies the mapping by rearranging channel pointers.
 */
#include "document/FileChannelOrder.h"

#include <algorithm>

namespace
{
using Type = juce::AudioChannelSet::ChannelType;
using Candidates = std::vector<Type>; // the layout channel types that may fill one file channel

// The speaker a WAV mask can name for a channel type, or unknown.
Type wavSpeaker (Type type, const juce::AudioChannelSet& layout)
{
    // Relies on JUCE numbering these channel types consecutively, in the order of the mask's
    // speaker bits.
    if (type >= juce::AudioChannelSet::left && type <= juce::AudioChannelSet::topRearRight)
        return type;
    // A rear channel may take the back speaker only while the layout has no leftSurround of its
    // own; otherwise two channels would claim one speaker. It then comes back as unknown and
    // forWav writes discrete channels.
    if (type == juce::AudioChannelSet::leftSurroundRear && layout.getChannelIndexForType (juce::AudioChannelSet::leftSurround) < 0)
        return juce::AudioChannelSet::leftSurround; // the mask's back left
    if (type == juce::AudioChannelSet::rightSurroundRear && layout.getChannelIndexForType (juce::AudioChannelSet::rightSurround) < 0)
        return juce::AudioChannelSet::rightSurround;
    return juce::AudioChannelSet::unknown;
}

std::vector<Candidates> vorbisChannels (int numChannels)
{
    using S = juce::AudioChannelSet;
    const Candidates l { S::left }, c { S::centre }, r { S::right }, lfe { S::LFE };
    // Candidates stand in order of preference, and forVorbis takes the first that the layout has
    // and that is still free. The same file channel can so be filled from layouts that name their
    // surrounds differently.
    const Candidates rearLeft { S::leftSurround, S::leftSurroundRear, S::leftSurroundSide };
    const Candidates rearRight { S::rightSurround, S::rightSurroundRear, S::rightSurroundSide };
    const Candidates sideLeft { S::leftSurroundSide, S::leftSurround };
    const Candidates sideRight { S::rightSurroundSide, S::rightSurround };
    switch (numChannels)
    {
        case 3:
            return { l, c, r };
        case 4:
            return { l, r, rearLeft, rearRight };
        case 5:
            return { l, c, r, rearLeft, rearRight };
        case 6:
            return { l, c, r, rearLeft, rearRight, lfe };
        case 7:
            return { l, c, r, sideLeft, sideRight, { S::centreSurround }, lfe };
        case 8:
            return { l, c, r, sideLeft, sideRight, { S::leftSurroundRear, S::leftSurround }, { S::rightSurroundRear, S::rightSurround }, lfe };
        default:
            return {};
    }
}
}

namespace FileChannelOrder
{
// An empty mapping counts as identity too.
bool Mapping::isIdentity() const
{
    for (size_t i = 0; i < sourceChannels.size(); ++i)
        if (sourceChannels[i] != (int) i)
            return false;
    return true;
}

Mapping unchanged (const juce::AudioChannelSet& layout)
{
    Mapping mapping { layout, {} };
    for (int i = 0; i < layout.size(); ++i)
        mapping.sourceChannels.push_back (i);
    return mapping;
}

Mapping forWav (const juce::AudioChannelSet& layout)
{
    const int n = layout.size();
    if (n == 0 || layout.isDiscreteLayout())
        return unchanged (layout);

    juce::AudioChannelSet written;
    std::vector<Type> speakers;
    for (const auto type : layout.getChannelTypes())
    {
        const auto speaker = wavSpeaker (type, layout);
        // One channel without a speaker, or two sharing one, makes the whole layout discrete.
        // Adding the same speaker twice would leave the set with fewer channels than the buffer.
        if (speaker == juce::AudioChannelSet::unknown || written.getChannelIndexForType (speaker) >= 0)
            return unchanged (juce::AudioChannelSet::discreteChannels (n));
        written.addChannel (speaker);
        speakers.push_back (speaker);
    }

    // The mask's order is ascending speaker bits, which is the order of the written set.
    Mapping mapping { written, {} };
    // speakers is in buffer order and written in mask order, so each position found is the buffer
    // channel to read; the search always succeeds, as both hold the same types. For 7.1 (L R C
    // LFE, sides, rears) the rears become the back pair, which precedes the sides, giving 0 1 2 3
    // 6 7 4 5.
    for (const auto type : written.getChannelTypes())
        mapping.sourceChannels.push_back ((int) (std::find (speakers.begin(), speakers.end(), type) - speakers.begin()));
    return mapping;
}

Mapping forVorbis (const juce::AudioChannelSet& layout)
{
    const auto channels = vorbisChannels (layout.size());
    if (channels.empty() || layout.isDiscreteLayout())
        return unchanged (layout);

    // For 5.1 held as L R C LFE LS RS, the file order L C R RL RR LFE gives 0 2 1 4 5 3.
    Mapping mapping { layout, {} };
    // Keeps a channel from being used twice: with 8 channels, leftSurround is a fallback for both
    // the side and the rear position.
    std::vector<bool> used ((size_t) layout.size(), false);
    for (const auto& candidates : channels)
    {
        int source = -1;
        for (const auto type : candidates)
        {
            const int index = layout.getChannelIndexForType (type);
            if (index >= 0 && ! used[(size_t) index])
            {
                source = index;
                break;
            }
        }
        // A partial match is dropped as a whole. A finished mapping therefore names every buffer
        // channel exactly once.
        if (source < 0)
            return unchanged (layout);
        used[(size_t) source] = true;
        mapping.sourceChannels.push_back (source);
    }
    return mapping;
}

juce::AudioBuffer<float> inFileOrder (const juce::AudioBuffer<float>& audio, const Mapping& mapping,
                                      std::vector<float*>& channelPointers)
{
    jassert ((int) mapping.sourceChannels.size() == audio.getNumChannels() && audio.getNumChannels() > 0);
    // The caller's vector is refilled on each call, so its storage can be reused from block to
    // block.
    channelPointers.clear();
    // juce::AudioBuffer has no read-only view; the buffer made here is only ever read.
    for (const int source : mapping.sourceChannels)
        channelPointers.push_back (const_cast<float*> (audio.getReadPointer (source)));
    return juce::AudioBuffer<float> (channelPointers.data(), (int) channelPointers.size(), audio.getNumSamples());
}
}
