/*
 * Checks the effects that change level or order in place: gain, fades, normalizing, silencing and
 * reversing. Each test builds a small buffer, applies an effect to a half-open sample range and
 * compares the result with values worked out by hand or from the untouched input. Many comparisons
 * are exact to the bit, so a change in rounding or in the order of arithmetic can fail them. The
 * last tests share a list of configured effects to check rules that are common to the group, such
 * as leaving an empty range alone and giving the same output on a second render.
 */
#include "analysis/Analysis.h"
#include "effects/EffectHelpers.h"
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "effects/Normalize.h"
#include "effects/Reverse.h"
#include "effects/Silence.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

using Range = juce::Range<juce::int64>;

TEST (DecibelsToGain, FloorsAtMinus100)
{
    EXPECT_EQ (effecthelpers::dbToGain (-100.0f), 0.0f);
    EXPECT_EQ (effecthelpers::dbToGain (-120.0f), 0.0f);
    EXPECT_EQ (effecthelpers::dbToGain (0.0f), 1.0f);
    // Just above the floor the usual formula holds: 10^(-99.9 / 20) is about 1.0116e-5, while -100
    // itself gives exactly 0.
    EXPECT_NEAR (effecthelpers::dbToGain (-99.9f), 1.0115e-5f, 1e-8f);
    EXPECT_NEAR (effecthelpers::dbToGain (6.0f), 1.99526f, 1e-5f);
}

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
            // Negative zero compares equal to 0.0f, so the equality check below cannot see it.
            // Multiplying a negative sample by a zero gain would leave -0.0f, and this sign check
            // catches that.
            if (i >= 8 && i < 40)
            {
                EXPECT_FALSE (std::signbit (silenced.getSample (c, i))) << i;
            }
            EXPECT_EQ (silenced.getSample (c, i), (i >= 8 && i < 40) ? 0.0f : input.getSample (c, i));
        }

    auto unity = input;
    // The same object is reused, so this also shows that the -100 dB setting leaves nothing
    // behind. A gain of exactly 1 must keep each bit.
    gain.setParameter ("db", 0.0f);
    gain.apply (unity, Range (0, 64), 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (unity, input));
}

