/*
 * Renders noise and sine tones through LadderFilter to pin down how it treats settings outside
 * their limits and which bands its modes let through. The first test renders filters in pairs, one
 * set beyond a limit and one running at it, and expects bit-identical output. The second measures
 * output peaks against loose bounds instead.
 */
#include "effects/LadderFilter.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using testsignals::rendered;

// Skips the first half so the filter's start-up transient does not count; of 9600 samples, 4800 to
// 9599 are measured.
float peakOfSecondHalf (const juce::AudioBuffer<float>& buffer)
{
    const auto half = buffer.getNumSamples() / 2;
    return buffer.getMagnitude (0, half, half);
}
}

TEST (LadderFilter, ClampsCutoffAndModeAtRenderTime)
{
    constexpr double rate = 44100.0;
    const auto input = testsignals::noise (2, 8000, 0.5f);
    LadderFilter above, atLimit;
    above.cutoffHz = 30000.0f;
    atLimit.cutoffHz = 21609.0f; // 0.49 x 44100
    EXPECT_TRUE (testsignals::bitIdentical (rendered (above, input, rate), rendered (atLimit, input, rate)));
    // The limit applies to the render alone, so the stored setting must survive it.
    EXPECT_EQ (above.cutoffHz, 30000.0f);

    LadderFilter below, atFloor;
    below.cutoffHz = -5.0f;
    atFloor.cutoffHz = 20.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (below, input, rate), rendered (atFloor, input, rate)));

    // Mode 9 runs as the last index, 5, and -3 runs as 0, the mode lp12 has by default.
    LadderFilter nine, bp24, negative, lp12;
    nine.mode = 9;
    bp24.mode = 5;
    negative.mode = -3;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (nine, input, rate), rendered (bp24, input, rate)));
    EXPECT_TRUE (testsignals::bitIdentical (rendered (negative, input, rate), rendered (lp12, input, rate)));

    LadderFilter loudDrive, resonant, limitedResonance;
    loudDrive.drive = 0.2f; // below 1 runs as 1
    EXPECT_TRUE (testsignals::bitIdentical (rendered (loudDrive, input, rate), rendered (lp12, input, rate)));
    resonant.resonance = 4.0f;
    limitedResonance.resonance = 1.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (resonant, input, rate), rendered (limitedResonance, input, rate)));
}

TEST (LadderFilter, ModesPassAndStopTheRightBands)
{
    constexpr double rate = 48000.0;
    const auto low = testsignals::sine (1, 9600, rate, 100.0, 0.5f);
    const auto high = testsignals::sine (1, 9600, rate, 12000.0, 0.5f);
    LadderFilter lowPass, highPass;
    lowPass.mode = 3;
    lowPass.cutoffHz = 1000.0f;
    highPass.mode = 4;
    highPass.cutoffHz = 1000.0f;
    // Against the 0.5 input, 0.2 is about -8 dB and 0.005 is -40 dB.
    EXPECT_GT (peakOfSecondHalf (rendered (lowPass, low)), 0.2f);
    EXPECT_LT (peakOfSecondHalf (rendered (lowPass, high)), 0.005f);
    EXPECT_GT (peakOfSecondHalf (rendered (highPass, high)), 0.2f);
    EXPECT_LT (peakOfSecondHalf (rendered (highPass, low)), 0.01f);
}
