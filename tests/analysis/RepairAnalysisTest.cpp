/*
 * Checks the measurements that a repair starts from: runs of clipped samples, the mean offset of
 * each channel and the noise floor. The signals have so few odd samples, or such plain levels,
 * that each run, mean and block level can be listed by hand. Clipping is checked over all channels
 * together, a block at a time and per channel, and the first two must agree. Empty ranges, missing
 * channels and non-finite samples have set results in each group.
 */
#include "analysis/Analysis.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;

namespace
{
// Each expected pair is the first and last sample of a run, both included and counted from the
// buffer's start. The sizes are asserted before the loop, as it indexes both lists.
void expectRuns (const Analysis::ClippingAnalysis& result, const std::vector<std::pair<int, int>>& runs)
{
    ASSERT_EQ (result.runCount, (int) runs.size());
    ASSERT_EQ (result.runs.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ (result.runs[i].startSample, runs[i].first) << i;
        EXPECT_EQ (result.runs[i].endSample, runs[i].second) << i;
    }
}
}

TEST (DetectClipping, RunsAreAbsoluteInclusiveAndCountedPerChannel)
{
    auto audio = testsignals::constant (2, 200, 0.1f);
    constexpr int start = 50;
    audio.setSample (0, start + 10, 1.0f);
    audio.setSample (1, start + 10, -1.0f);
    // 0.9999 itself counts as clipped. It follows sample 60, clipped in both channels, so the run
    // goes on to 61 although only the right channel clips there.
    audio.setSample (1, start + 11, 0.9999f);
    audio.setSample (0, start + 20, 0.99989f); // just below the threshold
    audio.setSample (0, start + 30, std::numeric_limits<float>::quiet_NaN());
    audio.setSample (1, start + 40, -0.9999f);
    const auto result = Analysis::detectClipping (audio, Range (start, 150));
    // Counts samples, not frames: two at 60, one at 61 and one at 90. The NaN at 80 neither counts
    // nor starts a run.
    EXPECT_EQ (result.clippedSampleCount, 4);
    expectRuns (result, { { start + 10, start + 11 }, { start + 40, start + 40 } });
}

TEST (DetectClipping, RunAtTheRangeEndClosesThereAndEmptyInputIsNeutral)
{
    auto audio = testsignals::constant (1, 100, 0.0f);
    for (int i = 90; i < 100; ++i)
        audio.setSample (0, i, 1.0f);
    // The range ends before 95, so the run that goes on in the buffer closes at 94, the last
    // sample inside.
    expectRuns (Analysis::detectClipping (audio, Range (0, 95)), { { 90, 94 } });

    for (const auto& result : { Analysis::detectClipping (audio, Range (10, 10)),
                                Analysis::detectClipping (juce::AudioBuffer<float> (0, 100), Range (0, 100)) })
    {
        EXPECT_EQ (result.clippedSampleCount, 0);
        expectRuns (result, {});
    }
}

// Counted a block at a time, whatever the blocks' lengths, the two counts are detectClipping's:
// a run that goes on across a block's end counts once, in one channel or the other.
TEST (ClippingCount, BlockByBlockCountsAsTheWholeRange)
{
    auto audio = testsignals::constant (2, 300, 0.1f);
    for (int i = 95; i < 105; ++i)
        audio.setSample (0, i, 1.0f);
    audio.setSample (1, 105, -1.0f); // carries the run on in the other channel
    audio.setSample (1, 150, 1.0f);
    audio.setSample (0, 199, std::numeric_limits<float>::quiet_NaN());
    // A run that starts right after a NaN, and at the first sample of a block when blocks are 100
    // long.
    audio.setSample (0, 200, 0.9999f);
    audio.setSample (1, 299, 1.0f);
    const auto whole = Analysis::detectClipping (audio, Range (0, 300));
    // The runs are 95 to 105 over both channels, then 150, 200 and 299. The last one is still open
    // when the audio ends and has to be counted all the same.
    ASSERT_EQ (whole.runCount, 4);

    // Blocks of 100 cut the first run in its middle, and blocks of 105 cut it just where it passes
    // from one channel to the other.
    for (const int blockLength : { 1, 7, 100, 105, 300 })
    {
        // One counter takes all the blocks of a pass in order, since it has to remember whether a
        // run was open at the last block's end. A new length needs a new counter.
        Analysis::ClippingCount count;
        for (int start = 0; start < 300; start += blockLength)
        {
            const int length = std::min (blockLength, 300 - start);
            // This buffer refers to the audio's own memory and copies nothing. The cast is there
            // because the constructor wants pointers to writable samples.
            const juce::AudioBuffer<float> block (const_cast<float* const*> (audio.getArrayOfReadPointers()), 2, start, length);
            count.add (block);
        }
        EXPECT_EQ (count.clippedSamples(), whole.clippedSampleCount) << blockLength;
        EXPECT_EQ (count.runs(), whole.runCount) << blockLength;
    }
}