TEST (Fade, FactorsOfEveryShape)
{
    // The factors come from t = i / (length - 1), reversed for direction 1 and squared for curve
    // 1. With length 5 and i = 1, t is 0.25: fading in gives 0.0625 when squared, fading out gives
    // 0.75 squared, 0.5625. A length of 1 would divide by zero, so it has its own rule: the sample
    // takes the value the fade ends on, 1 for in and 0 for out.
    struct Case { int direction; int curve; int length; std::vector<float> factors; };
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
        // One extra sample on either side of the range shows a fade that starts early or runs
        // over.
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

TEST (Fade, LongRangesMatchTheCurveSampleForSample)
{
    // Ranges spanning several internal blocks with a remainder, off the buffer's start, on
    // three channels: every sample is its input times the curve written out plainly.
    const auto input = testsignals::noise (3, 9000, 0.9f);
    // The longest range ends at 5 + 8990 = 8995, which still leaves samples after it to check in
    // the 9000-sample buffer.
    for (const juce::int64 length : { 2048, 2049, 4096 + 77, 8990 })
        for (int direction : { 0, 1 })
            for (int curve : { 0, 1 })
            {
                auto buffer = input;
                Fade fade (direction);
                fade.curve = curve;
                fade.apply (buffer, Range (5, 5 + length), 48000.0);
                // Counts across the three channels and ends the comparison at five, so a broken
                // curve does not print thousands of failures.
                int mismatches = 0;
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 9000 && mismatches < 5; ++i)
                    {
                        float expected = input.getSample (c, i);
                        if (i >= 5 && i < 5 + length)
                        {
                            // Both operands become float before the division. The comparison below
                            // has no tolerance, so doing this step in double could differ in the
                            // last bit. For length 2049, i = 1029 gives 1024 / 2048 = 0.5.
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

TEST (Fade, ChoiceRoundingAndNameFollowDirection)
{
    Fade fade;
    EXPECT_EQ (fade.getName(), "Fade In");
    fade.setParameter ("direction", 0.5f); // halves go to even
    EXPECT_EQ (fade.direction, 0);
    fade.setParameter ("direction", 0.6f);
    EXPECT_EQ (fade.direction, 1);
    EXPECT_EQ (fade.getName(), "Fade Out");
    // 1.5 rounds to the even 2, which is past the last curve, so the stored value is held at 1.
    fade.setParameter ("curve", 1.5f);
    EXPECT_EQ (fade.curve, 1);
    // Converting such floats straight to int is undefined behaviour, so they have to be limited
    // first. NaN fails the comparison with 0 in the expectation below and therefore belongs with
    // the values that give 0.
    for (const float absurd : { 1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::nanf ("") })
    {
        fade.setParameter ("curve", absurd);
        EXPECT_EQ (fade.curve, absurd > 0.0f ? 1 : 0) << absurd;
    }
    // The helper itself knows nothing about the number of choices. It saturates at the limit of
    // int, as 3e9 is above 2147483647, and Fade narrows the result further.
    EXPECT_EQ (effecthelpers::choiceIndex (3e9f), std::numeric_limits<int>::max());

    const auto params = fade.getParameters();
    ASSERT_EQ (params.size(), 2u);
    EXPECT_EQ (params[0].id, "direction");
    EXPECT_TRUE (params[0].isChoice);
    EXPECT_EQ (params[0].choices, juce::StringArray ({ "In", "Out" }));
    EXPECT_EQ (params[1].choices, juce::StringArray ({ "Linear", "Exponential" }));
}

TEST (Normalize, PeakModeScalesToTarget)
{
    auto buffer = testsignals::constant (2, 16, 0.25f);
    // The loudest sample sits in one channel but sets the gain for both: 1.0 / 0.5 = 2, so 0.25
    // becomes 0.5 and the balance between channels is kept. Its negative sign shows that the peak
    // is taken from magnitudes.
    buffer.setSample (1, 3, -0.5f);
    Normalize normalize;
    normalize.apply (buffer, Range (0, 16), 48000.0);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 3), -1.0f);

    // A peak of 0 gives no usable gain, since the target divided by it is not finite; silence has
    // to stay silence.
    auto silent = testsignals::constant (2, 16, 0.0f);
    normalize.apply (silent, Range (0, 16), 48000.0);
    EXPECT_EQ (silent.getMagnitude (0, 16), 0.0f);
}

TEST (Normalize, LoudnessGainYieldsToTruePeakCeiling)
{
    // The gain is the smaller of target - lufs and ceiling - truePeak. In the first case these are
    // 6 and 2, so 2 wins; in the third they are -4 and -0.5, so the cut of 4 stands. At -70 LUFS
    // and below the result is 0 whatever the two differences are, which is why the fifth case does
    // not give 2.
    struct Case { float lufs, truePeak, target, ceiling, expectedGain; };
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
    // Reaching -23 from about -20 is a cut of roughly 3 dB, so the true-peak ceiling plays no part
    // in this result.
    normalize.setParameter ("target_lufs", -23.0f);
    normalize.apply (tone, Range (0, tone.getNumSamples()), rate);
    const auto after = Analysis::loudness (tone, Range (0, tone.getNumSamples()), rate);
    EXPECT_NEAR (after.integratedLufs, -23.0f, 0.05f);

    auto silent = testsignals::constant (2, (int) rate, 0.0f);
    normalize.apply (silent, Range (0, silent.getNumSamples()), rate);
    EXPECT_EQ (silent.getMagnitude (0, silent.getNumSamples()), 0.0f);

    // Lies under the -70 LUFS cutoff, so the gain is 0 dB and the samples must come back bit for
    // bit. Without the cutoff, near-silence would be raised by tens of decibels.
    auto veryQuiet = testsignals::sine (2, (int) rate * 2, rate, 1000.0, 0.0002f); // about -77 LUFS
    const auto before = veryQuiet;
    normalize.apply (veryQuiet, Range (0, veryQuiet.getNumSamples()), rate);
    EXPECT_TRUE (testsignals::bitIdentical (veryQuiet, before));
}

TEST (Reverse, ReversesRangeAndTwiceRestores)
{
    auto input = testsignals::noise (2, 32, 0.5f);
    auto buffer = input;
    Reverse reverse;
    // The range ends before sample 20, so 4 swaps with 19, 5 with 18 and so on, while 3 and 20 are
    // the nearest samples that must not move.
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

TEST (Silence, ZeroesOnlyTheRange)
{
    auto buffer = testsignals::constant (3, 10, 0.3f);
    Silence silence;
    // Samples 2, 3 and 4 are cleared; 5 is the end of the range and keeps its value.
    silence.apply (buffer, Range (2, 5), 48000.0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ (buffer.getSample (c, i), (i >= 2 && i < 5) ? 0.0f : 0.3f);
}

namespace
{
// Builds fresh instances on each call, so one test cannot pass changed settings to another. Gain
// and Fade get settings that alter the audio, and Normalize appears twice because its peak and
// loudness modes work differently. An effect added here is covered by both tests that loop over
// the list.
std::vector<std::unique_ptr<Effect>> allLevelEffects()
{
    std::vector<std::unique_ptr<Effect>> effects;
    auto gain = std::make_unique<Gain>();
    gain->gainDb = -4.5f;
    effects.push_back (std::move (gain));
    auto fade = std::make_unique<Fade> (1);
    fade->curve = 1;
    effects.push_back (std::move (fade));
    effects.push_back (std::make_unique<Normalize>());
    auto loudness = std::make_unique<Normalize>();
    loudness->mode = 1;
    effects.push_back (std::move (loudness));
    effects.push_back (std::make_unique<Silence>());
    effects.push_back (std::make_unique<Reverse>());
    return effects;
}
}

TEST (LevelEffects, StatelessAcrossClonesAndThreads)
{
    const auto input = testsignals::noise (2, 48000, 0.4f, 7);
    for (auto& effect : allLevelEffects())
    {
        auto first = input;
        effect->apply (first, Range (100, 40000), 48000.0);

        auto onThread = input;
        auto copy = effect->cloneForRender();
        // Joining at once keeps the captured references valid and means the copy and the original
        // do not render at the same time. What is compared is the result on another thread, not
        // behaviour under contention.
        std::thread ([&] { copy->apply (onThread, Range (100, 40000), 48000.0); }).join();

        // A second render on the original would differ if the first had left state in it.
        auto second = input;
        effect->apply (second, Range (100, 40000), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (first, onThread)) << effect->getName();
        EXPECT_TRUE (testsignals::bitIdentical (first, second)) << effect->getName();
        EXPECT_EQ (copy->getName(), effect->getName());
    }
}

TEST (LevelEffects, EmptyRangeNoChannelsAndUnknownIdsChangeNothing)
{
    const auto input = testsignals::noise (2, 64, 0.4f);
    for (auto& effect : allLevelEffects())
    {
        auto buffer = input;
        effect->apply (buffer, Range (10, 10), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input)) << effect->getName();

        // Nothing can be compared in a buffer without channels; the call just has to return
        // normally.
        juce::AudioBuffer<float> noChannels (0, 0);
        effect->apply (noChannels, Range (0, 0), 48000.0);

        const auto before = effect->getParameters();
        effect->setParameter ("no_such_parameter", 3.0f);
        const auto after = effect->getParameters();
        ASSERT_EQ (before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (before[i].value, after[i].value);
    }
}

// Settings are stored as given, even when they lie outside the advertised range, so reading them
// back returns what was set.
TEST (LevelEffects, ParametersListDefaultsAndStoreOutOfRangeValues)
{
    Normalize normalize;
    const auto params = normalize.getParameters();
    ASSERT_EQ (params.size(), 4u);
    EXPECT_EQ (params[1].id, "peak_db");
    EXPECT_EQ (params[2].value, -14.0f);
    EXPECT_EQ (params[3].unit, "dBTP");
    normalize.setParameter ("target_lufs", 5.0f);
    EXPECT_EQ (normalize.targetLufs, 5.0f);

    Gain gain;
    gain.setParameter ("db", 90.0f);
    EXPECT_EQ (gain.getParameters()[0].value, 90.0f);

    EXPECT_TRUE (Silence().getParameters().empty());
    EXPECT_TRUE (Reverse().getParameters().empty());
}

TEST (LevelEffects, ClearedBufferStaysCleared)
{
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    Gain gain;
    gain.gainDb = 6.0f;
    gain.apply (buffer, Range (0, 32), 48000.0);
    Silence().apply (buffer, Range (0, 32), 48000.0);
    Reverse().apply (buffer, Range (0, 32), 48000.0);
    Normalize().apply (buffer, Range (0, 32), 48000.0);
    // JUCE drops this flag when a caller asks for a write pointer, even if zeros are then written.
    // Later buffer operations use the flag to skip work, so the effects must leave a cleared
    // buffer flagged.
    EXPECT_TRUE (buffer.hasBeenCleared());
}
