// Reading the files asked for on the opening worker, in order, and telling each result on the
// message thread.
#include "app/DocumentOpens.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
using Kind = DocumentOpens::Kind;

// Every test gets its own folder: the helpers below write real files into it, and TearDown deletes
// the folder with everything in it.
class DocumentOpensTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = testsignals::makeTempFolder ("dorez-opens"); }
    void TearDown() override { folder.deleteRecursively(); }

    // Writes stereo 24-bit noise at 48000 Hz. The writer takes over the output stream and is
    // destroyed on return, which completes the WAV header and closes the file, so the caller gets
    // a path that can be read at once.
    juce::File writeWav (const juce::String& name, int frames)
    {
        const auto file = folder.getChildFile (name);
        const auto audio = testsignals::noise (2, frames, 0.5f);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 24, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (audio, 0, frames);
        return file;
    }

    // Goes through the program's own save, so the reader under test meets a genuine project file,
    // not a hand-made one.
    juce::File writeProject (const juce::String& name, int frames)
    {
        AudioDocument doc;
        doc.setAudio (testsignals::noise (2, frames, 0.5f), 48000.0, 24);
        const auto file = folder.getChildFile (name);
        juce::String error;
        EXPECT_TRUE (DocumentIO::saveDocument (doc, file, {}, error)) << error;
        return file;
    }

    // The file exists and has a plausible extension, so a read of it fails on its content and not
    // on a missing path.
    juce::File writeText (const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("not what its name says"));
        return file;
    }

    // Runs the message loop on the test's own thread, since results are delivered there and would
    // never arrive during a plain sleep. Gives up after 30 seconds. The condition is evaluated
    // once more at the end, so one met by the last pump still counts.
    static bool pumpUntil (const std::function<bool()>& done)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
            testsupport::pumpMessages (5);
        return done();
    }

    juce::File folder;
};
}

TEST_F (DocumentOpensTest, ReadsRunOnTheWorkerAndAreToldHereInTheOrderAsked)
{
    const auto first = writeWav ("first.wav", 4800);
    const auto broken = writeText ("broken.wav");
    const auto project = writeProject ("mix.qel", 3000);
    const auto notAProject = writeText ("notes.qel");

    // Atomic because the reader below runs on the worker while the test's thread reads the total.
    std::atomic<int> readsOnTheMessageThread { 0 };
    DocumentOpens opens ([&] (const juce::File& file, Kind kind)
                         {
                             if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                                 ++readsOnTheMessageThread;
                             // The first read is the slowest; its result still comes first.
                             if (file == first)
                                 juce::Thread::sleep (200);
                             return DocumentOpens::readFile (file, kind); });

    // What one callback saw at the moment it ran. The read is copied, as the callback only gets a
    // reference to it.
    struct Told
    {
        DocumentOpens::Read read;
        juce::File next;
        bool onTheMessageThread;
    };
    std::vector<Told> told;
    const std::vector<std::pair<juce::File, Kind>> asked { { first, Kind::audioFile }, { broken, Kind::audioFile }, { project, Kind::project }, { notAProject, Kind::project } };
    for (const auto& [file, kind] : asked)
        opens.start (file, kind, [&] (DocumentOpens::Read& read)
                     { told.push_back ({ read, opens.getOpening(), juce::MessageManager::getInstance()->isThisTheMessageThread() }); });
    // No messages have been pumped since the opens were started, so nothing can have been told
    // yet, however far the worker has got.
    EXPECT_TRUE (opens.isRunning());
    EXPECT_EQ (opens.getOpening(), first);
    EXPECT_TRUE (told.empty()) << "results come through the message loop";

    // An assertion that ends the test, because the checks below index told by the positions in
    // asked.
    ASSERT_TRUE (pumpUntil ([&]
                            { return told.size() == asked.size(); }));
    EXPECT_FALSE (opens.isRunning());
    EXPECT_EQ (opens.getOpening(), juce::File());
    EXPECT_EQ (readsOnTheMessageThread.load(), 0);
    for (size_t i = 0; i < asked.size(); ++i)
    {
        EXPECT_EQ (told[i].read.file, asked[i].first) << i;
        // By the time a result is told, getOpening() already names the following file: during the
        // callback for first.wav it is broken.wav, and during the last one it is an empty File.
        EXPECT_EQ (told[i].next, i + 1 < asked.size() ? asked[i + 1].first : juce::File()) << i;
        EXPECT_TRUE (told[i].onTheMessageThread) << i;
    }

    ASSERT_NE (told[0].read.audio, nullptr);
    EXPECT_EQ (told[0].read.audio->samples->getNumSamples(), 4800);
    EXPECT_EQ (told[0].read.audio->sampleRate, 48000.0);
    // A failed read carries its own error and doesn't hold up the opens queued after it.
    EXPECT_FALSE (told[1].read.succeeded());
    EXPECT_EQ (told[1].read.error, "Could not read: " + broken.getFullPathName());
    EXPECT_NE (told[2].read.project, nullptr);
    EXPECT_EQ (told[2].read.audio, nullptr);
    EXPECT_FALSE (told[3].read.succeeded());
    EXPECT_EQ (told[3].read.error, "This doesn't look like a QEL project (.qel) file.");
}

