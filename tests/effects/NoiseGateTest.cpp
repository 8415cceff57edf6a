/*
 * Feeds a default-constructed gate one second each of quiet noise and of a half-scale tone, and
 * judges it by RMS before and after.
 */
#include "effects/NoiseGate.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using Range = juce::Range<juce::int64>;
using testsignals::tailRms;
constexpr double rate = 48000.0;
}

TEST (NoiseGate, AttenuatesBelowThresholdAndPassesLouderMaterial)
{
    const auto hiss = testsignals::noise (1, 48000, 0.002f); // far below -40 dBFS
    auto gated = hiss;
    NoiseGate().apply (gated, Range (0, 48000), rate);
    // A factor of 0.01 demands a drop of more than 40 dB.
    EXPECT_LT (tailRms (gated, 0), tailRms (hiss, 0) * 0.01f);

    const auto tone = testsignals::sine (1, 48000, rate, 440.0, 0.5f);
    auto passed = tone;
    NoiseGate().apply (passed, Range (0, 48000), rate);
    EXPECT_NEAR (tailRms (passed, 0), tailRms (tone, 0), tailRms (tone, 0) * 0.01f);
}
