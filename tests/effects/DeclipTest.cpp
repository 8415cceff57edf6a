/*
 * Tests declipping at two levels: the effect with its cubic and automatic methods, and the linear
 * prediction routines that can rebuild missing samples. Small hand-worked buffers fix the cubic
 * result, the clip level and the choice of method. A sine cut at a known level then lets the
 * automatic repair be measured against the signal before clipping. The prediction tests go from
 * autocorrelation through Levinson-Durbin to filling a gap, including the inputs each step must
 * refuse.
 */
#include "effects/Declip.h"
#include "effects/LinearPrediction.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using Range = juce::Range<juce::int64>;

namespace
{
juce::AudioBuffer<float> mono (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    buffer.copyFrom (0, 0, samples.data(), (int) samples.size());
    return buffer;
}

std::vector<float> samplesOf (const juce::AudioBuffer<float>& buffer, int channel = 0)
{
    return { buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples() };
}

// Sets everything through setParameter, as a caller working with ids would. Method 0 is the
// automatic choice and 1 the cubic. The default headroom of 0 dB leaves the repaired samples
// unscaled.
Declip declipWith (int method, float thresholdDb = -0.001f, float headroomDb = 0.0f)
{
    Declip declip;
    declip.setParameter ("method", (float) method);
    declip.setParameter ("threshold_db", thresholdDb);
    declip.setParameter ("headroom_db", headroomDb);
    return declip;
}

// A sine of amplitude 1.6 cut at ±1: runs of dozens of clipped samples at every peak.
juce::AudioBuffer<float> clippedSine (int numSamples, juce::AudioBuffer<float>& unclipped)
{
    // The uncut sine goes back through the reference parameter, so a test can measure the repair
    // against it.
    unclipped = testsignals::sine (1, numSamples, 48000.0, 220.0, 1.6f);
    auto clipped = unclipped;
    auto* x = clipped.getWritePointer (0);
    for (int i = 0; i < numSamples; ++i)
        x[i] = juce::jlimit (-1.0f, 1.0f, x[i]);
    return clipped;
}
}

TEST (Declip, CubicBridgesEachRunFromItsNeighbours)
{
    struct Case
    {
        const char* what;
        std::vector<float> input;
        std::vector<float> expected;
    };
    // With zeros as the outer neighbours, the single sample becomes 9/16 * (0.2 + 0.4) = 0.3375. A
    // run at either end has good samples on one side only and repeats the nearest one. Samples of
    // both signs belong to the same run, as in the second case.
    const std::vector<Case> cases {
        { "one sample inside", { 0.0f, 0.2f, 1.0f, 0.4f, 0.0f }, { 0.0f, 0.2f, 0.3375f, 0.4f, 0.0f } },
        { "run at the start", { 1.0f, -1.0f, 0.5f, 0.2f }, { 0.5f, 0.5f, 0.5f, 0.2f } },
        { "run at the end", { 0.2f, 0.3f, 1.0f, 1.0f }, { 0.2f, 0.3f, 0.3f, 0.3f } },
        { "whole channel", { 1.0f, -1.0f, 1.0f }, { 1.0f, -1.0f, 1.0f } },
        { "nothing clipped", { 0.1f, 0.9f, -0.9f }, { 0.1f, 0.9f, -0.9f } },
    };
    for (const auto& c : cases)
    {
        auto buffer = mono (c.input);
        auto declip = declipWith (1);
        declip.apply (buffer, Range (0, buffer.getNumSamples()), 48000.0);
        const auto result = samplesOf (buffer);
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR (result[i], c.expected[i], 1e-6f) << c.what << " at " << i;
    }
}

TEST (Declip, ClipLevelFollowsTheThresholdBelowAFixedCeiling)
{
    // 10^(-0.001 / 20) = 0.999885, just below the ceiling of 0.9999 that a threshold of 0 dB runs
    // into.
    EXPECT_NEAR (declipWith (0).clipLevel(), 0.999885f, 1e-6f);
    EXPECT_EQ (declipWith (0, 0.0f).clipLevel(), 0.9999f);
    // -100 dB gives exactly 0 rather than 0.00001.
    EXPECT_EQ (declipWith (0, -100.0f).clipLevel(), 0.0f);

    // Level 0 counts every sample as clipped: a range over the whole channel has no good
    // neighbours and stays as it is.
    const auto input = testsignals::noise (1, 300, 0.5f);
    for (const int method : { 0, 1 })
    {
        auto buffer = input;
        auto declip = declipWith (method, -120.0f);
        declip.apply (buffer, Range (0, 300), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input)) << "method " << method;
    }
}

