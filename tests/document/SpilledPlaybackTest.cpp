#include "document/AudioEngine.h"
#include "storage/AudioBudget.h"
#include "storage/AudioStorage.h"
#include "tests/document/AudioThreadWatch.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

// A document's audio that lies in the disk cache, played through the engine's callback.
struct SpilledPlayback : ::testing::Test
{
    AudioEngine engine;
    PlaybackFeed feed;
    juce::AudioBuffer<float> expected = testsignals::noise (2, 10 * (int) rate, 0.5f, 11);
    SourceAudio::SharedVersion spilled;

    void SetUp() override
    {
        const AudioBudget::ScopedMachine machine (4 << 20); // too small for these 3.4 MB
        auto stored = AudioStorage::allocate (2, expected.getNumSamples());
        ASSERT_TRUE (AudioStorage::isOnDisk (*stored));
        for (int c = 0; c < 2; ++c)
            stored->copyFrom (c, 0, expected, c, 0, expected.getNumSamples());
        spilled = std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (stored)));
        publish (spilled);
        engine.prepareToPlay (blockSize, rate);
        engine.setFeed (&feed);
    }

    void publish (SourceAudio::SharedVersion audio)
    {
        PlaybackRecord record;
        record.sourceChannels = 2;
        record.sourceLength = audio->getNumSamples();
        record.layout = juce::AudioChannelSet::stereo();
        record.audio = std::move (audio);
        record.sampleRate = rate;
        feed.publish (std::move (record));
    }

    void TearDown() override { engine.setFeed (nullptr); }

    juce::AudioBuffer<float> block()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        engine.getNextAudioBlock (info);
        return out;
    }

    // A block played as the audio thread plays it, its locks and heap use counted.
    juce::AudioBuffer<float> watchedBlock()
    {
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        const documenttest::AudioThreadWatch watch;
        juce::AudioSourceChannelInfo info (&out, 0, blockSize);
        engine.getNextAudioBlock (info);
        audioThreadLocks += documenttest::AudioThreadWatch::locks();
        audioThreadAllocations += documenttest::AudioThreadWatch::allocations();
        return out;
    }

    // What blocks play takes no lock and no heap.
    void expectNoLockOrHeapOnTheAudioThread() const
    {
        if (documenttest::AudioThreadWatch::countsLocks())
        {
            EXPECT_EQ (audioThreadLocks, 0);
        }
        if (documenttest::AudioThreadWatch::countsHeap())
        {
            EXPECT_EQ (audioThreadAllocations, 0);
        }
    }

    long long audioThreadLocks = 0, audioThreadAllocations = 0;

    juce::AudioBuffer<float> expectedAt (juce::int64 position, const SourceAudio::Version& version)
    {
        return version.copyRange ((int) position, blockSize);
    }

    juce::AudioBuffer<float> expectedAt (juce::int64 position)
    {
        juce::AudioBuffer<float> part (2, blockSize);
        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, expected, c, (int) position, blockSize);
        return part;
    }
};
}

// Without the read-ahead nothing of the audio on disk is known to be in memory: the block plays
// silence at once and is counted, and the playhead keeps time.
TEST_F (SpilledPlayback, ABlockOutsideTheReadAheadPlaysSilenceAndIsCounted)
{
    engine.setReadAheadRunning (false);
    engine.setPosition (3 * (int) rate);
    engine.play();
    const auto out = block();
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (engine.getLateBlocks(), 1u);
    EXPECT_EQ (engine.position.load(), 3 * (juce::int64) rate + blockSize);
    EXPECT_TRUE (engine.playing.load());
}

// With the read-ahead running, the blocks ahead of the playhead are in memory and play the
// audio, a seek included once it has caught up.
TEST_F (SpilledPlayback, WithTheReadAheadRunningBlocksPlayTheAudio)
{
    for (const juce::int64 start : { (juce::int64) 0, 6 * (juce::int64) rate })
    {
        engine.setPosition (start);
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return engine.isReadAhead (start, start + 2 * (juce::int64) rate); }));
        engine.play();
        for (int i = 0; i < 20; ++i)
        {
            const auto position = engine.position.load();
            EXPECT_TRUE (testsignals::bitIdentical (block(), expectedAt (position))) << start << " " << i;
        }
        engine.pause();
    }
    EXPECT_EQ (engine.getLateBlocks(), 0u);
}

