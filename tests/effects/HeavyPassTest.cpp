#include "effects/Declip.h"
#include "effects/NeuralDenoise.h"
#include "effects/PieceStore.h"
#include "tests/support/TestSignals.h"

#if DOREZ_HAS_NEURAL_RUNTIME
#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>

using Range = juce::Range<juce::int64>;

namespace
{
// Runs work on a pool's worker whose job has been told to exit, as a preparation that was
// abandoned while its pass ran.
void runOnAStoppedWorker (const std::function<void()>& work)
{
    juce::ThreadPool pool (1);
    juce::WaitableEvent started, go;
    pool.addJob ([&]
                 {
                     started.signal();
                     go.wait (5000);
                     work(); });
    ASSERT_TRUE (started.wait (5000));
    pool.removeAllJobs (true, 0);
    go.signal();
    ASSERT_TRUE (pool.removeAllJobs (true, 5000));
}

// Two channels of a sine of amplitude 1.6 cut at ±1: long clipped runs at every peak.
juce::AudioBuffer<float> clippedStereo (int numSamples)
{
    auto audio = testsignals::sine (2, numSamples, 48000.0, 220.0, 1.6f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, juce::jlimit (-1.0f, 1.0f, audio.getSample (c, i)));
    return audio;
}

juce::AudioBuffer<float> declipped (const Declip& declip, juce::AudioBuffer<float> audio, Range range)
{
    auto copy = declip.clone();
    copy->apply (audio, range, 48000.0);
    return audio;
}

// The same with nothing remembered from before.
juce::AudioBuffer<float> declippedAfresh (const Declip& declip, const juce::AudioBuffer<float>& audio, Range range)
{
    PieceStore::shared().clear();
    return declipped (declip, audio, range);
}

// Bursts of a clipped 220 Hz sine, 2000 samples long, between quiet stretches of 3000.
juce::AudioBuffer<float> clippedBursts (int numSamples)
{
    auto audio = testsignals::noise (2, numSamples, 0.05f, 8);
    const auto loud = clippedStereo (numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            if (i % 5000 < 2000)
                audio.setSample (c, i, loud.getSample (c, i));
    return audio;
}

juce::AudioBuffer<float> withoutSamples (const juce::AudioBuffer<float>& audio, int start, int count)
{
    juce::AudioBuffer<float> result (audio.getNumChannels(), audio.getNumSamples() - count);
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        result.copyFrom (c, 0, audio, c, 0, start);
        result.copyFrom (c, start, audio, c, start + count, audio.getNumSamples() - start - count);
    }
    return result;
}

// Smoothing that starts from silence at the start of what it is given: its output depends on
// where the window begins, as the model's recurrent state does.
std::vector<float> smoothed (const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    float state = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = state = 0.9f * state + 0.1f * x[i];
    return y;
}

// Pieces of 0.25 to 1 s at 48 kHz, each read with 0.1 s before it.
NeuralDenoise::Layout shortPieces()
{
    NeuralDenoise::Layout layout;
    layout.shortest = 0.25;
    layout.typical = 0.5;
    layout.longest = 1.0;
    layout.leadIn = 0.1;
    layout.crossFade = 0.005;
    layout.leadOut = 0.02;
    return layout;
}

// Denoises the whole buffer in short pieces through smoothed, counting the pieces worked out.
juce::AudioBuffer<float> denoisedInPieces (juce::AudioBuffer<float> audio, double rate, std::atomic<int>& runs)
{
    pieceworkers::Stop stop;
    const auto failure = NeuralDenoise::denoiseRange (
        audio, { 0, audio.getNumSamples() }, rate, [&runs] (const std::vector<float>& x)
        {
            ++runs;
            return smoothed (x); },
        1234, stop, shortPieces());
    EXPECT_TRUE (failure.isEmpty()) << failure;
    return audio;
}

class HeavyPieces : public ::testing::Test
{
protected:
    void SetUp() override { PieceStore::shared().clear(); }
    void TearDown() override
    {
        PieceStore::shared().setBudget (PieceStore::defaultBudgetBytes());
        PieceStore::shared().clear();
    }
};
}