TEST (Declip, MethodChoiceIsTruncatedNotRounded)
{
    Declip declip;
    // The fraction is dropped first, so 0.9 is still method 0; values outside 0 to 1 then go to
    // the nearer end.
    for (const auto& [value, expected] : std::vector<std::pair<float, int>> { { 0.9f, 0 }, { 1.0f, 1 }, { 1.7f, 1 }, { -3.0f, 0 }, { 5.0f, 1 } })
    {
        declip.setParameter ("method", value);
        EXPECT_EQ (declip.method, expected) << value;
    }
}

TEST (Declip, AutoRebuildsLongRunsBeyondTheClipLevelWithTheirSign)
{
    juce::AudioBuffer<float> unclipped;
    const auto clipped = clippedSine (12000, unclipped);
    auto repaired = clipped;
    auto declip = declipWith (0);
    declip.apply (repaired, Range (0, 12000), 48000.0);

    const float level = declip.clipLevel();
    double clippedError = 0.0, repairedError = 0.0;
    int rebuilt = 0;
    for (int i = 0; i < 12000; ++i)
    {
        const float before = clipped.getSample (0, i);
        // Samples under the clip level are good ones and must come back exactly, however much is
        // rebuilt around them.
        if (std::abs (before) < level)
        {
            EXPECT_EQ (repaired.getSample (0, i), before) << i;
            continue;
        }
        ++rebuilt;
        const float after = repaired.getSample (0, i);
        // Clipping hides values at or beyond the level, so a rebuilt sample may not fall back
        // inside it or change sign.
        EXPECT_GE (after * (before > 0.0f ? 1.0f : -1.0f), level) << i;
        clippedError += std::pow (before - unclipped.getSample (0, i), 2.0);
        repairedError += std::pow (after - unclipped.getSample (0, i), 2.0);
    }
    // At 220 Hz about 62 samples are cut in each half cycle, or some 6800 in all. The count proves
    // that the checks above had plenty to work on.
    EXPECT_GT (rebuilt, 1000);
    // The model of a sine restores its peaks far better than leaving them flat.
    EXPECT_LT (repairedError, clippedError * 0.25);
}

TEST (Declip, AutoWithFewClippedSamplesGivesTheCubicResult)
{
    auto input = testsignals::sine (2, 4000, 48000.0, 100.0, 0.5f);
    // A run of three and two single samples, too few for the automatic method to leave the cubic.
    for (const int position : { 1000, 1001, 1002, 2500 })
        input.setSample (1, position, 1.0f);
    input.setSample (0, 3000, -1.0f);
    input.setSample (1, 495, 1.0f); // outside the range, inside the first run's window

    auto automatic = input;
    auto cubic = input;
    const Range range (500, 3500);
    declipWith (0).apply (automatic, range, 48000.0);
    declipWith (1).apply (cubic, range, 48000.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4000; ++i)
        {
            // Sample 495 is left out because the two methods treat it differently; it is checked
            // on its own below.
            if (i != 495)
            {
                ASSERT_EQ (automatic.getSample (c, i), cubic.getSample (c, i)) << c << ", " << i;
            }
        }
    // The sine without the clipped samples is about 0.256 here, at the middle of the run of three.
    EXPECT_NEAR (automatic.getSample (1, 1001), 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 100.0 * 1001 / 48000.0), 0.01f);

    // The window reaches past the range: its clipped samples are rebuilt too.
    EXPECT_EQ (cubic.getSample (1, 495), 1.0f);
    // The sine moves by at most 0.5 * 2 pi / 480 = 0.0065 per sample, so the left neighbour stands
    // in for the true value within 0.01.
    EXPECT_NEAR (automatic.getSample (1, 495), input.getSample (1, 494), 0.01f);
}

