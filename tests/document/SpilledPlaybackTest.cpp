#include "document/AudioEngine.h"
#include "storage/AudioBudget.h"
#include "storage/AudioStorage.h"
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

    void SetUp() override
    {
        const AudioBudget::ScopedMachine machine (4 << 20); // too small for these 3.4 MB
        auto stored = AudioStorage::allocate (2, expected.getNumSamples());
        ASSERT_TRUE (AudioStorage::isOnDisk (*stored));
        for (int c = 0; c < 2; ++c)
            stored->copyFrom (c, 0, expected, c, 0, expected.getNumSamples());
        PlaybackRecord record;
        record.sourceChannels = 2;
        record.sourceLength = expected.getNumSamples();
        record.layout = juce::AudioChannelSet::stereo();
        record.audio = std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (stored)));
        record.sampleRate = rate;
        feed.publish (std::move (record));
        engine.prepareToPlay (blockSize, rate);
        engine.setFeed (&feed);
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
