/*
 * Checks that a file is replaced whole or not at all. A writer takes bytes through a buffered
 * stream, and the target keeps its old content until commit() succeeds; a failed write, a failed
 * last flush or a writer dropped without a commit leaves it alone. Disk trouble is acted out with
 * a limit on the file size, so that writes fail with EFBIG at a chosen byte. The other tests cover
 * targets that cannot be opened, the wording of reasons and the permissions of the replaced file.
 */
#include "document/AtomicFileWriter.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace
{
class AtomicFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsignals::makeTempFolder ("dorez-atomic-writer-test");
        target = folder.getChildFile ("take.dat");
        // The old content is known, so each test can tell a kept target from a replaced one.
        ASSERT_TRUE (target.replaceWithText ("the user's file"));
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Counts files and folders directly inside the test's folder. A result of 1 means the target
    // alone, with no temporary file left.
    int filesInFolder() const
    {
        return (int) std::distance (juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories),
                                    juce::RangedDirectoryIterator());
    }

    juce::File folder, target;
};

juce::MemoryBlock bytes (size_t size, char value)
{
    juce::MemoryBlock block (size);
    block.fillWith ((juce::uint8) value);
    return block;
}
}

TEST_F (AtomicFileWriterTest, ReplacesTheTargetOnlyWhenEveryWriteSucceeded)
{
    // A 100000-byte body through a 4096-byte buffer, then its first bytes rewritten as a header.
    constexpr size_t bodySize = 100000;
    struct Case
    {
        const char* name;
        rlim_t limit;
        bool succeeds;
    };
    // The limits lie around the body's size: 99999 fails on the last byte alone, while 100000 is
    // just enough.
    const std::vector<Case> cases {
        { "no limit", RLIM_INFINITY, true },
        { "at the start", 10, false },
        { "in the middle", 50000, false },
        { "in the last buffered bytes", bodySize - 1, false },
        { "exactly enough", bodySize, true },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (target.replaceWithText ("the user's file"));
        juce::String error, reason;
        bool committed = false;
        {
            // The limit is declared before the writer and so lifted after the writer is gone. It
            // must not reach past this block: under a limit of 10 even the 15 bytes of "the user's
            // file" could not be put back for the next case.
            const documenttest::FileSizeLimit limit (c.limit);
            AtomicFileWriter writer (target, 4096);
            ASSERT_TRUE (writer.isOpen()) << c.name;
            auto& stream = writer.getStream();
            const auto body = bytes (bodySize, 'b');
            for (size_t done = 0; done < bodySize; done += 1000)
                stream.write (static_cast<const char*> (body.getData()) + done, 1000);
            // Going back to rewrite the first 4 bytes does not make the file longer, so a limit of
            // exactly the body's size still suffices.
            stream.setPosition (0);
            stream.write ("HEAD", 4);
            committed = writer.commit ("Could not write the take.", error);
            reason = writer.getFailureReason();
        }
        EXPECT_EQ (committed, c.succeeds) << c.name;
        EXPECT_EQ (filesInFolder(), 1) << c.name;
        if (c.succeeds)
        {
            EXPECT_EQ (target.getSize(), (juce::int64) bodySize) << c.name;
            EXPECT_TRUE (target.loadFileAsString().startsWith ("HEADbbb")) << c.name;
        }
        else
        {
            EXPECT_EQ (error, "Could not write the take.") << c.name;
            EXPECT_EQ (reason, "The file is too large for this disk.") << c.name; // EFBIG, past the limit
            EXPECT_EQ (target.loadFileAsString(), "the user's file") << c.name;
        }
    }
}