TEST (DetectClippingPerChannel, EachChannelOnItsOwnWithTheGivenThreshold)
{
    juce::AudioBuffer<float> audio (2, 6);
    const float left[] = { 0.0f, 0.6f, 0.2f, -0.7f, std::numeric_limits<float>::quiet_NaN(), 0.5f };
    const float right[] = { 0.9f, -0.9f, 0.9f, 0.0f, 0.0f, 0.0f };
    audio.copyFrom (0, 0, left, 6);
    audio.copyFrom (1, 0, right, 6);
    // The range leaves out sample 0, so the right channel's run is 1 to 2 and not 0 to 2. On the
    // left 0.5 equals the threshold and counts, and the NaN at 4 keeps samples 3 and 5 apart.
    const auto results = Analysis::detectClippingPerChannel (audio, Range (1, 6), 0.5f);
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].clippedSampleCount, 3);
    expectRuns (results[0], { { 1, 1 }, { 3, 3 }, { 5, 5 } });
    EXPECT_EQ (results[1].clippedSampleCount, 2);
    expectRuns (results[1], { { 1, 2 } });

    // An empty range still gives one result for each channel, so callers can index by channel;
    // only a buffer without channels gives an empty list.
    const auto empty = Analysis::detectClippingPerChannel (audio, Range (3, 3), 0.5f);
    ASSERT_EQ (empty.size(), 2u);
    EXPECT_EQ (empty[1].clippedSampleCount, 0);
    EXPECT_TRUE (Analysis::detectClippingPerChannel (juce::AudioBuffer<float> (0, 6), Range (0, 6), 0.5f).empty());
}

