#include "effects/Declip.h"
#include "effects/HeavyPassMemo.h"
#include "effects/NeuralDenoise.h"
#include "tests/support/TestSignals.h"

#if DOREZ_HAS_NEURAL_RUNTIME
#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#endif

#include <gtest/gtest.h>

#include <functional>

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
}

TEST (HeavyPassMemo, AnyChangeToTheInputOrItsSettingsChangesTheKey)
{
    const auto audio = testsignals::noise (2, 1001, 0.5f);
    const Range span (100, 1001);
    const auto key = HeavyPassMemo::keyOf (audio, span, 48000.0, { 1.0f });
    EXPECT_EQ (key, HeavyPassMemo::keyOf (audio, span, 48000.0, { 1.0f }));

    auto lastSample = audio;
    lastSample.setSample (1, 1000, -lastSample.getSample (1, 1000));
    auto firstSample = audio;
    firstSample.setSample (0, 100, firstSample.getSample (0, 100) + 1.0e-7f);
    auto outsideSpan = audio;
    outsideSpan.setSample (0, 99, 0.9f);

    EXPECT_NE (key, HeavyPassMemo::keyOf (lastSample, span, 48000.0, { 1.0f }));
    EXPECT_NE (key, HeavyPassMemo::keyOf (firstSample, span, 48000.0, { 1.0f }));
    EXPECT_NE (key, HeavyPassMemo::keyOf (audio, span, 44100.0, { 1.0f }));
    EXPECT_NE (key, HeavyPassMemo::keyOf (audio, span, 48000.0, { 0.5f }));
    EXPECT_NE (key, HeavyPassMemo::keyOf (audio, Range (101, 1001), 48000.0, { 1.0f }));
    EXPECT_EQ (key, HeavyPassMemo::keyOf (outsideSpan, span, 48000.0, { 1.0f })) << "only the span is read";

    // A hit writes the span only; a miss writes nothing.
    HeavyPassMemo memo;
    auto output = audio;
    output.applyGain (0.5f);
    memo.remember (key, output, span);
    auto target = audio;
    EXPECT_FALSE (memo.recall (key + 1, target, span));
    EXPECT_TRUE (testsignals::bitIdentical (target, audio));
    ASSERT_TRUE (memo.recall (key, target, span));
    EXPECT_EQ (target.getSample (0, 99), audio.getSample (0, 99));
    EXPECT_EQ (target.getSample (1, 500), output.getSample (1, 500));
}

TEST (HeavyPass, ARememberedDeclipEqualsAFreshRepairAroundItsRange)
{
    // Ranges whose repair windows reach past them, and one touching each end of the audio.
    const auto audio = clippedStereo (12000);
    for (const auto range : { Range (5000, 7000), Range (0, 2000), Range (10000, 12000) })
    {
        Declip original;
        const auto fresh = declipped (Declip(), audio, range);
        const auto first = declipped (original, audio, range);  // fills the shared memory
        const auto second = declipped (original, audio, range); // takes it from there
        EXPECT_TRUE (testsignals::bitIdentical (first, fresh)) << range.getStart();
        EXPECT_TRUE (testsignals::bitIdentical (second, fresh)) << range.getStart();

        // Another input or setting is repaired afresh.
        auto louder = audio;
        louder.applyGain (0.9f);
        EXPECT_TRUE (testsignals::bitIdentical (declipped (original, louder, range), declipped (Declip(), louder, range)));
        auto lowered = original;
        lowered.setParameter ("headroom_db", -3.0f);
        auto freshLowered = Declip();
        freshLowered.setParameter ("headroom_db", -3.0f);
        EXPECT_TRUE (testsignals::bitIdentical (declipped (lowered, audio, range), declipped (freshLowered, audio, range)));
    }
}

TEST (HeavyPass, AStoppedDeclipGivesUpAndRemembersNothing)
{
    const auto audio = clippedStereo (12000);
    const Range range (0, 12000);
    Declip original;
    auto stopped = audio;
    runOnAStoppedWorker ([&]
                         { original.clone()->apply (stopped, range, 48000.0); });
    EXPECT_FALSE (testsignals::bitIdentical (stopped, declipped (Declip(), audio, range))) << "it went on after the stop";
    EXPECT_TRUE (testsignals::bitIdentical (declipped (original, audio, range), declipped (Declip(), audio, range)));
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