TEST_F (AtomicFileWriterTest, AFailedWriteStaysFailedAndTheOwnerStreamForwards)
{
    const documenttest::FileSizeLimit limit (64);
    AtomicFileWriter writer (target, 16);
    {
        // The stream handed out is destroyed at the end of the block, while the writer lives on
        // and is asked about the failure afterwards.
        auto owned = writer.createStreamForOwner();
        EXPECT_TRUE (owned->write ("0123456789", 10));
        // The 10 bytes fit the 16-byte buffer, and the position counts them all the same. The 100
        // that follow exceed both the buffer and the limit of 64, so that write fails at once.
        EXPECT_EQ (owned->getPosition(), 10);
        EXPECT_FALSE (owned->write (bytes (100, 'x').getData(), 100));
    }
    EXPECT_TRUE (writer.hasFailed());
    // Later writes that would fit do not hide the loss.
    EXPECT_FALSE (writer.getStream().write ("x", 1));
    juce::String error;
    EXPECT_FALSE (writer.commit ("lost", error));
    EXPECT_EQ (error, "lost");
}

TEST_F (AtomicFileWriterTest, AFailureOfTheFinalFlushIsReported)
{
    // 200 bytes fit the 4096-byte buffer but not the limit of 100, so write() reports success and
    // the loss shows only when commit() flushes.
    const documenttest::FileSizeLimit limit (100);
    AtomicFileWriter writer (target, 4096);
    EXPECT_TRUE (writer.getStream().write (bytes (200, 'x').getData(), 200)); // still buffered
    juce::String error;
    EXPECT_FALSE (writer.commit ("lost", error));
    EXPECT_EQ (target.loadFileAsString(), "the user's file");
}

TEST_F (AtomicFileWriterTest, RefusesFoldersAndReportsUnopenableTargets)
{
    const auto emptyFolder = folder.getChildFile ("take.wav");
    ASSERT_TRUE (emptyFolder.createDirectory());
    {
        AtomicFileWriter writer (emptyFolder);
        EXPECT_FALSE (writer.isOpen());
        EXPECT_EQ (writer.getOpenError(), "Could not write to a folder: " + emptyFolder.getFullPathName());
        juce::String error;
        // A writer that never opened refuses the commit and gives its open error in place of the
        // caller's message.
        EXPECT_FALSE (writer.commit ("unused", error));
        EXPECT_EQ (error, writer.getOpenError());
        EXPECT_EQ (writer.getFailureReason(), "A folder has that name.");
    }
    EXPECT_TRUE (emptyFolder.isDirectory());

    const auto missing = folder.getChildFile ("missing").getChildFile ("take.wav");
    AtomicFileWriter writer (missing);
    EXPECT_FALSE (writer.isOpen());
    EXPECT_EQ (writer.getOpenError(), "Could not open for writing: " + missing.getFullPathName());
    EXPECT_EQ (writer.getFailureReason(), "The folder does not exist.");
}

// Why a write failed, in the program's words for the failures a user can act on, and in the
// system's own for the rest; nothing when the system gave no reason.
TEST (AtomicFileWriterReasons, SayWhyInTheProgramsWords)
{
    struct Case
    {
        int errorNumber;
        const char* reason;
    };
    for (const auto& c : { Case { ENOSPC, "The disk is full." }, Case { EDQUOT, "Your disk quota is used up." },
                           Case { EROFS, "The disk is read-only." }, Case { EACCES, "The folder is read-only." },
                           Case { EPERM, "The folder is read-only." }, Case { EFBIG, "The file is too large for this disk." },
                           Case { EIO, "The disk reported an error." }, Case { ENXIO, "No such device or address." },
                           Case { 0, "" } })
        EXPECT_EQ (AtomicFileWriter::reasonFor (c.errorNumber), c.reason) << c.errorNumber;
}

TEST_F (AtomicFileWriterTest, AnUncommittedWriteLeavesNothingBehind)
{
    {
        // The writer goes out of scope without a commit, and its destructor has to remove what was
        // written so far.
        AtomicFileWriter writer (target);
        writer.getStream().write ("half a file", 11);
    }
    EXPECT_EQ (target.loadFileAsString(), "the user's file");
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (AtomicFileWriterTest, TheReplacementKeepsTheTargetsPermissions)
{
    // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
    // that did not take over the mode would show.
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0640), 0);
    AtomicFileWriter writer (target);
    writer.getStream().write ("new", 3);
    juce::String error;
    ASSERT_TRUE (writer.commit ("unused", error)) << error;

    struct stat info;
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ (info.st_mode & 0777, 0640u);
    EXPECT_EQ (target.loadFileAsString(), "new");
}