TEST_F (HeavyPieces, ARememberedDeclipEqualsAFreshRepairAroundItsRange)
{
    // Ranges whose repair windows reach past them, and one touching each end of the audio.
    const auto audio = clippedStereo (12000);
    for (const auto range : { Range (5000, 7000), Range (0, 2000), Range (10000, 12000) })
    {
        Declip original;
        const auto fresh = declippedAfresh (Declip(), audio, range);
        const auto first = declipped (original, audio, range);  // fills the shared memory
        const auto second = declipped (original, audio, range); // takes it from there
        EXPECT_TRUE (testsignals::bitIdentical (first, fresh)) << range.getStart();
        EXPECT_TRUE (testsignals::bitIdentical (second, fresh)) << range.getStart();

        // Another input or setting is repaired afresh.
        auto louder = audio;
        louder.applyGain (0.9f);
        const auto louderRemembered = declipped (original, louder, range);
        EXPECT_TRUE (testsignals::bitIdentical (louderRemembered, declippedAfresh (Declip(), louder, range)));
        declipped (original, audio, range);
        auto lowered = original;
        lowered.setParameter ("headroom_db", -3.0f);
        const auto loweredRemembered = declipped (lowered, audio, range);
        auto freshLowered = Declip();
        freshLowered.setParameter ("headroom_db", -3.0f);
        EXPECT_TRUE (testsignals::bitIdentical (loweredRemembered, declippedAfresh (freshLowered, audio, range)));
    }
}

TEST_F (HeavyPieces, AStoppedDeclipGivesUpAndRemembersNothing)
{
    const auto audio = clippedStereo (12000);
    const Range range (0, 12000);
    Declip original;
    auto stopped = audio;
    runOnAStoppedWorker ([&]
                         { original.clone()->apply (stopped, range, 48000.0); });
    EXPECT_TRUE (testsignals::bitIdentical (stopped, audio)) << "it went on after the stop";
    EXPECT_EQ (PieceStore::shared().size(), 0u);
    EXPECT_TRUE (testsignals::bitIdentical (declipped (original, audio, range), declippedAfresh (Declip(), audio, range)));
}

// Cut in the quiet gaps between clipped bursts, the pieces repair exactly as one pass over
// the whole range; an edit repairs again only the pieces it reached, also when it moved the
// audio after it, and an undo repairs nothing.
TEST_F (HeavyPieces, DeclipRepairsOnlyThePiecesAnEditReached)
{
    const int length = 200000;
    const auto audio = clippedBursts (length);
    const auto deleted = withoutSamples (audio, 100000, 3000);
    Declip inPieces;
    inPieces.layout = { 6000, 7000, 60000, 2048 };
    Declip onePiece;
    onePiece.layout = { length, length + 1, length, 2048 };
    const Range whole (0, length);
    const auto reference = declippedAfresh (onePiece, audio, whole);
    const auto deletedReference = declippedAfresh (onePiece, deleted, { 0, length - 3000 });
    EXPECT_GT (testsignals::rangePeak (reference, whole), 1.2f) << "the model fit must restore peaks";

    PieceStore::shared().clear();
    EXPECT_TRUE (testsignals::bitIdentical (declipped (inPieces, audio, whole), reference));
    const auto pieces = PieceStore::shared().size();
    EXPECT_GT (pieces, 2u * 8u);

    EXPECT_TRUE (testsignals::bitIdentical (declipped (inPieces, deleted, { 0, length - 3000 }), deletedReference));
    EXPECT_LE (PieceStore::shared().size() - pieces, 2u * 3u);

    const auto remembered = PieceStore::shared().size();
    EXPECT_TRUE (testsignals::bitIdentical (declipped (inPieces, audio, whole), reference));
    EXPECT_EQ (PieceStore::shared().size(), remembered) << "the undo found every piece";
}

