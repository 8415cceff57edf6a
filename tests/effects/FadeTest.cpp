/*
 * Applies the fade to constant and noise buffers and compares the samples with the factors
 * expected. Short ranges are held against tables written by hand, long ones against the curve
 * computed sample by sample in the test. Samples outside the faded range must come back unchanged.
 * A further test covers how float parameter values turn into choice indices and how the name
 * follows the direction.
 */
#include "effects/Fade.h"
#include "effects/EffectHelpers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using Range = juce::Range<juce::int64>;

TEST (Fade, FactorsOfEveryShape)
{
    struct Case
    {
        int direction;
        int curve;
        int length;
        std::vector<float> factors;
    };
    // Direction 0 rises and 1 falls; curve 1 squares the linear ramp. With five samples the ramp
    // moves in quarters, so sample 1 has 0.25 when linear and 0.0625 when squared. A single sample
    // has no slope, so it takes the value the fade ends on: 1 going in, 0 going out.
    const std::vector<Case> cases {
        { 0, 1, 5, { 0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f } },
        { 1, 1, 5, { 1.0f, 0.5625f, 0.25f, 0.0625f, 0.0f } },
        { 0, 0, 5, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { 1, 0, 3, { 1.0f, 0.5f, 0.0f } },
        { 0, 0, 2, { 0.0f, 1.0f } },
        { 1, 0, 2, { 1.0f, 0.0f } },
        { 0, 0, 1, { 1.0f } },
        { 1, 0, 1, { 0.0f } },
    };
    for (const auto& fadeCase : cases)
    {
        // One spare sample on each side of the range shows a write that starts early or ends late.
        auto buffer = testsignals::constant (2, fadeCase.length + 2, 0.5f);
        Fade fade (fadeCase.direction);
        fade.curve = fadeCase.curve;
        fade.apply (buffer, Range (1, 1 + fadeCase.length), 48000.0);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (buffer.getSample (c, 0), 0.5f);
            EXPECT_EQ (buffer.getSample (c, fadeCase.length + 1), 0.5f);
            for (int i = 0; i < fadeCase.length; ++i)
                EXPECT_FLOAT_EQ (buffer.getSample (c, 1 + i), 0.5f * fadeCase.factors[(size_t) i])
                    << "direction " << fadeCase.direction << " curve " << fadeCase.curve << " n " << fadeCase.length << " i " << i;
        }
    }
}

TEST (Fade, ChoiceRoundingAndNameFollowDirection)
{
    Fade fade;
    EXPECT_EQ (fade.getName(), "Fade In");
    fade.setParameter ("direction", 0.5f); // halves go to even
    EXPECT_EQ (fade.direction, 0);
    fade.setParameter ("direction", 0.6f);
    EXPECT_EQ (fade.direction, 1);
    EXPECT_EQ (fade.getName(), "Fade Out");
    // Rounding 1.5 to even gives 2, past the last curve, so the index must be held at 1.
    fade.setParameter ("curve", 1.5f);
    EXPECT_EQ (fade.curve, 1);
    for (const float absurd : { 1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf ("") })
    {
        fade.setParameter ("curve", absurd);
        // NaN compares false with zero, so it is expected to give the first choice, as the
        // negative value does.
        EXPECT_EQ (fade.curve, absurd > 0.0f ? 1 : 0) << absurd;
    }
    EXPECT_EQ (effecthelpers::choiceIndex (3e9f), std::numeric_limits<int>::max());

    const auto params = fade.getParameters();
    ASSERT_EQ (params.size(), 2u);
    EXPECT_EQ (params[0].id, "direction");
    EXPECT_TRUE (params[0].isChoice);
    EXPECT_EQ (params[0].choices, juce::StringArray ({ "In", "Out" }));
    EXPECT_EQ (params[1].choices, juce::StringArray ({ "Linear", "Exponential" }));
}

TEST (Fade, LongRangesMatchTheCurveSampleForSample)
{
    // Ranges spanning several internal blocks with a remainder, off the buffer's start, on
    // three channels: every sample is its input times the curve written out plainly.
    const auto input = testsignals::noise (3, 9000, 0.9f);
    for (const juce::int64 length : { 2048, 2049, 4096 + 77, 8990 })
        for (int direction : { 0, 1 })
            for (int curve : { 0, 1 })
            {
                auto buffer = input;
                Fade fade (direction);
                fade.curve = curve;
                fade.apply (buffer, Range (5, 5 + length), 48000.0);
                int mismatches = 0;
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 9000 && mismatches < 5; ++i)
                    {
                        float expected = input.getSample (c, i);
                        if (i >= 5 && i < 5 + length)
                        {
                            // The comparison below is exact, so this must round as the effect
                            // does: both integers become floats before the division.
                            const float t = (float) (juce::int64) (i - 5) / (float) (length - 1);
                            const float ramp = direction == 0 ? t : 1.0f - t;
                            expected *= curve == 1 ? ramp * ramp : ramp;
                        }
                        if (buffer.getSample (c, i) != expected)
                        {
                            ADD_FAILURE() << "length " << length << " direction " << direction << " curve " << curve
                                          << " channel " << c << " sample " << i << (++mismatches == 5 ? " (stopping)" : "");
                        }
                    }
            }
}