// A long scan asks whether to stop as it goes, not once per channel: a render that was told to
// stop gives up within a few thousand samples.
TEST (DetectClippingPerChannel, AStopEndsTheScanPartWayThroughAChannel)
{
    const int length = 10 * 48000;
    juce::AudioBuffer<float> audio (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            audio.setSample (c, i, i % 100 == 0 ? 1.0f : 0.1f);

    int looks = 0;
    // Only the third call answers true. A scan that asked again, for instance for the second
    // channel, would get false and go on, so the stop has to hold for the whole scan.
    const auto stopped = Analysis::detectClippingPerChannel (audio, Range (0, length), 0.5f, [&looks]
                                                             { return ++looks == 3; });
    ASSERT_EQ (stopped.size(), 2u);
    EXPECT_EQ (looks, 3);
    // What was found before the stop is kept: more than nothing, but fewer than 1200 of the
    // channel's 4800 clipped samples, so the scan ended within its first quarter.
    EXPECT_GT (stopped[0].clippedSampleCount, 0);
    EXPECT_LT (stopped[0].clippedSampleCount, length / 100 / 4) << "the stop waited for the channel";
    EXPECT_EQ (stopped[1].clippedSampleCount, 0);

    // Never asked to stop, the same scan finds every run of both channels.
    const auto whole = Analysis::detectClippingPerChannel (audio, Range (0, length), 0.5f, []
                                                           { return false; });
    for (const auto& channel : whole)
    {
        EXPECT_EQ (channel.clippedSampleCount, length / 100);
        EXPECT_EQ (channel.runCount, length / 100);
    }
}

TEST (DetectDcOffset, RemovalRecommendedStrictlyAboveOneThousandth)
{
    struct Case
    {
        float left, right;
        bool recommend;
    };
    // The first case lies on the limit itself and must not be recommended, so the mean of a
    // thousand equal samples may not drift above it. The second is negative and counts by its
    // size.
    for (const auto& c : { Case { 0.001f, 0.0f, false }, Case { 0.0f, -0.0011f, true }, Case { 0.01f, -0.02f, true } })
    {
        juce::AudioBuffer<float> audio (2, 1000);
        audio.clear();
        for (int i = 0; i < 1000; ++i)
        {
            audio.setSample (0, i, c.left);
            audio.setSample (1, i, c.right);
        }
        const auto result = Analysis::detectDcOffset (audio, Range (0, 1000));
        ASSERT_EQ (result.perChannelOffset.size(), 2u);
        EXPECT_FLOAT_EQ (result.perChannelOffset[0], c.left);
        EXPECT_FLOAT_EQ (result.perChannelOffset[1], c.right);
        EXPECT_EQ (result.recommendRemoval, c.recommend) << c.left << " " << c.right;
    }
    // With nothing to average there are no channel entries at all, so the list must be checked
    // before it is indexed.
    const auto empty = Analysis::detectDcOffset (testsignals::constant (2, 10, 0.5f), Range (4, 4));
    EXPECT_TRUE (empty.perChannelOffset.empty());
    EXPECT_FALSE (empty.recommendRemoval);
}

TEST (NoiseFloor, BlockSizesFollowTheRate)
{
    struct Case
    {
        double rate;
        int length;
        int windows;
    };
    // 882/441 at 44.1 kHz, 256/128 at 8 kHz: 1.5 blocks make 2, just under one block makes none.
    for (const auto& c : { Case { 44100.0, 1323, 2 }, Case { 44100.0, 881, 0 }, Case { 44100.0, 882 + 441 * 9, 10 },
                           Case { 8000.0, 384, 2 }, Case { 8000.0, 255, 0 }, Case { 8000.0, 256, 1 } })
    {
        const auto audio = testsignals::constant (1, c.length, 0.25f);
        const auto stats = Analysis::noiseFloor (audio, Range (0, c.length), c.rate);
        EXPECT_EQ (stats.windows, c.windows) << c.rate << " " << c.length;
        // Every block of a constant 0.25 has an RMS of 0.25, so the floor is that level wherever
        // there is a block, and -100 where there is none.
        EXPECT_FLOAT_EQ (stats.noiseFloorDb, c.windows > 0 ? Analysis::toDb (0.25f) : -100.0f);
    }
}

TEST (NoiseFloor, PercentilesOfTheSortedBlockLevels)
{
    // Ten 8 kHz blocks (hop 128) whose levels fall block by block: block i holds amplitude 2^-i.
    constexpr int blockHop = 128, numBlocks = 10;
    auto audio = testsignals::constant (2, 256 + blockHop * (numBlocks - 1), 0.0f);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // Integer division holds the level for a whole hop and halves it at the next: samples 0 to
        // 127 are 1, 128 to 255 are 0.5.
        const float level = std::pow (2.0f, -(float) (i / blockHop));
        audio.setSample (0, i, level);
        audio.setSample (1, i, level);
    }
    const auto stats = Analysis::noiseFloor (audio, Range (0, audio.getNumSamples()), 8000.0);
    ASSERT_EQ (stats.windows, numBlocks);
    // Block b spans hops b and b+1: RMS of 2^-b and 2^-(b+1). Sorted ascending, index 1 is block 8
    // and index 5 is block 4.
    const auto blockDb = [] (int b)
    {
        // 4^-b is the square of 2^-b, so this averages the power of the block's two halves. Block
        // 8 comes to about -50.2 dB and block 4 to -26.1 dB.
        return Analysis::toDb (std::sqrt ((std::pow (4.0f, -(float) b) + std::pow (4.0f, -(float) (b + 1))) / 2.0f));
    };
    EXPECT_NEAR (stats.noiseFloorDb, blockDb (8), 1e-3f);
    EXPECT_NEAR (stats.medianLevelDb, blockDb (4), 1e-3f);

    // With a single level to sort, both percentiles have to pick that one.
    const auto oneBlock = Analysis::noiseFloor (audio, Range (0, 256), 8000.0);
    EXPECT_EQ (oneBlock.windows, 1);
    EXPECT_EQ (oneBlock.noiseFloorDb, oneBlock.medianLevelDb);

    const auto noRate = Analysis::noiseFloor (audio, Range (0, audio.getNumSamples()), 0.0);
    EXPECT_EQ (noRate.windows, 0);
    EXPECT_EQ (noRate.noiseFloorDb, -100.0f);
    EXPECT_EQ (noRate.medianLevelDb, -100.0f);
}

TEST (DetectDcOffset, TheMeanIsThatOfTheFiniteSamples)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    juce::AudioBuffer<float> audio (2, 8);
    const float left[] = { 0.1f, std::numeric_limits<float>::quiet_NaN(), 0.1f, inf, -inf, 0.1f, 0.1f, 0.1f };
    audio.copyFrom (0, 0, left, 8);
    audio.copyFrom (1, 0, testsignals::nonFinite (1, 8), 0, 0, 8);
    const auto dc = Analysis::detectDcOffset (audio, Range (0, 8));
    ASSERT_EQ (dc.perChannelOffset.size(), 2u);
    // Five finite samples of 0.1 are divided by five. Dividing by all eight would give 0.0625.
    EXPECT_FLOAT_EQ (dc.perChannelOffset[0], 0.1f);
    EXPECT_EQ (dc.perChannelOffset[1], 0.0f); // nothing finite to measure
    EXPECT_TRUE (dc.recommendRemoval);
}
