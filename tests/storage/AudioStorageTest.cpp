#include "storage/AudioStorage.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioRelease.h"
#include "storage/HugePages.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Storage is reused only where the buffer owns it: one that refers to someone else's memory
// gets its own, so overwriting it never writes through.
TEST (AudioStorage, OverwriteKeepsOwnAllocationsAndNeverWritesThroughAReference)
{
    const auto source = testsignals::noise (2, 1000, 0.5f, 3);

    auto owned = testsignals::noise (2, 1500, 0.5f, 4);
    const auto* ownedStorage = owned.getReadPointer (0);
    AudioStorage::copyInto (owned, source, AudioStorage::Pages::huge);
    // The same allocation; only the channel list in front of the samples may be laid out anew.
    EXPECT_LT (std::abs (owned.getReadPointer (0) - ownedStorage), 16);
    EXPECT_TRUE (testsignals::bitIdentical (owned, source));

    std::vector<float> left (1000, 0.25f), right (1000, 0.75f);
    float* channels[] = { left.data(), right.data() };
    juce::AudioBuffer<float> reference (channels, 2, 1000);
    AudioStorage::copyInto (reference, source, AudioStorage::Pages::small);
    EXPECT_TRUE (testsignals::bitIdentical (reference, source));
    EXPECT_EQ (left[500], 0.25f);
    EXPECT_EQ (right[999], 0.75f);

    const auto fresh = AudioStorage::makeUninitialised (3, 5000000, AudioStorage::Pages::huge); // large enough for huge pages
    EXPECT_EQ (fresh.getNumChannels(), 3);
    EXPECT_EQ (fresh.getNumSamples(), 5000000);
}

// Storage that had to be replaced leaves room to grow: a longer overwrite (an insert into the
// audio) then reuses it, with its samples where they were, instead of taking fresh pages.
TEST (AudioStorage, ReplacedStorageHasRoomForALongerOverwrite)
{
    constexpr int length = 100000;
    juce::AudioBuffer<float> buffer;
    AudioStorage::prepareForOverwrite (buffer, 2, length, AudioStorage::Pages::huge);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, (float) (c * length + i));
    const auto* allocation = buffer.getArrayOfReadPointers();

    AudioStorage::prepareForOverwrite (buffer, 2, length + length / 20, AudioStorage::Pages::huge);
    EXPECT_EQ (buffer.getArrayOfReadPointers(), allocation);
    EXPECT_EQ (buffer.getNumSamples(), length + length / 20);
    EXPECT_EQ (buffer.getSample (0, length - 1), (float) (length - 1)); // not cleared, not moved

    // Beyond the room the storage is replaced, again with room.
    AudioStorage::prepareForOverwrite (buffer, 3, 2 * length, AudioStorage::Pages::huge);
    EXPECT_EQ (buffer.getNumChannels(), 3);
    EXPECT_EQ (buffer.getNumSamples(), 2 * length);
    allocation = buffer.getArrayOfReadPointers();
    AudioStorage::prepareForOverwrite (buffer, 3, 2 * length + 1000, AudioStorage::Pages::huge);
    EXPECT_EQ (buffer.getArrayOfReadPointers(), allocation);
}

// Fresh storage is mapped in steps before it is written; the steps together cover every page,
// the last part-step too.
TEST (AudioStorage, FreshStorageIsMappedToTheLastPage)
{
    // Large enough to be populated at all, and several steps long.
    const auto numSamples = (int) ((hugepages::smallestAdvisedBytes + 2 * hugepages::populateStepBytes) / sizeof (float)) + 12345;
    auto buffer = AudioStorage::makeUninitialised (1, numSamples, AudioStorage::Pages::small);
    const auto pageSize = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (0)) + pageSize - 1) & ~(pageSize - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (buffer.getReadPointer (0) + numSamples) & ~(pageSize - 1);
    std::vector<unsigned char> resident ((end - first) / pageSize);
    ASSERT_EQ (mincore (reinterpret_cast<void*> (first), end - first, resident.data()), 0);
    EXPECT_TRUE (std::all_of (resident.begin(), resident.end(), [] (unsigned char page)
                              { return (page & 1) != 0; }));
}

// Audio on its way out is room for an action's need once it has come back; where the audio held
// is beyond the budget, what comes back first brings it within, and only the rest is room. An
// action that would not fit then is refused before it starts (here the disk has no room either).
TEST (AudioStorage, RoomOnItsWayBackCountsOnlyWhatTheBudgetWillHaveRoomFor)
{
    constexpr std::size_t megabyte = 1 << 20;
    const AudioBudget::ScopedMachine machine (8 * megabyte); // a budget of 4 MB
    const AudioDiskCache::ScopedFreeSpace full (AudioDiskCache::keptFreeBytes());
    const auto leaving = std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (2, (int) megabyte)); // 8 MB
    AudioRelease::noteLeaving (leaving);
    ASSERT_EQ (AudioRelease::bytesOnTheirWay(), 8 * megabyte);

    struct Case
    {
        const char* name;
        std::size_t held, needed;
        bool fits;
    };
    const Case cases[] = { { "beyond the budget once it is back", 16 * megabyte, 2 * megabyte, false },
                           { "within the room it leaves", 8 * megabyte, 2 * megabyte, true },
                           { "more than the room it leaves", 8 * megabyte, 6 * megabyte, false } };
    for (const auto& c : cases)
    {
        AudioBudget::take (c.held);
        bool refused = false;
        try
        {
            AudioStorage::requireRoomFor ({ c.needed });
        }
        catch (const AudioStorage::NoRoom&)
        {
            refused = true;
        }
        AudioBudget::giveBack (c.held);
        EXPECT_EQ (refused, ! c.fits) << c.name;
    }
}
