#include "document/AudioStorage.h"

#include "document/HugePages.h"

namespace AudioStorage
{
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    hugepages::prepareForOverwrite (buffer);
    return buffer;
}

void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const auto* before = numChannels > 0 && buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
    // Emptied first: a buffer that refers to memory it does not own then gets storage of its
    // own instead of writing through to that memory, while an allocation of its own is kept.
    buffer.setSize (0, 0, false, false, true);
    buffer.setSize (numChannels, numSamples, false, false, true);
    // A new allocation has not been touched yet.
    if (numChannels > 0 && buffer.getReadPointer (0) != before)
        hugepages::prepareForOverwrite (buffer);
}

void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source)
{
    prepareForOverwrite (target, source.getNumChannels(), source.getNumSamples());
    for (int c = 0; c < source.getNumChannels(); ++c)
        target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
}
}