// Pieces are worked out once; an edit, a Delete before them or a smaller memory budget makes
// the pass run again only the pieces it reached or dropped, and the result is always what a
// pass from scratch gives.
TEST_F (HeavyPieces, DenoiseRunsOnlyThePiecesAnEditReached)
{
    const int rate = 48000;
    const auto audio = testsignals::noise (2, 20 * rate, 0.3f, 5);
    std::atomic<int> runs { 0 };
    const auto first = denoisedInPieces (audio, rate, runs);
    const int pieces = runs.exchange (0);
    EXPECT_GT (pieces, 2 * 20);
    EXPECT_FALSE (testsignals::bitIdentical (first, audio));

    EXPECT_TRUE (testsignals::bitIdentical (denoisedInPieces (audio, rate, runs), first));
    EXPECT_EQ (runs.exchange (0), 0);

    auto changed = audio;
    changed.setSample (1, 10 * rate, 0.9f);
    auto deleted = withoutSamples (audio, 5 * rate, rate * 3 / 10);
    for (const auto* edited : { &changed, &deleted })
    {
        const auto result = denoisedInPieces (*edited, rate, runs);
        EXPECT_LE (runs.exchange (0), 2 * 4);
        PieceStore::shared().clear();
        EXPECT_TRUE (testsignals::bitIdentical (result, denoisedInPieces (*edited, rate, runs)));
        runs = 0;
        denoisedInPieces (audio, rate, runs);
        runs = 0;
    }

    // With room for a quarter of the pieces, a pass runs again those that were dropped, keeps
    // to the budget and gives the same.
    PieceStore::shared().setBudget (PieceStore::shared().bytesHeld() / 4);
    EXPECT_TRUE (testsignals::bitIdentical (denoisedInPieces (audio, rate, runs), first));
    EXPECT_GT (runs.exchange (0), pieces / 2);
    EXPECT_LE (PieceStore::shared().bytesHeld(), PieceStore::shared().budget());

    // At another rate the pieces are cut from the samples as they are, before resampling.
    const auto atOtherRate = denoisedInPieces (audio, 44100.0, runs);
    EXPECT_GT (runs.exchange (0), 0);
    PieceStore::shared().clear();
    EXPECT_TRUE (testsignals::bitIdentical (atOtherRate, denoisedInPieces (audio, 44100.0, runs)));
}

// Each piece goes to the model's rate and back on its own, with its lead-in and lead-out as
// margins for the converter: where the model itself is the same everywhere, the seams are far
// below anything audible.
TEST_F (HeavyPieces, PiecesAtAnotherRateMeetWithoutSeams)
{
    const double rate = 44100.0;
    const auto audio = testsignals::sine (1, 10 * 44100, rate, 440.0, 0.5f);
    const auto halved = [] (const std::vector<float>& x)
    {
        auto y = x;
        for (auto& v : y)
            v *= 0.5f;
        return y;
    };
    auto inPieces = audio;
    pieceworkers::Stop stop;
    ASSERT_TRUE (NeuralDenoise::denoiseRange (inPieces, { 0, audio.getNumSamples() }, rate, halved, 99, stop, shortPieces()).isEmpty());
    const auto whole = NeuralDenoise::throughModelRate (audio.getReadPointer (0), audio.getNumSamples(), rate, halved);
    double signal = 0.0, difference = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        signal += (double) whole[(size_t) i] * whole[(size_t) i];
        difference += std::pow ((double) inPieces.getSample (0, i) - whole[(size_t) i], 2.0);
    }
    EXPECT_LT (10.0 * std::log10 (difference / signal), -90.0);
}

// A render told to stop while its pieces run side by side returns at once, with the audio as it
// was and no piece still running; the pieces that had finished are remembered, none other.
TEST_F (HeavyPieces, AStoppedPassEndsEveryPieceAndRemembersOnlyFinishedOnes)
{
    const auto audio = testsignals::noise (2, 20 * 48000, 0.3f, 6);
    std::atomic<int> started { 0 }, running { 0 };
    constexpr int finishing = 5;

    struct Render : juce::Thread
    {
        Render() : juce::Thread ("test render") {}
        void run() override { work(); }
        std::function<void()> work;
    } render;
    auto stopped = audio;
    juce::String failure;
    std::atomic<int> runningAtReturn { -1 };
    render.work = [&]
    {
        pieceworkers::Stop stop;
        failure = NeuralDenoise::denoiseRange (
            stopped, { 0, stopped.getNumSamples() }, 48000.0, [&] (const std::vector<float>& x)
            {
                ++running;
                // The first few finish; the rest wait for the stop, as a model run does.
                if (++started > finishing)
                    while (! stop.requested())
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                --running;
                if (stop.requested())
                    throw NeuralDenoise::Failure ("stopped");
                return smoothed (x); },
            1234, stop, shortPieces());
        runningAtReturn = running.load();
    };
    render.startThread();
    // Pieces run side by side: one that waits can start before the last finishing one is
    // remembered, which a stop then would throw away.
    for (int i = 0; i < 5000 && (started.load() < finishing + 1 || PieceStore::shared().size() < (size_t) finishing); ++i)
        juce::Thread::sleep (1);
    ASSERT_GT (started.load(), finishing);
    render.signalThreadShouldExit();
    EXPECT_TRUE (render.waitForThreadToExit (10000));
    EXPECT_EQ (runningAtReturn.load(), 0);
    EXPECT_TRUE (failure.isNotEmpty());
    // Only the finished pieces may have been written (whoever stopped the pass throws it away).
    int changed = 0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            changed += stopped.getSample (c, i) != audio.getSample (c, i) ? 1 : 0;
    EXPECT_LE (changed, finishing * 48000 * 103 / 100);
    EXPECT_EQ (PieceStore::shared().size(), (size_t) finishing);

    std::atomic<int> runs { 0 };
    denoisedInPieces (audio, 48000.0, runs);
    EXPECT_EQ (runs.load() + finishing, (int) PieceStore::shared().size());
}

