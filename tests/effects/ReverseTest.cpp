/*
 * Checks that Reverse mirrors the samples inside a range, keeps those beside it and undoes itself
 * when applied again.
 */
#include "effects/Reverse.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using Range = juce::Range<juce::int64>;

TEST (Reverse, ReversesRangeAndTwiceRestores)
{
    auto input = testsignals::noise (2, 32, 0.5f);
    auto buffer = input;
    Reverse reverse;
    // The range covers samples 4 to 19, so sample i trades places with sample 23 - i.
    reverse.apply (buffer, Range (4, 20), 48000.0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (buffer.getSample (c, 4), input.getSample (c, 19));
        EXPECT_EQ (buffer.getSample (c, 19), input.getSample (c, 4));
        EXPECT_EQ (buffer.getSample (c, 3), input.getSample (c, 3));
        EXPECT_EQ (buffer.getSample (c, 20), input.getSample (c, 20));
    }
    reverse.apply (buffer, Range (4, 20), 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));

    // A single sample is its own mirror image.
    reverse.apply (buffer, Range (7, 8), 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));
}
