#include "document/AudioStorage.h"

#include "document/HugePages.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr int growthRoomDivisor = 16;

// A length with that room added (and a little more, for the allocation's rounding).
int withRoomToGrow (int numSamples) noexcept
{
    const auto room = (juce::int64) numSamples / growthRoomDivisor + 16;
    return (int) std::min<juce::int64> (std::numeric_limits<int>::max(), numSamples + room);
}
}

namespace AudioStorage
{
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples, Pages pages)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    if (pages == Pages::huge)
        hugepages::adviseFor (buffer);
    if (numChannels > 0)
        hugepages::populate (buffer.getWritePointer (0), (size_t) numChannels * (size_t) numSamples);
    return buffer;
}

void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Pages pages)
{
    // Emptied first: a buffer that refers to memory it does not own then gets storage of its
    // own instead of writing through to that memory, while an allocation of its own is kept.
    buffer.setSize (0, 0, false, false, true);
    const auto* const* allocation = buffer.getArrayOfReadPointers();
    buffer.setSize (numChannels, numSamples, false, false, true);
    if (numChannels == 0 || buffer.getArrayOfReadPointers() == allocation)
        return;

    // Too small, so it had to be replaced: replaced once more by one with room to grow, which
    // costs nothing while the new pages are untouched. The room is only reserved address
    // space until an edit lengthens the audio into it.
    buffer.setSize (numChannels, withRoomToGrow (numSamples), false, false, false);
    if (pages == Pages::huge)
        hugepages::adviseFor (buffer);
    buffer.setSize (numChannels, numSamples, false, false, true);
    // The new pages are untouched: map the part about to be written in one call, not the room.
    hugepages::populate (buffer.getWritePointer (0), (size_t) numChannels * (size_t) numSamples);
}

void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, Pages pages)
{
    prepareForOverwrite (target, source.getNumChannels(), source.getNumSamples(), pages);
    for (int c = 0; c < source.getNumChannels(); ++c)
        target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
}
}
