// The audio cache as the user meets it: the status row says how much of a document's audio lies
// on disk and what the disk has left, and a normal exit removes the program's cache folder.
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/AudioStorage.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
using apptest::MainTest;

constexpr std::int64_t megabyte = 1 << 20;
}

// A document whose audio memory has no room for says so in the status row, with how much lies
// on disk and how much is left there; one held in memory says nothing of the disk.
TEST_F (MainTest, TheStatusRowSaysHowMuchAudioIsOnDiskAndWhatIsLeft)
{
    auto& main = start();
    const auto inMemory = writeWav ("short.wav", 0.5);
    apptest::openNow (main, inMemory);
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_FALSE (main.getStatusBar().getInfoText().contains ("on disk")) << main.getStatusBar().getInfoText();

    const auto spilled = writeWav ("long.wav", 8.0); // 2.7 MB of stereo floats
    const AudioBudget::ScopedMachine machine (2 * megabyte);
    const AudioDiskCache::ScopedFreeSpace free (AudioDiskCache::reserveBytes + 100 * megabyte);
    apptest::openNow (main, spilled);
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);
    testsupport::pumpMessages (100);
    EXPECT_TRUE (main.getStatusBar().getInfoText().endsWith (" s  |  3 MB of audio on disk, 1124 MB free there")) << main.getStatusBar().getInfoText();

    main.getTabs().setCurrentTabIndex (0);
    testsupport::pumpMessages (100);
    EXPECT_FALSE (main.getStatusBar().getInfoText().contains ("on disk")) << main.getStatusBar().getInfoText();
}

// The exit's removal of the program's own cache folder, audio still mapped or not; another
// running program's folder stays.
TEST (AudioCacheAtExit, ANormalExitRemovesTheProgramsOwnCacheFolder)
{
    AudioStorage::Buffer spilled;
    {
        const AudioBudget::ScopedMachine machine (2 * megabyte);
        spilled = AudioStorage::allocate (2, 1 << 19);
    }
    ASSERT_TRUE (AudioStorage::isOnDisk (*spilled));
    const auto own = AudioDiskCache::processFolder();
    ASSERT_TRUE (own.isDirectory());
    const auto other = AudioDiskCache::rootFolder().getChildFile ("another-program");
    ASSERT_TRUE (other.createDirectory());
    const auto otherLock = open (other.getChildFile ("lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE (otherLock, 0);
    ASSERT_EQ (flock (otherLock, LOCK_EX | LOCK_NB), 0);

    // What the application's shutdown calls (a test program cannot make a second application).
    AudioDiskCache::removeProcessFolder();
    EXPECT_FALSE (own.exists());
    EXPECT_TRUE (other.isDirectory());
    spilled->setSample (1, 1000, 0.25f); // still readable and writable
    EXPECT_EQ (spilled->getSample (1, 1000), 0.25f);

    close (otherLock);
    other.deleteRecursively();
}
