/*
 * Feeds a constant through RingModulator, so that the output is the carrier itself scaled by 0.5
 * and can be compared with a computed sine.
 */
#include "effects/RingModulator.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using testsignals::rendered;
constexpr double rate = 48000.0;
}

TEST (RingModulator, ConstantBecomesCarrierSineFromPhaseZero)
{
    const auto constant = testsignals::constant (2, 1000, 0.5f);
    RingModulator ring; // 200 Hz, mix 1
    const auto output = rendered (ring, constant);
    EXPECT_EQ (output.getSample (0, 0), 0.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const auto expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / rate);
        EXPECT_NEAR (output.getSample (0, i), expected, 1e-6) << i;
        EXPECT_EQ (output.getSample (1, i), output.getSample (0, i));
    }

    ring.mix = 0.25f;
    const auto blended = rendered (ring, constant);
    // At 200 Hz a cycle lasts 240 samples, so sample 60 has carrier 1: 0.375 dry plus 0.125 wet
    // gives 0.5.
    EXPECT_NEAR (blended.getSample (0, 60), 0.5f * 0.75f + 0.5f * 0.25f * 1.0f, 1e-6f); // carrier peak
}
