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
AudioStorage::Buffer allocate (int numChannels, int numSamples, const StopCheck& shouldStop)
{
    auto buffer = AudioStorage::allocateUnmapped (numChannels, numSamples);
    // Pages of the disk cache come in as they are written; those in memory are mapped here.
    if (numChannels == 0 || AudioStorage::isOnDisk (*buffer))
        return stopped (shouldStop) ? nullptr : buffer;
    // The channels of a buffer in memory lie one after another in one block.
    auto* const first = buffer->getWritePointer (0);
    const auto total = (size_t) numChannels * (size_t) numSamples;
    for (size_t at = 0; at < total; at += samplesPerStretch)
    {
        if (stopped (shouldStop))
            return nullptr;
        hugepages::populate (first + at, std::min (samplesPerStretch, total - at));
    }
    return buffer;
}

AudioStorage::Buffer copyOf (const SourceAudio::Version& version, int start, int count, const StopCheck& shouldStop)
{
    auto copy = allocate (version.getNumChannels(), count, shouldStop);
    if (copy == nullptr)
        return nullptr;
    const auto framesPerStretch = (int) std::max<size_t> (1, samplesPerStretch / (size_t) std::max (1, version.getNumChannels()));
    for (int at = 0; at < count; at += framesPerStretch)
    {
        if (stopped (shouldStop))
            return nullptr;
        version.read (*copy, at, start + at, std::min (framesPerStretch, count - at));
    }
    return copy;
}
}
