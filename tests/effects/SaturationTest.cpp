/*
 * Checks the peak level and the small-signal behaviour of Saturation with sines, then that a very
 * low drive passes the input through.
 */
#include "effects/Saturation.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using testsignals::rendered;

TEST (Saturation, HardClipsAtOneOverDriveAndSoftKeepsQuietLevels)
{
    const auto full = testsignals::sine (1, 4800, 48000.0, 100.0, 1.0f);
    Saturation hard;
    hard.mode = 1;
    // 1.99526 is 10^(6/20), the gain of a 6 dB drive, which the effect has by default here; the
    // clipped peak is about 0.501.
    EXPECT_NEAR (rendered (hard, full).getMagnitude (0, 4800), 1.0f / 1.99526f, 1e-5f);

    const auto quiet = testsignals::sine (1, 4800, 48000.0, 100.0, 0.001f);
    Saturation soft;
    const auto softQuiet = rendered (soft, quiet);
    for (int i = 0; i < 4800; i += 53)
        EXPECT_NEAR (softQuiet.getSample (0, i), quiet.getSample (0, i), 1e-8f);
    EXPECT_LT (rendered (soft, full).getMagnitude (0, 4800), 1.0f / 1.99526f);

    Saturation off;
    off.driveDb = -100.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (off, full), full));
}
