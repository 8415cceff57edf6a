/*
 * Checks the audio that a take grows in: blocks are appended, and a view taken between them keeps
 * its samples while more arrive. The tests also cover blocks whose channel count differs from the
 * take's, and a length limit. Each test calls reset() with the channel count before it appends.
 */
#include "document/GrowingAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

TEST (GrowingAudio, ViewsStayUnchangedAcrossGrowth)
{
    GrowingAudio audio;
    audio.reset (2);
    std::vector<std::pair<SourceAudio::SharedVersion, juce::AudioBuffer<float>>> views;
    // Three of these blocks are longer than one chunk, so the third at the latest runs past the
    // first chunk's end.
    constexpr int blockLength = GrowingAudio::framesPerChunk / 3 + 7919;
    for (int n = 0; n < 10; ++n)
    {
        audio.append (testsignals::noise (2, blockLength, 0.5f, n + 1)); // blocks across chunks
        auto view = audio.view();
        // An independent copy: had a later append written into the view's frames, the comparison
        // at the end would differ.
        auto copy = view->toBuffer();
        views.emplace_back (std::move (view), std::move (copy));
    }
    EXPECT_EQ (audio.getLength(), 10 * blockLength);
    // The full chunks, plus one for the last, partly filled chunk.
    EXPECT_EQ (views.back().first->numPieces(), (size_t) (10 * blockLength / GrowingAudio::framesPerChunk + 1));
    for (const auto& [view, copy] : views)
        EXPECT_TRUE (testsignals::bitIdentical (view->toBuffer(), copy));
}

TEST (GrowingAudio, MonoBlockFillsEveryChannelAndSurplusChannelsAreIgnored)
{
    GrowingAudio audio;
    audio.reset (2);
    audio.append (testsignals::constant (1, 10, 0.25f));
    auto quad = testsignals::constant (4, 5, 0.5f);
    // Doubles channel 1 to 1.0 so that the channels can be told apart. Frame 12 below is the third
    // frame of this block, after the 10 mono ones.
    quad.applyGain (1, 0, 5, 2.0f);
    audio.append (quad);
    const auto view = audio.view();
    ASSERT_EQ (view->getNumSamples(), 15);
    ASSERT_EQ (view->getNumChannels(), 2);
    EXPECT_EQ (view->getSample (1, 3), 0.25f);
    EXPECT_EQ (view->getSample (0, 12), 0.5f);
    EXPECT_EQ (view->getSample (1, 12), 1.0f);
}

// A limit that falls below what a take already holds (a stand-in set meanwhile) takes nothing
// more, as at the limit itself, and keeps what was appended.
TEST (GrowingAudio, ALimitBelowTheTakeAppendsNothing)
{
    GrowingAudio take;
    take.reset (2);
    ASSERT_EQ (take.append (testsignals::constant (2, 1000, 0.25f)), 1000);
    const GrowingAudio::ScopedLengthLimit limit (500);
    EXPECT_TRUE (take.isFull());
    EXPECT_EQ (take.append (testsignals::constant (2, 100, 0.5f)), 0);
    EXPECT_EQ (take.getLength(), 1000);
}
