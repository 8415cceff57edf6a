/*
 * Checks the shaping curve on its own through Distortion::transferShape, then the stages around it
 * in full renders. The curve is compared with values worked out by hand for each mode. The renders
 * isolate one stage at a time: mix, output level, DC blocker and tone filter.
 */
#include "effects/Distortion.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using testsignals::rendered;

TEST (DistortionCurve, EveryModeAtKnownPoints)
{
    struct Case
    {
        float x;
        float driveDb;
        int mode;
        float bias;
        float expected;
    };
    // Drive multiplies the input first and bias is added after it. The tube row takes -0.5 * 1.4 =
    // -0.7 through the cubic: -1.05 + 0.1715 = -0.8785. Foldback mirrors at 1 and -1, so 3 comes
    // back to -1 and 5 is mirrored twice to 1.
    const std::vector<Case> cases {
        { 0.5f, 0.0f, 0, 0.0f, 0.6875f },   // 1.5 h - 0.5 h^3
        { 2.0f, 0.0f, 0, 0.0f, 1.0f },      // clamped
        { -0.5f, 0.0f, 1, 0.0f, -0.8785f }, // tube: negative side driven 1.4x
        { 0.5f, 0.0f, 1, 0.0f, 0.6875f },
        { 1.0f, 0.0f, 2, 0.0f, 1.0f - std::exp (-1.0f) },
        { -1.0f, 0.0f, 2, 0.0f, -(1.0f - std::exp (-1.0f)) },
        { -1.0f, 0.0f, 3, 0.0f, 1.0f - std::exp (-1.0f) }, // rectifier is never negative
        { 3.0f, 0.0f, 4, 0.0f, -1.0f },                    // foldback
        { 5.0f, 0.0f, 4, 0.0f, 1.0f },
        { 0.75f, 0.0f, 4, 0.0f, 0.75f },
        { -0.4f, 0.0f, 4, 0.0f, -0.4f },
        { 1.0f, 0.0f, 4, 2.0f, -1.0f },                      // bias 2 moves 1 to 3
        { 0.5f, 20.0f * std::log10 (6.0f), 4, 0.0f, -1.0f }, // drive x6 moves 0.5 to 3
        { 0.5f, -100.0f, 0, 0.25f, 0.3671875f },             // drive at -100 dB is gain 0: only bias
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Distortion::transferShape (c.x, c.driveDb, c.mode, c.bias), c.expected, 1e-4f)
            << "x " << c.x << " mode " << c.mode << " bias " << c.bias;

    // Steps of 0.125 are exact in binary, so the loop does reach 1.0. Modes beyond either end must
    // act as the nearest valid one, 4 or 0.
    for (float x = -1.0f; x <= 1.0f; x += 0.125f)
    {
        EXPECT_EQ (Distortion::transferShape (x, 30.0f, 7, 0.1f), Distortion::transferShape (x, 30.0f, 4, 0.1f));
        EXPECT_EQ (Distortion::transferShape (x, 30.0f, -2, 0.1f), Distortion::transferShape (x, 30.0f, 0, 0.1f));
        EXPECT_GE (Distortion::transferShape (x, 30.0f, 3, 0.0f), 0.0f);
    }
}

TEST (Distortion, MixZeroIsBitIdenticalAndLevelScalesTheWetSignal)
{
    const auto input = testsignals::sine (2, 4800, 48000.0, 220.0, 0.5f);
    Distortion dry;
    dry.mix = 0.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (dry, input), input));

    Distortion unity, quiet;
    // -24 dB is a division by 15.8489. A dry share would not shrink with it, so the ratio also
    // relies on the default mix being fully wet.
    quiet.levelDb = -24.0f;
    const auto loud = rendered (unity, input);
    const auto soft = rendered (quiet, input);
    for (int i = 0; i < 4800; i += 97)
        EXPECT_NEAR (soft.getSample (0, i), loud.getSample (0, i) / 15.8489f, 1e-5f) << i;
}

TEST (Distortion, DcBlockerRemovesTheRectifiersOffsetOverTime)
{
    constexpr double rate = 48000.0;
    const auto input = testsignals::sine (1, 48000 * 2, rate, 200.0, 0.8f);
    Distortion rectifier;
    rectifier.mode = 3;
    rectifier.tone = 1.0f;
    const auto output = rendered (rectifier, input, rate);
    auto meanOver = [&] (int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += output.getSample (0, i);
        return sum / (to - from);
    };
    // 240 samples are one cycle at 200 Hz, too short for the blocker to have settled.
    EXPECT_GT (meanOver (0, 240), 0.3); // the first cycle still carries the offset
    // The last 4800 samples hold 20 whole cycles, so the tone averages out and what remains is the
    // offset.
    EXPECT_NEAR (meanOver (96000 - 4800, 96000), 0.0, 0.01);
}

TEST (Distortion, ToneLowPassesTheShapedSignal)
{
    constexpr double rate = 48000.0;
    const auto highTone = testsignals::sine (1, 9600, rate, 12000.0, 0.05f);
    Distortion bright, dark;
    bright.tone = 1.0f;
    dark.tone = 0.0f;
    bright.driveDb = dark.driveDb = 0.0f;
    // Peaks are read from the second half, after the filter has settled.
    const auto brightPeak = rendered (bright, highTone, rate).getMagnitude (0, 4800, 4800);
    const auto darkPeak = rendered (dark, highTone, rate).getMagnitude (0, 4800, 4800);
    EXPECT_LT (darkPeak, brightPeak * 0.1f);
}
