// How far a slow effect is while its pieces are worked on the piece workers: reported through
// the sink of the render thread that waits for them.
#include "effects/Declip.h"
#include "effects/NeuralDenoise.h"
#include "effects/PieceStore.h"
#include "effects/PieceWorkers.h"
#include "effects/RenderGuards.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Bursts of a sine of amplitude 1.6 cut at ±1, between quiet stretches the pieces are cut in.
juce::AudioBuffer<float> clippedBursts (int numSamples)
{
    auto audio = testsignals::noise (2, numSamples, 0.05f, 8);
    const auto loud = testsignals::sine (2, numSamples, 48000.0, 220.0, 1.6f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (i % 5000 < 2000)
                audio.setSample (c, i, juce::jlimit (-1.0f, 1.0f, loud.getSample (c, i)));
    return audio;
}

class PieceProgressTest : public ::testing::Test
{
protected:
    void SetUp() override { PieceStore::shared().clear(); }
    void TearDown() override { PieceStore::shared().clear(); }
};
} // namespace

TEST_F (PieceProgressTest, PiecesFinishedOnOtherThreadsMoveTheRenderThreadsSinkOnlyForward)
{
    std::atomic<float> sink { 0.0f };
    const renderguards::ScopedProgressSink scope (sink, 0.5f, 1.0f);
    renderguards::PieceProgress progress;
    progress.expect (4);

    std::thread ([&]
                 { progress.pieceDone(); })
        .join();
    EXPECT_FLOAT_EQ (sink.load(), 0.625f);

    // A report of fewer pieces arriving late leaves it where it is.
    sink = 0.9f;
    std::thread ([&]
                 { progress.pieceDone(); })
        .join();
    EXPECT_FLOAT_EQ (sink.load(), 0.9f);
    progress.pieceDone();
    progress.pieceDone();
    EXPECT_FLOAT_EQ (sink.load(), 1.0f);

    // Without a sink on the thread that made it, nothing is reported anywhere.
    std::atomic<float> elsewhere { 0.0f };
    std::thread ([&]
                 {
                     renderguards::PieceProgress orphan;
                     orphan.expect (1);
                     const renderguards::ScopedProgressSink other (elsewhere, 0.0f, 1.0f);
                     orphan.pieceDone(); })
        .join();
    EXPECT_EQ (elsewhere.load(), 0.0f);
}

// Each piece reads the progress as it starts: with more pieces than workers, some start after
// others have finished and see the effect's span partly done; the pass ends at its span's end.
TEST_F (PieceProgressTest, DenoiseAndDeclipReportTheirPiecesAsTheyFinish)
{
    std::atomic<float> sink { 0.0f };
    std::mutex seenLock;
    std::vector<float> seenAtStart;
    const auto note = [&]
    {
        const std::lock_guard<std::mutex> lock (seenLock);
        seenAtStart.push_back (sink.load());
    };

    NeuralDenoise::Layout shortPieces;
    shortPieces.shortest = 0.25;
    shortPieces.typical = 0.5;
    shortPieces.longest = 1.0;
    shortPieces.leadIn = 0.1;
    shortPieces.crossFade = 0.005;
    shortPieces.leadOut = 0.02;
    auto noise = testsignals::noise (2, 20 * 48000, 0.3f, 5);
    {
        const renderguards::ScopedProgressSink scope (sink, 0.25f, 0.75f);
        pieceworkers::Stop stop;
        const auto failure = NeuralDenoise::denoiseRange (
            noise, { 0, noise.getNumSamples() }, 48000.0, [&] (const std::vector<float>& x)
            {
                note();
                return x; },
            99, stop, shortPieces);
        ASSERT_TRUE (failure.isEmpty()) << failure;
    }
    ASSERT_GT ((int) seenAtStart.size(), pieceworkers::workerCount());
    EXPECT_FLOAT_EQ (sink.load(), 0.75f) << "Denoise";
    EXPECT_GT (*std::max_element (seenAtStart.begin(), seenAtStart.end()), 0.25f) << "Denoise";

    sink = 0.0f;
    auto clipped = clippedBursts (200000);
    Declip declip;
    declip.layout = { 6000, 7000, 60000, 2048 };
    {
        const renderguards::ScopedProgressSink scope (sink, 0.25f, 0.75f);
        declip.apply (clipped, { 0, clipped.getNumSamples() }, 48000.0);
    }
    EXPECT_FLOAT_EQ (sink.load(), 0.75f) << "Declip";
}
