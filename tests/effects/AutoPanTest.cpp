/*
 * Renders constant input at 1.0 through the pan, so each output sample is directly the gain of its
 * side. The waveform, depth and channel handling are then checked at quarter-cycle points, where
 * the gains are known exactly.
 */
#include "effects/AutoPan.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using testsignals::rendered;
constexpr int cycle = 480; // samples per cycle at 100 Hz, 48 kHz
}

TEST (AutoPan, SwingsBetweenSidesOnlyForStereo)
{
    // Two cycles of 480 samples; the sine peaks at sample 120 and bottoms out at 360.
    const auto ones = testsignals::constant (2, 2 * cycle, 1.0f);
    AutoPan autoPan;
    autoPan.rateHz = 100.0f;
    const auto sine = rendered (autoPan, ones);
    EXPECT_EQ (sine.getSample (0, 0), 1.0f);
    EXPECT_EQ (sine.getSample (1, 0), 1.0f);
    EXPECT_NEAR (sine.getSample (0, cycle / 4), 0.0f, 1e-6f); // positive swing silences the left
    EXPECT_EQ (sine.getSample (1, cycle / 4), 1.0f);
    EXPECT_EQ (sine.getSample (0, 3 * cycle / 4), 1.0f);
    EXPECT_NEAR (sine.getSample (1, 3 * cycle / 4), 0.0f, 1e-6f);

    // Half depth lowers the quieter side to 1 - 0.5 = 0.5 instead of silence.
    autoPan.depth = 0.5f;
    autoPan.waveform = 1;
    const auto triangle = rendered (autoPan, ones);
    EXPECT_EQ (triangle.getSample (0, 0), 1.0f); // triangle starts at -1: right side lowered
    EXPECT_FLOAT_EQ (triangle.getSample (1, 0), 0.5f);
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 2), 0.5f);
    EXPECT_EQ (triangle.getSample (1, cycle / 2), 1.0f);
    autoPan.waveform = 2; // out of range: still triangle
    EXPECT_TRUE (testsignals::bitIdentical (rendered (autoPan, ones), triangle));

    // Without exactly two channels there is no left and right to swing between, so the input
    // passes unchanged.
    for (int channels : { 1, 6 })
    {
        const auto input = testsignals::noise (channels, 2000, 0.7f);
        EXPECT_TRUE (testsignals::bitIdentical (rendered (autoPan, input), input)) << channels;
    }
}