TEST_F (DocumentOpensTest, DestroyingItStopsTheReadUnderWayAndTellsNothing)
{
    // The read is held until the stop is asked, then goes on with the program's own reader,
    // which must give up at once rather than read the whole file.
    for (const auto kind : { Kind::audioFile, Kind::project })
    {
        SCOPED_TRACE (kind == Kind::project ? "project" : "audio file");
        const auto file = kind == Kind::project ? writeProject ("long.qel", 48000 * 20) : writeWav ("long.wav", 48000 * 20);
        // The event, the counters and told are declared outside the inner block, so they outlive
        // the opens object whose worker and callbacks refer to them.
        juce::WaitableEvent started;
        std::atomic<int> reads { 0 };
        std::atomic<bool> gaveUp { false };
        int told = 0;
        {
            DocumentOpens opens ([&] (const juce::File& toRead, Kind kindToRead)
                                 {
                                     ++reads;
                                     started.signal();
                                     // Leaving the inner block destroys opens, which asks the
                                     // worker to exit and so ends this wait.
                                     while (! juce::Thread::currentThreadShouldExit())
                                         juce::Thread::sleep (1);
                                     auto read = DocumentOpens::readFile (toRead, kindToRead);
                                     gaveUp = ! read.succeeded();
                                     return read; });
            // The first open occupies the worker and the second stays queued behind it, so a count
            // of one read shows that the queue was dropped.
            for (int i = 0; i < 2; ++i)
                opens.start (file, kind, [&] (DocumentOpens::Read&)
                             { ++told; });
            // Without this wait the destructor could run before the worker had picked up the first
            // file, and there would be no read under way to stop.
            ASSERT_TRUE (started.wait (30000));
        }
        // Gives a wrongly posted result the chance to arrive; without pumping, told would stay 0
        // whatever happened.
        testsupport::pumpMessages (50);
        EXPECT_EQ (reads.load(), 1) << "the open still queued is never read";
        EXPECT_TRUE (gaveUp.load());
        EXPECT_EQ (told, 0);
    }
}

TEST_F (DocumentOpensTest, AResultPostedBeforeItWentIsDropped)
{
    const auto file = writeWav ("short.wav", 480);
    std::atomic<bool> read { false };
    int told = 0;
    {
        DocumentOpens opens ([&] (const juce::File& toRead, Kind kind)
                             {
                                 auto result = DocumentOpens::readFile (toRead, kind);
                                 // Set before the result is returned, so the flag only says that
                                 // the reading is over; the pause after the loop below leaves time
                                 // for the result to be posted.
                                 read = true;
                                 return result; });
        opens.start (file, Kind::audioFile, [&] (DocumentOpens::Read&)
                     { ++told; });
        // Sleeps without pumping messages, so the result can't be delivered while opens still
        // exists.
        while (! read)
            juce::Thread::sleep (1);
        juce::Thread::sleep (50); // the result is on its way to the message loop
    }
    testsupport::pumpMessages (50);
    EXPECT_EQ (told, 0);
}
