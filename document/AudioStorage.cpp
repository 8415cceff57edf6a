#include "document/AudioStorage.h"

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Below this the allocation comes from reused heap pages anyway.
constexpr size_t hugePageThresholdBytes = (size_t) 8 << 20;

// The samples of every channel lie in one allocation, channel after channel; the advice covers
// the whole pages inside it. A kernel without transparent huge pages ignores it.
void adviseHugePages (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    if (numChannels == 0 || (size_t) numChannels * (size_t) numSamples * sizeof (float) < hugePageThresholdBytes)
        return;

    const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = reinterpret_cast<std::uintptr_t> (buffer.getWritePointer (0));
    const auto last = reinterpret_cast<std::uintptr_t> (buffer.getWritePointer (numChannels - 1) + numSamples);
    const auto start = (first + pageSize - 1) & ~(pageSize - 1);
    const auto end = last & ~(pageSize - 1);
    if (end > start)
        madvise (reinterpret_cast<void*> (start), end - start, MADV_HUGEPAGE);
}
}

namespace AudioStorage
{
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    adviseHugePages (buffer);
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
        adviseHugePages (buffer);
}

void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source)
{
    prepareForOverwrite (target, source.getNumChannels(), source.getNumSamples());
    for (int c = 0; c < source.getNumChannels(); ++c)
        target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
}
}
