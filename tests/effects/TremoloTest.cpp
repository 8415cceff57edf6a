/*
 * Runs Tremolo over a constant 1, so that each output sample is the gain itself. The three
 * waveforms are checked at known points of the 480-sample cycle, and both channels must share one
 * phase.
 */
#include "effects/Tremolo.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using testsignals::rendered;
constexpr int cycle = 480; // samples per cycle at 100 Hz, 48 kHz
}

TEST (Tremolo, WaveformsStartWhereTheyShouldAndSquareSilencesSecondHalfCycles)
{
    const auto ones = testsignals::constant (2, 3 * cycle, 1.0f);
    Tremolo tremolo;
    tremolo.rateHz = 100.0f;
    tremolo.depth = 0.6f;
    EXPECT_FLOAT_EQ (rendered (tremolo, ones).getSample (0, 0), 0.7f); // 1 - depth / 2
    EXPECT_FLOAT_EQ (rendered (tremolo, ones).getSample (1, cycle / 4), 1.0f);
    // The sine swings the gain between 1 and 1 - depth: 0.7 at phase zero, 1.0 a quarter cycle in
    // and 0.4 at three quarters.
    EXPECT_NEAR (rendered (tremolo, ones).getSample (1, 3 * cycle / 4), 0.4f, 1e-6f);

    tremolo.waveform = 1;
    const auto triangle = rendered (tremolo, ones);
    EXPECT_FLOAT_EQ (triangle.getSample (0, 0), 0.4f); // 1 - depth
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 2), 1.0f);
    // The triangle starts at its lowest point and peaks half a cycle in, so sample 120 lies midway
    // between 0.4 and 1.0.
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 4), 0.7f);

    tremolo.depth = 1.0f;
    tremolo.waveform = 2;
    const auto square = rendered (tremolo, ones);
    tremolo.waveform = 5; // out of range: still square
    EXPECT_TRUE (testsignals::bitIdentical (rendered (tremolo, ones), square));
    for (int i = 1; i < 3 * cycle; ++i)
    {
        if (i % (cycle / 2) == 0)
            continue; // sin is within rounding of 0 at the half-cycle boundaries
        // Sample 300 gives 300 / 240 = 1, which is odd, so it is silent.
        const bool secondHalf = (i / (cycle / 2)) % 2 == 1;
        EXPECT_EQ (square.getSample (0, i), secondHalf ? 0.0f : 1.0f) << i;
        EXPECT_EQ (square.getSample (1, i), square.getSample (0, i));
    }
}
