#include "storage/AudioDiskCache.h"
#include "storage/AudioBudget.h"
#include "storage/AudioStorage.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace
{
constexpr std::int64_t megabyte = 1 << 20;

mode_t modeOf (const juce::File& file)
{
    struct stat status;
    return stat (file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_mode & 0777 : 0;
}

// The line of /proc/self/maps for the mapping that holds address.
std::string mappingLineOf (const void* address)
{
    const auto at = reinterpret_cast<std::uintptr_t> (address);
    std::ifstream maps ("/proc/self/maps");
    for (std::string line; std::getline (maps, line);)
    {
        const auto from = std::stoull (line.substr (0, line.find ('-')), nullptr, 16);
        const auto to = std::stoull (line.substr (line.find ('-') + 1), nullptr, 16);
        if (at >= from && at < to)
            return line;
    }
    return {};
}

// The file behind the mapping that holds address, through /proc/self/map_files.
juce::File mappedFileOf (const std::string& mapsLine)
{
    return juce::File ("/proc/self/map_files/" + juce::String (mapsLine.substr (0, mapsLine.find (' '))));
}
}

// Over the budget the samples go to a nameless file of the cache, private to the user, and
// read back exactly; freeing the buffer unmaps it and gives nothing back to the budget it
// never took.
TEST (AudioDiskCache, AudioOverTheBudgetLivesInANamelessPrivateFileAndReadsBackExactly)
{
    const AudioBudget::ScopedMachine machine (8 * megabyte); // a budget of 4 MB
    const auto heldBefore = AudioBudget::heldBytes();
    const auto mappedBefore = AudioDiskCache::mappedBytes();
    const auto expected = testsignals::noise (3, 1 << 20, 0.8f, 7); // 12 MB

    auto buffer = AudioStorage::allocate (expected.getNumChannels(), expected.getNumSamples());
    ASSERT_TRUE (AudioStorage::isOnDisk (*buffer));
    for (int c = 0; c < expected.getNumChannels(); ++c)
        buffer->copyFrom (c, 0, expected, c, 0, expected.getNumSamples());
    EXPECT_EQ (AudioBudget::heldBytes(), heldBefore);
    EXPECT_GE (AudioDiskCache::mappedBytes() - mappedBefore, 12 * megabyte);
    EXPECT_TRUE (testsignals::bitIdentical (*buffer, expected));

    // A decoder's shorter result keeps the mapping rather than moving to the heap.
    const auto* first = buffer->getReadPointer (1);
    AudioStorage::shorten (*buffer, 1000);
    EXPECT_EQ (buffer->getNumSamples(), 1000);
    EXPECT_EQ (buffer->getReadPointer (1), first);
    EXPECT_TRUE (AudioStorage::isOnDisk (*buffer));

    const auto line = mappingLineOf (buffer->getReadPointer (0));
    ASSERT_FALSE (line.empty());
    EXPECT_NE (line.find ("rw-s"), std::string::npos) << line;      // shared: the kernel writes it back
    EXPECT_NE (line.find ("(deleted)"), std::string::npos) << line; // no name left to find
    EXPECT_NE (line.find (AudioDiskCache::processFolder().getFullPathName().toStdString()), std::string::npos) << line;
    EXPECT_EQ (modeOf (mappedFileOf (line)), 0600u);
    EXPECT_EQ (modeOf (AudioDiskCache::rootFolder()), 0700u);
    EXPECT_EQ (modeOf (AudioDiskCache::processFolder()), 0700u);

    buffer.reset();
    EXPECT_EQ (AudioDiskCache::mappedBytes(), mappedBefore);
    EXPECT_EQ (AudioBudget::heldBytes(), heldBefore);
}

// Memory first: what fits in the budget is counted while it lives and never touches the disk.
TEST (AudioDiskCache, WhatFitsTheBudgetStaysInMemoryAndIsCountedWhileItLives)
{
    const AudioBudget::ScopedMachine machine (64 * megabyte);
    const auto heldBefore = AudioBudget::heldBytes();
    const auto mappedBefore = AudioDiskCache::mappedBytes();
    {
        const auto buffer = AudioStorage::allocate (2, 1 << 20); // 8 MB of 32
        EXPECT_FALSE (AudioStorage::isOnDisk (*buffer));
        EXPECT_EQ (AudioBudget::heldBytes() - heldBefore, 8 * megabyte);
        EXPECT_EQ (AudioDiskCache::mappedBytes(), mappedBefore);
    }
    EXPECT_EQ (AudioBudget::heldBytes(), heldBefore);

    // What the machine has available bounds what is added, whatever the limit.
    const AudioBudget::ScopedMachine busyMachine (1024 * megabyte, AudioBudget::reserveBytes + 4 * megabyte);
    const auto buffer = AudioStorage::allocate (2, 1 << 20);
    EXPECT_TRUE (AudioStorage::isOnDisk (*buffer));
}

// A spill the disk has no room for fails in plain words, and leaves nothing mapped or counted.
TEST (AudioDiskCache, AFullDiskIsARefusalInPlainWords)
{
    const AudioBudget::ScopedMachine machine (8 * megabyte);
    const AudioDiskCache::ScopedFreeSpace full (3 * megabyte);
    const auto mappedBefore = AudioDiskCache::mappedBytes();
    try
    {
        AudioStorage::allocate (2, 1 << 20);
        FAIL() << "an allocation without room succeeded";
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        const juce::String message (noRoom.what());
        EXPECT_TRUE (message.startsWith ("The disk is full: the audio needs 8 MB in the audio cache (")) << message;
        EXPECT_TRUE (message.contains (AudioDiskCache::processFolder().getFullPathName() + "), 3 MB are free, and 1024 MB stay free")) << message;
    }
    EXPECT_EQ (AudioDiskCache::mappedBytes(), mappedBefore);
}

// A folder whose lock nobody holds is what a crash left: it goes. One whose lock is held
// belongs to a running program, and this program's own stays.
TEST (AudioDiskCache, StaleFoldersGoAndLiveOnesStay)
{
    const auto own = AudioDiskCache::processFolder();
    ASSERT_TRUE (own.isDirectory());
    const auto root = AudioDiskCache::rootFolder();
    const auto crashed = root.getChildFile ("crashed");
    const auto alive = root.getChildFile ("alive");
    ASSERT_TRUE (crashed.createDirectory());
    ASSERT_TRUE (crashed.getChildFile ("lock").create());
    ASSERT_TRUE (alive.createDirectory());
    const auto liveLock = open (alive.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (liveLock, 0);
    ASSERT_EQ (flock (liveLock, LOCK_EX | LOCK_NB), 0);

    AudioDiskCache::removeStaleFolders();
    EXPECT_FALSE (crashed.exists());
    EXPECT_TRUE (alive.isDirectory());
    EXPECT_TRUE (own.isDirectory());

    close (liveLock);
    AudioDiskCache::removeStaleFolders();
    EXPECT_FALSE (alive.exists());
    EXPECT_TRUE (own.isDirectory());
}
