/*
 * Feeds impulses and noise through the delay and compares the output with echoes worked out by
 * hand. Impulses show the position and gain of each echo, while noise shows that two settings, or
 * input and output, agree bit for bit. Extreme settings are checked through the delay and feedback
 * they turn into.
 */
#include "effects/Delay.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Range = juce::Range<juce::int64>;
using testsignals::impulse;
using testsignals::rendered;
}

TEST (Delay, DefaultEchoSeriesFromTheRangeStart)
{
    constexpr double rate = 8000.0;
    constexpr int start = 100, echo = 2400; // 300 ms
    // The buffer ends 10 samples before the fourth echo, leaving the direct sound and three echoes
    // to find.
    const auto input = impulse (1, start + 4 * echo - 10, start);
    Delay delay;
    const auto output = rendered (delay, input, rate, Range (start, input.getNumSamples()));
    // The dry part is 1 - 0.35. The first echo has the mix gain 0.35, and each later one is
    // multiplied by the feedback: 0.35 * 0.35 = 0.1225, then 0.042875.
    const std::map<int, float> expected { { start, 0.65f }, { start + echo, 0.35f }, { start + 2 * echo, 0.1225f }, { start + 3 * echo, 0.042875f } };
    for (int i = 0; i < output.getNumSamples(); ++i)
    {
        const auto found = expected.find (i);
        EXPECT_NEAR (output.getSample (0, i), found != expected.end() ? found->second : 0.0f, 1e-6f) << i;
    }
}

TEST (Delay, MixZeroIsBitIdenticalAndFullMixWithoutFeedbackShiftsTheRange)
{
    const auto input = testsignals::noise (2, 2000, 0.7f);
    Delay dry;
    dry.mix = 0.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (dry, input), input));

    Delay shifted;
    shifted.mix = 1.0f;
    shifted.feedback = 0.0f;
    shifted.delayMs = 10.0f; // 480 samples
    const auto output = rendered (shifted, input, 48000.0, Range (200, 2000));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
        {
            // The line starts empty at sample 200, so 480 samples of silence follow. Sample 680
            // then brings input 200; nothing from before the range leaks in.
            const auto expected = i < 200 ? input.getSample (c, i) : i < 680 ? 0.0f
                                                                             : input.getSample (c, i - 480);
            EXPECT_EQ (output.getSample (c, i), expected) << c << " " << i;
        }
}

TEST (Delay, PingPongAlternatesSidesOnStereoOnly)
{
    constexpr double rate = 8000.0;
    constexpr int echo = 80; // 10 ms
    Delay delay;
    delay.delayMs = 10.0f;
    delay.feedback = 0.5f;
    delay.mix = 1.0f;
    delay.pingPong = true;
    const auto output = rendered (delay, impulse (2, 4 * echo, 0, 0), rate);
    // At full mix the direct sound is gone. Echoes land right, left, right, each at half the level
    // of the one before.
    const float left[] { 0.0f, 0.0f, 0.5f, 0.0f };
    const float right[] { 0.0f, 1.0f, 0.0f, 0.25f };
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_NEAR (output.getSample (0, k * echo), left[k], 1e-6f) << k;
        EXPECT_NEAR (output.getSample (1, k * echo), right[k], 1e-6f) << k;
    }

    Delay plain = delay;
    plain.pingPong = false;
    // Without a stereo pair the switch must have no effect, so both settings have to render the
    // same bits.
    for (int channels : { 1, 3 })
    {
        const auto input = testsignals::noise (channels, 1000, 0.5f);
        EXPECT_TRUE (testsignals::bitIdentical (rendered (delay, input, rate), rendered (plain, input, rate))) << channels;
    }
}

TEST (Delay, OutOfRangeSettingsRenderAtSafeLimits)
{
    constexpr double rate = 8000.0;
    Delay longest;
    longest.delayMs = 1e9f;
    longest.mix = 1.0f;
    longest.feedback = 0.0f;
    const auto longOutput = rendered (longest, impulse (1, 17000, 0), rate);
    EXPECT_EQ (longOutput.getSample (0, 16400), 1.0f); // the line's maximum, ceil(2.05 s)
    EXPECT_EQ (longOutput.getMagnitude (0, 0, 16400), 0.0f);
    // The limit applies while rendering; the stored setting keeps its value.
    EXPECT_EQ (longest.delayMs, 1e9f);

    Delay shortest = longest;
    shortest.delayMs = 0.0f; // one sample, never the line's stale oldest slot
    const auto shortOutput = rendered (shortest, impulse (1, 100, 10), rate);
    EXPECT_EQ (shortOutput.getSample (0, 11), 1.0f);
    EXPECT_EQ (shortOutput.getSample (0, 10), 0.0f);

    Delay runaway, limited;
    runaway.feedback = 3.0f;
    limited.feedback = 0.95f;
    const auto input = testsignals::noise (2, 48000, 0.5f);
    const auto runawayOutput = rendered (runaway, input);
    EXPECT_TRUE (testsignals::bitIdentical (runawayOutput, rendered (limited, input)));
    // With feedback 0.95 the echoes of an input peaking at 0.5 add up to at most 0.5 / (1 - 0.95)
    // = 10, so a render that stays under 20 has not run away.
    EXPECT_LT (runawayOutput.getMagnitude (0, 48000), 20.0f);
}