#if DOREZ_HAS_NEURAL_RUNTIME
namespace
{
class HeavyDenoise : public standin::NeuralTest
{
};
}

TEST_F (HeavyDenoise, AStoppedDenoiseLeavesTheAudioAndReportsNothing)
{
    // The stand-in keeps the limit's share of its input: 20 dB leaves a tenth.
    const ScopedEnv models ("DOREZ_MODEL_DIR", standin::path ("denoiser").getChildFile ("noise").getFullPathName().toStdString());
    const auto input = testsignals::noise (2, 20000, 0.3f);
    const Range range (0, 20000);
    NeuralDenoise original (20.0f);

    auto stopped = input;
    runOnAStoppedWorker ([&]
                         { original.clone()->apply (stopped, range, 48000.0); });
    EXPECT_TRUE (testsignals::bitIdentical (stopped, input));
    EXPECT_TRUE (original.lastRenderFailure().isEmpty());

    // A pass that ran to its end is remembered by every copy, for the same input only.
    auto first = input;
    original.clone()->apply (first, range, 48000.0);
    EXPECT_NEAR (first.getSample (1, 5000), 0.1f * input.getSample (1, 5000), 1.0e-5f);
    auto second = input;
    original.clone()->apply (second, range, 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (first, second));
    auto other = input;
    other.applyGain (0.5f);
    original.clone()->apply (other, range, 48000.0);
    EXPECT_NEAR (other.getSample (1, 5000), 0.05f * input.getSample (1, 5000), 1.0e-5f);
}
#endif

namespace
{
// Every input hashes alike: only what a key holds beside its hash tells pieces apart.
juce::uint64 everythingCollides (juce::uint64, const float*, juce::int64)
{
    return 42;
}

struct CollidingHashes
{
    CollidingHashes() { PieceStore::replaceSampleHash (everythingCollides); }
    ~CollidingHashes() { PieceStore::replaceSampleHash (nullptr); }
};

// One channel denoised through smoothed, scaled by gain, remembered under settings.
juce::AudioBuffer<float> denoisedWith (juce::AudioBuffer<float> audio, juce::uint64 settings, float gain)
{
    pieceworkers::Stop stop;
    const auto failure = NeuralDenoise::denoiseRange (
        audio, { 0, audio.getNumSamples() }, 48000.0, [gain] (const std::vector<float>& x)
        {
            auto y = smoothed (x);
            for (auto& value : y)
                value *= gain;
            return y; },
        settings, stop, shortPieces());
    EXPECT_TRUE (failure.isEmpty()) << failure;
    return audio;
}
}

