#include "document/RenderedReading.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using Range = juce::Range<juce::int64>;

// 300000 samples of noise with 1000 of a constant put in at 100000: three pieces, the last
// starting 100000 samples into the noise's buffer; and the same audio in one buffer.
struct ThreePieces
{
    SourceAudio source;
    juce::AudioBuffer<float> model;

    ThreePieces()
    {
        source.replace (testsignals::noise (2, 300000, 0.5f));
        source.splice (100000, 0, testsignals::constant (2, 1000, 0.25f));
        model = source.toBuffer();
    }

    bool readsAsTheModel (const juce::AudioBuffer<float>& audio, Range within, juce::int64 from) const
    {
        for (int c = 0; c < model.getNumChannels(); ++c)
            for (auto i = within.getStart(); i < within.getEnd(); ++i)
                if (audio.getSample (c, (int) i) != model.getSample (c, (int) (from + i - within.getStart())))
                    return false;
        return true;
    }
};
}

// Blocks come in order, each where it lies in the audio, and read as the audio does; the use
// ends the reading when it answers false.
TEST (RenderedReading, BlocksComeInOrderAcrossPiecesUntilTheUseSaysStop)
{
    const ThreePieces audio;
    juce::int64 next = 98000;
    int blocks = 0;
    EXPECT_TRUE (RenderedReading::forEachBlock (audio.source.version(), { 98000, 240000 }, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                                {
        EXPECT_EQ (position, next);
        EXPECT_TRUE (audio.readsAsTheModel (block, { 0, block.getNumSamples() }, position));
        next += block.getNumSamples();
        ++blocks;
        return true; }));
    EXPECT_EQ (next, 240000);
    EXPECT_GT (blocks, 1);

    blocks = 0;
    EXPECT_FALSE (RenderedReading::forEachBlock (audio.source.version(), { 0, 301000 }, [&] (const juce::AudioBuffer<float>&, juce::int64)
                                                 { return ++blocks < 2; }));
    EXPECT_EQ (blocks, 2);
}

// The version as audio a measurement reads: the same blocks, and a stop asked before each of
// them, on the thread that reads, ends the reading.
TEST (RenderedReading, AMeasurementReadsTheBlocksUntilItsStop)
{
    ThreePieces audio;
    int asked = 0;
    const auto blocks = RenderedReading::blocksOf (audio.source.share(), [&asked]
                                                   { return ++asked > 2; });
    EXPECT_EQ (blocks->getNumChannels(), 2);
    juce::int64 next = 98000;
    EXPECT_FALSE (blocks->forEachBlock ({ 98000, 301000 }, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                        {
        EXPECT_EQ (position, next);
        EXPECT_TRUE (audio.readsAsTheModel (block, { 0, block.getNumSamples() }, position));
        next += block.getNumSamples();
        return true; }));
    EXPECT_EQ (asked, 3);
    EXPECT_EQ (next, 98000 + 2 * Analysis::AudioBlocks::maxBlockSamples);

    const auto unstopped = RenderedReading::blocksOf (audio.source.share());
    EXPECT_TRUE (unstopped->forEachBlock ({ 0, 301000 }, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                          { return audio.readsAsTheModel (block, { 0, block.getNumSamples() }, position); }));
}
