/*
 * Checks the two halves of the crusher apart: how many samples each value is held for, and which
 * levels it is rounded to. Inputs are chosen so that one half barely matters while the other is
 * tested. A last render shows that zero mix bypasses both.
 */
#include "effects/Bitcrusher.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using testsignals::rendered;

TEST (Bitcrusher, HoldLengthRoundsHalvesToEvenAndNeverDropsBelowOne)
{
    Bitcrusher crusher;
    EXPECT_EQ (crusher.holdLength (48000.0), 6);
    EXPECT_EQ (crusher.holdLength (44100.0), 6); // 5.5125
    // 48000 / 96000 = 0.5, a tie that goes to the even 0 and is then raised to 1.
    crusher.sampleRateHz = 96000.0f;
    EXPECT_EQ (crusher.holdLength (48000.0), 1);
    crusher.sampleRateHz = 19200.0f; // 2.5 goes to 2
    EXPECT_EQ (crusher.holdLength (48000.0), 2);
    crusher.sampleRateHz = 0.0f; // at least 1 Hz: hold a whole second
    EXPECT_EQ (crusher.holdLength (48000.0), 48000);
    crusher.sampleRateHz = (float) 1e39;
    EXPECT_EQ (crusher.holdLength (48000.0), 1);
}

TEST (Bitcrusher, HoldsSixSamplesAtBothRatesAndQuantises)
{
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto ramp = []
        {
            juce::AudioBuffer<float> buffer (2, 30);
            for (int i = 0; i < 30; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, (float) i / 40.0f);
            return buffer;
        }();
        Bitcrusher crusher;
        // At 16 bits the rounding error stays within the tolerance of 1 / 65535, leaving the hold
        // as the visible effect.
        crusher.bitDepth = 16.0f;
        const auto output = rendered (crusher, ramp, rate);
        for (int i = 0; i < 30; ++i)
        {
            // Each group of six repeats its first sample: i = 13 gives 13 - 1 = 12, so 12 / 40 =
            // 0.3.
            const auto held = (float) (i - i % 6) / 40.0f;
            EXPECT_NEAR (output.getSample (0, i), held, 1.0f / 65535.0f) << rate << " " << i;
        }
    }

    // One bit quantises to -1, 0 and 1 (halves away from zero); zero bits act as one.
    juce::AudioBuffer<float> values (1, 5);
    const float in[] { -0.7f, -0.5f, 0.2f, 0.5f, 0.9f };
    const float out[] { -1.0f, -1.0f, 0.0f, 1.0f, 1.0f };
    for (int i = 0; i < 5; ++i)
        values.setSample (0, i, in[i]);
    for (const float bits : { 1.0f, 0.0f, -5.0f })
    {
        Bitcrusher oneBit;
        // A target equal to the render rate holds for one sample, so just the quantising shows.
        oneBit.sampleRateHz = 48000.0f;
        oneBit.bitDepth = bits;
        const auto output = rendered (oneBit, values);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (output.getSample (0, i), out[i]) << bits << " " << i;
    }

    Bitcrusher dry;
    dry.mix = 0.0f;
    const auto noise = testsignals::noise (2, 500, 0.8f);
    EXPECT_TRUE (testsignals::bitIdentical (rendered (dry, noise), noise));
}