// A preview of audio on disk (the Overdub editor's, a snippet's, the export's) plays on the audio
// thread only what the read-ahead brought into memory, as the document does: with it stopped, a
// block plays silence, is counted, and keeps time.
TEST_F (SpilledPlayback, APreviewPlaysOnlyWhatTheReadAheadBroughtIn)
{
    engine.setReadAheadRunning (false);
    const auto voice = engine.previewSource (spilled, rate, 3.0);
    ASSERT_NE (voice, 0u);
    const auto out = block();
    EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
    EXPECT_EQ (engine.getLateBlocks(), 1u);
    EXPECT_EQ (engine.previewPosition.load(), 3 * rate + blockSize);
    EXPECT_TRUE (engine.isPreviewPlaying (voice));

    // With it running, the preview's blocks play the audio once it has caught up.
    engine.setReadAheadRunning (true);
    const auto from = (juce::int64) engine.previewPosition.load();
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return engine.isPreviewReadAhead (from, from + 2 * (juce::int64) rate); }));
    for (int i = 0; i < 20; ++i)
    {
        const auto position = (juce::int64) engine.previewPosition.load();
        EXPECT_TRUE (testsignals::bitIdentical (block(), expectedAt (position))) << i;
    }
    EXPECT_EQ (engine.getLateBlocks(), 1u);
}

// Renders that land while audio on disk plays, as a knob turns: where the new version reads the
// same samples as the one the read-ahead holds, or samples in memory, its blocks play at once,
// whether the read-ahead has followed the new version yet or not. Here each render has one
// region in memory under the playhead as it starts and one on disk ahead of the read-ahead's
// window; the playhead leaves the first for the source's own audio on disk.
TEST_F (SpilledPlayback, RendersLandingWhilePlayingKeepWhatIsReadAhead)
{
    const auto second = (int) rate;
    engine.setPosition (0);
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return engine.isReadAhead (0, 2 * (juce::int64) rate); }));
    engine.play();
    constexpr int landings = 24, blocksEach = 8;
    for (int landing = 0; landing < landings; ++landing)
    {
        const auto level = 0.5f * (float) (landing + 1) / (float) landings;
        auto underThePlayhead = AudioStorage::allocate (2, second + second / 2);
        AudioStorage::Buffer ahead;
        {
            const AudioBudget::ScopedMachine machine (1 << 16);
            ahead = AudioStorage::allocate (2, second);
        }
        ASSERT_FALSE (AudioStorage::isOnDisk (*underThePlayhead));
        ASSERT_TRUE (AudioStorage::isOnDisk (*ahead));
        for (auto* patch : { underThePlayhead.get(), ahead.get() })
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (patch->getWritePointer (c), level, patch->getNumSamples());
        const auto version = spilled->withPatches ({ { 0, SourceAudio::SharedBuffer (std::move (underThePlayhead)) },
                                                     { 8 * second, SourceAudio::SharedBuffer (std::move (ahead)) } });
        publish (version);
        for (int i = 0; i < blocksEach; ++i)
        {
            const auto at = engine.position.load();
            const auto out = watchedBlock();
            EXPECT_TRUE (testsignals::bitIdentical (out, expectedAt (at, *version))) << landing << " " << i;
        }
    }
    EXPECT_GT (engine.position.load(), second + second / 2); // it played on into the source's own audio
    EXPECT_EQ (engine.getLateBlocks(), 0u);
    // Telling what is read ahead for an earlier version takes no lock and no heap.
    expectNoLockOrHeapOnTheAudioThread();
}

// A render that changes every sample lands on audio on disk while it plays (a Gain's knob
// turned): nothing of the version before serves the new one, yet no block plays silence. Until
// the read-ahead has brought the new version in, blocks play the version before, read ahead
// already; the turn is heard a moment later.
TEST_F (SpilledPlayback, ARenderChangingEverySampleLandingWhilePlayingPlaysNoSilence)
{
    engine.setPosition (0);
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return engine.isReadAhead (0, 2 * (juce::int64) rate); }));
    engine.play();
    auto before = spilled;
    for (int landing = 0; landing < 4; ++landing)
    {
        SourceAudio::SharedVersion rendered;
        {
            const AudioBudget::ScopedMachine machine (1 << 16);
            auto stored = AudioStorage::allocate (2, expected.getNumSamples());
            ASSERT_TRUE (AudioStorage::isOnDisk (*stored));
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::multiply (stored->getWritePointer (c), expected.getReadPointer (c), 0.25f * (float) (landing + 1), expected.getNumSamples());
            rendered = std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (stored)));
        }
        publish (rendered);
        for (int i = 0; i < 4; ++i)
        {
            const auto at = engine.position.load();
            const auto out = watchedBlock();
            EXPECT_TRUE (testsignals::bitIdentical (out, expectedAt (at, *before)) || testsignals::bitIdentical (out, expectedAt (at, *rendered)))
                << landing << " " << i;
        }
        // Once read ahead, the new version plays.
        const auto at = engine.position.load();
        ASSERT_TRUE (documenttest::runUntil ([&]
                                             { return engine.isReadAhead (at, at + (juce::int64) rate); }));
        EXPECT_TRUE (testsignals::bitIdentical (block(), expectedAt (at, *rendered))) << landing;
        before = rendered;
    }
    EXPECT_EQ (engine.getLateBlocks(), 0u);
    expectNoLockOrHeapOnTheAudioThread();
}
