/*
 * Checks both ways of choosing the gain: by sample peak, the mode of a fresh object, and by
 * loudness under a true peak ceiling. The loudness rule is tried first on plain numbers, then on
 * whole buffers that are measured again afterwards. Silence must stay silence in both modes.
 */
#include "effects/Normalize.h"
#include "analysis/Analysis.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <vector>

using Range = juce::Range<juce::int64>;

TEST (Normalize, PeakModeScalesToTarget)
{
    auto buffer = testsignals::constant (2, 16, 0.25f);
    buffer.setSample (1, 3, -0.5f);
    Normalize normalize;
    normalize.apply (buffer, Range (0, 16), 48000.0);
    // The peak is taken over both channels: 0.5 in channel 1 gives a gain of 2, so channel 0 goes
    // from 0.25 to 0.5, not to full scale.
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), -1.0f);

    auto silent = testsignals::constant (2, 16, 0.0f);
    normalize.apply (silent, Range (0, 16), 48000.0);
    EXPECT_EQ (silent.getMagnitude (0, 16), 0.0f);
}

TEST (Normalize, LoudnessGainYieldsToTruePeakCeiling)
{
    struct Case
    {
        float lufs, truePeak, target, ceiling, expectedGain;
    };
    // Where the loudness counts, the gain is the smaller of target minus loudness and ceiling
    // minus true peak: the first row gives min (-14 + 20, -1 + 3) = 2.
    const std::vector<Case> cases {
        { -20.0f, -3.0f, -14.0f, -1.0f, 2.0f },   // ceiling caps +6 to +2
        { -20.0f, -10.0f, -14.0f, -1.0f, 6.0f },  // room to spare
        { -10.0f, -0.5f, -14.0f, -1.0f, -4.0f },  // turning down never hits the ceiling
        { -20.0f, -100.0f, -14.0f, -1.0f, 6.0f }, // no true peak measured
        { -70.0f, -3.0f, -14.0f, -1.0f, 0.0f },   // too quiet to measure
        { -100.0f, -100.0f, -14.0f, -1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (Normalize::loudnessGainDb (c.lufs, c.truePeak, c.target, c.ceiling), c.expectedGain, 1e-5f)
            << c.lufs << " " << c.truePeak;
}

TEST (Normalize, LoudnessModeReachesTargetAndLeavesSilenceAlone)
{
    constexpr double rate = 48000.0;
    auto tone = testsignals::sine (2, (int) rate * 3, rate, 1000.0, 0.1f); // about -20 LUFS
    Normalize normalize;
    normalize.setParameter ("mode", 1.0f);
    normalize.setParameter ("target_lufs", -23.0f);
    normalize.apply (tone, Range (0, tone.getNumSamples()), rate);
    const auto after = Analysis::loudness (tone, Range (0, tone.getNumSamples()), rate);
    // Going from about -20 to -23 is a cut, so the ceiling plays no part here.
    EXPECT_NEAR (after.integratedLufs, -23.0f, 0.05f);

    auto silent = testsignals::constant (2, (int) rate, 0.0f);
    normalize.apply (silent, Range (0, silent.getNumSamples()), rate);
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);

    auto veryQuiet = testsignals::sine (2, (int) rate * 2, rate, 1000.0, 0.0002f); // about -77 LUFS
    const auto before = veryQuiet;
    normalize.apply (veryQuiet, Range (0, veryQuiet.getNumSamples()), rate);
    // Bit identity rules out even the rounding of a gain near 1.
    EXPECT_TRUE (testsignals::bitIdentical (veryQuiet, before));
}
