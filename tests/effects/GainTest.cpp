/*
 * Checks gain at its two exact settings: -100 dB silences only the given range, and 0 dB leaves
 * every bit alone.
 */
#include "effects/Gain.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

using Range = juce::Range<juce::int64>;

TEST (Gain, MinusHundredGivesExactZerosAndZeroDbIsBitIdentical)
{
    auto input = testsignals::noise (2, 64, 0.8f);
    auto silenced = input;
    Gain gain;
    gain.setParameter ("db", -100.0f);
    gain.apply (silenced, Range (8, 40), 48000.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
        {
            if (i >= 8 && i < 40)
            {
                // Negative noise times zero gives -0.0, which the equality check below accepts as
                // 0.0, so the sign needs its own check.
                EXPECT_FALSE (std::signbit (silenced.getSample (c, i))) << i;
            }
            EXPECT_EQ (silenced.getSample (c, i), (i >= 8 && i < 40) ? 0.0f : input.getSample (c, i));
        }

    auto unity = input;
    gain.setParameter ("db", 0.0f);
    gain.apply (unity, Range (0, 64), 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (unity, input));
}