TEST (Declip, HeadroomScalesTheRangeAloneAfterTheRepair)
{
    // At 0.5 nothing is clipped, so the headroom gain is the only change: 0.5 * 0.501187 = 0.2506
    // for samples 10 to 59.
    const auto input = testsignals::constant (2, 100, 0.5f);
    auto buffer = input;
    declipWith (0, -0.001f, -6.0f).apply (buffer, Range (10, 60), 48000.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            EXPECT_NEAR (buffer.getSample (c, i), (i >= 10 && i < 60) ? 0.5f * 0.501187f : 0.5f, 1e-6f) << i;
}

TEST (LinearPrediction, LevinsonDurbin)
{
    // The one coefficient is -r[1] / r[0] = -0.5, after the leading 1.
    EXPECT_EQ (LinearPrediction::levinsonDurbin ({ 1.0, 0.5 }, 1), (std::vector<double> { 1.0, -0.5 }));
    EXPECT_TRUE (LinearPrediction::levinsonDurbin ({ 0.0, 0.5 }, 1).empty());
    EXPECT_TRUE (LinearPrediction::levinsonDurbin ({ 1.0, 0.5 }, 0).empty());
    // Order 2 needs three lags and only two are given, so the result is empty instead of reading
    // past the end.
    EXPECT_TRUE (LinearPrediction::levinsonDurbin ({ 1.0, 0.5 }, 2).empty());
    // A perfectly predictable sequence drives the error to zero: unstable, no filter.
    EXPECT_TRUE (LinearPrediction::levinsonDurbin ({ 1.0, 1.0, 1.0 }, 2).empty());
}

TEST (LinearPrediction, AutocorrelationSumsOverTheOverlap)
{
    const float x[] = { 1.0f, 2.0f, 3.0f };
    // Lag 0 is 1 + 4 + 9 = 14, lag 1 is 2 + 6 = 8 and lag 2 is 3. Lags 3 and 4 have no overlap and
    // stay 0; order 4 gives five values.
    EXPECT_EQ (LinearPrediction::autocorrelate (x, 3, 4), (std::vector<double> { 14.0, 8.0, 3.0, 0.0, 0.0 }));
    EXPECT_EQ (LinearPrediction::autocorrelate (nullptr, 3, 1), (std::vector<double> { 0.0, 0.0 }));
}

TEST (LinearPrediction, InterpolationRefusesWhatItCannotSolveAndLeavesTheSamples)
{
    const auto input = samplesOf (testsignals::noise (1, 64, 0.5f));
    struct Case
    {
        const char* what;
        std::vector<char> missing;
        bool expected;
    };
    // Nothing missing counts as success with no work to do. A refusal must show in the return
    // value and leave the samples alone, so both are checked for each case.
    const std::vector<Case> cases {
        { "nothing missing", std::vector<char> (64, 0), true },
        { "everything missing", std::vector<char> (64, 1), false },
        { "mask of the wrong size", std::vector<char> (63, 1), false },
    };
    for (const auto& c : cases)
    {
        auto x = input;
        EXPECT_EQ (LinearPrediction::janssenInterpolate (x.data(), 64, c.missing, 16, 3, true, 0.9f, {}), c.expected) << c.what;
        EXPECT_EQ (x, input) << c.what;
    }
}

TEST (LinearPrediction, InterpolationRestoresAGapInASine)
{
    auto x = samplesOf (testsignals::sine (1, 1024, 48000.0, 440.0, 0.8f));
    const auto truth = x;
    std::vector<char> missing (1024, 0);
    // Blanks 40 of the roughly 109 samples in a cycle. Zeroing them keeps the true values out of
    // the input, so a match has to come from the samples around the gap.
    for (int i = 500; i < 540; ++i)
    {
        missing[(size_t) i] = 1;
        x[(size_t) i] = 0.0f;
    }
    ASSERT_TRUE (LinearPrediction::janssenInterpolate (x.data(), 1024, missing, 32, 3, false, 0.0f, {}));
    for (int i = 500; i < 540; ++i)
        EXPECT_NEAR (x[(size_t) i], truth[(size_t) i], 0.02f) << i;
}
