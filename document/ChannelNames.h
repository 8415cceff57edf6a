#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Labels for the channels of a layout, and the channel a user's or the agent's word names, so
// that every view and tool names channels the same way. Indices are 0-based.
namespace ChannelNames
{
// "M" for mono, else the framework's abbreviation, else the 1-based number.
juce::String shortName (const juce::AudioChannelSet& layout, int index);

// "Mono" for mono, else the framework's full name, else "Ch " and the 1-based number.
juce::String longName (const juce::AudioChannelSet& layout, int index);

// The framework's description, or "<n>-channel" for a discrete layout.
juce::String layoutDescription (const juce::AudioChannelSet& layout);

// A 1-based number (optionally after "ch"), a speaker name or abbreviation; -1 when nothing matches.
int channelIndexForToken (const juce::AudioChannelSet& layout, const juce::String& token);
}
