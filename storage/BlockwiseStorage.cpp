#include "storage/BlockwiseStorage.h"

#include "storage/AudioBudget.h"
#include "storage/AudioRelease.h"
#include "storage/HugePages.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
// The longest a worker waits for room on its way back: freeing an hour of audio takes well
// under a second, and the views that draw a replaced render let go of it once their new
// pictures are made.
constexpr auto longestWaitForRoom = std::chrono::seconds (5);
constexpr auto roomCheckInterval = std::chrono::milliseconds (5);

bool stopped (const BlockwiseStorage::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// A render that replaces the last one asks for its room while the last one is still being let
// go of, and would otherwise spill to the disk cache what memory is about to hold: it waits
// while the room on its way back would let it fit. Off the message thread only: that thread's
// own sweeps give the room back.
void waitForRoomOnItsWay (size_t bytes, const BlockwiseStorage::StopCheck& shouldStop)
{
    if (bytes == 0 || juce::MessageManager::existsAndIsCurrentThread())
        return;
    const auto giveUp = std::chrono::steady_clock::now() + longestWaitForRoom;
    // What is on its way is asked first: it is in memory, while the budget reads the machine's.
    const auto worthWaiting = [bytes]
    {
        const auto coming = AudioRelease::bytesOnTheirWay();
        return coming > 0 && ! AudioBudget::fits (bytes) && AudioBudget::fits (bytes - std::min (bytes, coming));
    };
    while (worthWaiting() && ! stopped (shouldStop) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (roomCheckInterval);
}
}

namespace BlockwiseStorage
{
AudioStorage::Buffer allocate (int numChannels, int numSamples, const StopCheck& shouldStop)
{
    waitForRoomOnItsWay ((size_t) std::max (0, numChannels) * (size_t) std::max (0, numSamples) * sizeof (float), shouldStop);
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