// A remembered piece whose hash matches by chance is used only for input of its own length and
// settings: never read past its end, nor given for other settings.
TEST_F (HeavyPieces, APieceWhoseHashCollidesIsUsedOnlyForItsOwnLengthAndSettings)
{
    // Each shorter than the shortest piece: one piece apiece.
    const auto shorter = testsignals::noise (1, 6000, 0.3f, 1);
    const auto longer = testsignals::noise (1, 9000, 0.3f, 2);
    struct Case
    {
        const char* what;
        const juce::AudioBuffer<float>& first;
        juce::uint64 firstSettings;
        const juce::AudioBuffer<float>& second;
        juce::uint64 secondSettings;
        float secondGain;
    };
    const Case cases[] {
        { "longer after shorter", shorter, 1, longer, 1, 1.0f },
        { "shorter after longer", longer, 1, shorter, 1, 1.0f },
        { "other settings", shorter, 1, shorter, 2, 0.5f },
    };
    for (const auto& c : cases)
    {
        PieceStore::shared().clear();
        const auto fresh = denoisedWith (c.second, c.secondSettings, c.secondGain);
        PieceStore::shared().clear();
        const CollidingHashes colliding;
        denoisedWith (c.first, c.firstSettings, 1.0f);
        EXPECT_TRUE (testsignals::bitIdentical (denoisedWith (c.second, c.secondSettings, c.secondGain), fresh)) << c.what;
    }

    // Declip's pieces too.
    const auto clippedShort = clippedStereo (12000), clippedLong = clippedStereo (15000);
    const auto freshLong = declippedAfresh (Declip(), clippedLong, { 0, 15000 });
    PieceStore::shared().clear();
    const CollidingHashes colliding;
    declipped (Declip(), clippedShort, { 0, 12000 });
    EXPECT_TRUE (testsignals::bitIdentical (declipped (Declip(), clippedLong, { 0, 15000 }), freshLong));
}

// However many cores the machine has, the model runs in flight keep within the workers' memory
// budget: with room for less than one, they run one at a time, and give the same.
TEST_F (HeavyPieces, DenoiseRunsInFlightKeepWithinTheMemoryBudget)
{
    if (pieceworkers::workerCount() < 2)
        GTEST_SKIP() << "needs two cores";
    const auto audio = testsignals::noise (2, 10 * 48000, 0.3f, 7);
    std::atomic<int> unbounded { 0 };
    const auto expected = denoisedInPieces (audio, 48000.0, unbounded);
    PieceStore::shared().clear();

    const auto budget = pieceworkers::memoryBudget();
    pieceworkers::setMemoryBudget (1);
    std::atomic<int> running { 0 }, most { 0 };
    auto result = audio;
    pieceworkers::Stop stop;
    const auto failure = NeuralDenoise::denoiseRange (
        result, { 0, result.getNumSamples() }, 48000.0, [&] (const std::vector<float>& x)
        {
            const auto now = ++running;
            for (auto seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
                ;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            --running;
            return smoothed (x); },
        1234, stop, shortPieces());
    pieceworkers::setMemoryBudget (budget);
    EXPECT_TRUE (failure.isEmpty()) << failure;
    EXPECT_EQ (most.load(), 1);
    EXPECT_TRUE (testsignals::bitIdentical (result, expected));
}

// The pass writes each piece's output into the buffer as it finishes: with one run at a time and
// nothing remembered, by the last piece's run every piece but the few around it is in the buffer
// already, so the pass never holds every piece's output until the end.
TEST_F (HeavyPieces, DenoiseWritesEachPieceAsItFinishes)
{
    const auto audio = testsignals::noise (1, 20 * 48000, 0.3f, 8);
    const auto budget = pieceworkers::memoryBudget();
    pieceworkers::setMemoryBudget (1);
    EXPECT_EQ (PieceStore::shared().budget(), 0u);
    auto result = audio;
    const auto* samples = result.getReadPointer (0);
    int calls = 0;
    juce::int64 unwrittenAtLastRun = 0;
    pieceworkers::Stop stop;
    const auto failure = NeuralDenoise::denoiseRange (
        result, { 0, result.getNumSamples() }, 48000.0, [&] (const std::vector<float>& x)
        {
            ++calls;
            unwrittenAtLastRun = std::count_if (samples, samples + audio.getNumSamples(), [] (float v) { return v != 0.0f; });
            return std::vector<float> (x.size(), 0.0f); },
        4321, stop, shortPieces());
    pieceworkers::setMemoryBudget (budget);
    EXPECT_TRUE (failure.isEmpty()) << failure;
    EXPECT_GT (calls, 20);
    EXPECT_LE (unwrittenAtLastRun, 3 * 48000) << "of " << audio.getNumSamples();
    EXPECT_EQ (std::count (samples, samples + audio.getNumSamples(), 0.0f), audio.getNumSamples());
}
