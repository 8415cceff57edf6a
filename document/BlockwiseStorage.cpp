#include "document/BlockwiseStorage.h"

#include "document/HugePages.h"

#include <algorithm>

namespace
{
bool stopped (const BlockwiseStorage::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}
}

namespace BlockwiseStorage
{
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples, const StopCheck& shouldStop)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    hugepages::adviseFor (buffer);
    if (numChannels == 0)
        return buffer;
    // The channels lie one after another in one block.
    auto* const first = buffer.getWritePointer (0);
    const auto total = (size_t) numChannels * (size_t) numSamples;
    for (size_t at = 0; at < total; at += samplesPerStretch)
    {
        if (stopped (shouldStop))
            return {};
        hugepages::populate (first + at, std::min (samplesPerStretch, total - at));
    }
    return buffer;
}

juce::AudioBuffer<float> copyOf (const SourceAudio::Version& version, int start, int count, const StopCheck& shouldStop)
{
    auto copy = makeUninitialised (version.getNumChannels(), count, shouldStop);
    if (copy.getNumSamples() != count)
        return {};
    const auto framesPerStretch = (int) std::max<size_t> (1, samplesPerStretch / (size_t) std::max (1, version.getNumChannels()));
    for (int at = 0; at < count; at += framesPerStretch)
    {
        if (stopped (shouldStop))
            return {};
        version.read (copy, at, start + at, std::min (framesPerStretch, count - at));
    }
    return copy;
}
}
