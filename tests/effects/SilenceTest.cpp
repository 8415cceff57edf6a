/*
 * Checks that Silence zeroes samples 2, 3 and 4 in three channels and leaves the rest at exactly
 * 0.3.
 */
#include "effects/Silence.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using Range = juce::Range<juce::int64>;

TEST (Silence, ZeroesOnlyTheRange)
{
    auto buffer = testsignals::constant (3, 10, 0.3f);
    Silence silence;
    silence.apply (buffer, Range (2, 5), 48000.0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (buffer.getSample (c, i), (i >= 2 && i < 5) ? 0.0f : 0.3f);
}
