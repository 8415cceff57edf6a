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

// A range one piece holds is that piece's buffer, shared, with where the range lies in it; a
// range across pieces is a copy of the range alone; either reads as the audio does there.
TEST (RenderedReading, AnExcerptSharesTheBufferThatHoldsItOrCopiesTheRangeAlone)
{
    const ThreePieces audio;
    ASSERT_EQ (audio.source.version().numPieces(), 3u);
    struct Case
    {
        Range range;
        bool shared;
        juce::int64 bufferStart;
    };
    for (const auto& c : { Case { { 500, 9000 }, true, 0 },
                           Case { { 200000, 250000 }, true, 1000 },
                           Case { { 99000, 102000 }, false, 99000 },
                           Case { { 290000, 400000 }, true, 1000 } })
    {
        const auto part = RenderedReading::excerpt (audio.source.version(), c.range);
        ASSERT_TRUE (part.has_value());
        const auto clamped = c.range.getIntersectionWith ({ 0, 301000 });
        EXPECT_EQ (part->range.getLength(), clamped.getLength());
        EXPECT_EQ (part->bufferStart, c.bufferStart) << c.range.getStart();
        EXPECT_EQ (part->range.getStart() + part->bufferStart, clamped.getStart());
        if (c.shared)
            EXPECT_GT (part->audio->getNumSamples(), clamped.getLength()) << "the piece's own buffer";
        else
            EXPECT_EQ (part->audio->getNumSamples(), clamped.getLength()) << "the range alone";
        EXPECT_TRUE (audio.readsAsTheModel (*part->audio, part->range, clamped.getStart())) << c.range.getStart();
    }

    // A copy that is told to stop gives nothing.
    EXPECT_FALSE (RenderedReading::excerpt (audio.source.version(), { 0, 301000 }, []
                                            { return true; })
                      .has_value());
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
