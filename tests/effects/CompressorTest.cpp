/*
 * Pins the compressor's output to two independent references: JUCE's own processor, and a plain
 * per-sample loop written out here. Each test copies one input, runs the reference on one copy and
 * Compressor::apply on the other, then compares them sample by sample. Simpler tests cover a ratio
 * of 1, make-up gain, range limits and quiet material, where the expected result needs no
 * reference. The last test extends the match to infinite and NaN samples.
 */
#include "effects/Compressor.h"
#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Range = juce::Range<juce::int64>;
using testsignals::rangePeak;
using testsignals::tailRms;
constexpr double rate = 48000.0;
}

TEST (Compressor, RatioBelowOneActsAsOneAndMakeupIsTheOnlyChange)
{
    const auto input = testsignals::noise (2, 9600, 0.9f);
    Compressor compressor;
    compressor.setParameter ("ratio", 0.5f);
    // The parameter reads back as it was set; the limit of 1 takes effect in the processing, not
    // in the stored value.
    EXPECT_EQ (compressor.getParameters()[1].value, 0.5f);

    // At ratio 1 the gain exponent 1 / ratio - 1 is 0, so the gain is 1 at any level and the
    // samples must keep their exact bits.
    auto unity = input;
    compressor.apply (unity, Range (0, 9600), rate);
    EXPECT_TRUE (testsignals::bitIdentical (unity, input));

    compressor.setParameter ("makeup_db", 6.0f);
    auto louder = input;
    compressor.apply (louder, Range (0, 9600), rate);
    for (int i = 0; i < 9600; i += 97)
        EXPECT_FLOAT_EQ (louder.getSample (1, i), input.getSample (1, i) * effecthelpers::dbToGain (6.0f));

    // A make-up of -100 dB counts as a gain of exactly 0, not 0.00001, hence the comparison with
    // 0.
    compressor.makeupDb = -100.0f;
    auto silenced = input;
    compressor.apply (silenced, Range (100, 9000), rate);
    EXPECT_EQ (rangePeak (silenced, Range (100, 9000)), 0.0f);
    // The range starts at 100, so sample 99 is the nearest one that must survive.
    EXPECT_EQ (silenced.getSample (0, 99), input.getSample (0, 99));
}

TEST (Compressor, CompressesAboveThresholdAndLeavesQuieterMaterialAlone)
{
    const auto loud = testsignals::sine (1, 48000, rate, 440.0, 1.0f);
    auto compressed = loud;
    Compressor().apply (compressed, Range (0, 48000), rate);
    // Default -18 dBFS at 4:1: a full-scale tone comes down by well over 6 dB.
    EXPECT_LT (tailRms (compressed, 0), tailRms (loud, 0) * 0.5f);
    // A steady level at full scale would be lowered by 18 * (1 - 1/4) = 13.5 dB, a factor of about
    // 0.21. The bounds of 0.05 and 0.5 leave room for the follower settling below the sine's peak.
    EXPECT_GT (tailRms (compressed, 0), tailRms (loud, 0) * 0.05f);

    const auto quiet = testsignals::sine (1, 48000, rate, 440.0, 0.01f); // -40 dBFS
    auto untouched = quiet;
    Compressor().apply (untouched, Range (0, 48000), rate);
    // Below the threshold the samples must be left as they are, not multiplied by a gain close to
    // 1, so the check is on bits.
    EXPECT_TRUE (testsignals::bitIdentical (untouched, quiet));
}

TEST (Compressor, MatchesJucesCompressorToAMillionth)
{
    // JUCE's processor sample by sample, then the make-up gain over the range.
    const auto reference = [] (const Compressor& settings, juce::AudioBuffer<float>& buffer, Range range)
    {
        juce::dsp::Compressor<float> processor;
        dynamicsprocessing::run (processor, buffer, range, rate, settings.thresholdDb, settings.ratio, settings.attackMs,
                                 settings.releaseMs);
        if (settings.makeupDb != 0.0f)
            effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (settings.makeupDb));
    };

    struct Case
    {
        float thresholdDb, ratio, attackMs, releaseMs, makeupDb;
        int channels;
        float amplitude;
    };
    const std::vector<Case> cases {
        { -18.0f, 4.0f, 10.0f, 100.0f, 0.0f, 2, 0.9f },
        { -40.0f, 20.0f, 0.1f, 5.0f, 24.0f, 1, 1.0f },
        { -60.0f, 1.5f, 200.0f, 1000.0f, 3.0f, 3, 4.0f },   // hot input, an odd channel left over
        { -150.0f, 1.0e30f, 0.0f, 0.0005f, 0.0f, 2, 0.5f }, // lowest threshold, instant follower
        { 0.0f, 1.0f, 1.0f, 50.0f, 6.0f, 2, 2.0f },         // ratio 1: only the make-up gain
        { 200.0f, 3.0f, 1.0f, 50.0f, 0.0f, 2, 1.0f },       // threshold above anything
    };
    for (const auto& c : cases)
    {
        Compressor compressor;
        compressor.thresholdDb = c.thresholdDb;
        compressor.ratio = c.ratio;
        compressor.attackMs = c.attackMs;
        compressor.releaseMs = c.releaseMs;
        compressor.makeupDb = c.makeupDb;

        auto input = testsignals::noise (c.channels, 20000, c.amplitude, 11);
        input.applyGainRamp (0, 20000, 0.01f, 1.0f); // crosses the threshold on the way up
        // Starts and ends off any round block size. The comparison below covers all 20000 samples,
        // so writes outside the range show up too.
        const Range range (37, 19990);
        auto expected = input;
        reference (compressor, expected, range);
        auto actual = input;
        compressor.apply (actual, range, rate);

        int mismatches = 0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 20000 && mismatches < 5; ++i)
            {
                const float want = expected.getSample (ch, i), got = actual.getSample (ch, i);
                // The tolerance is absolute up to a magnitude of 1 and relative above it, for the
                // cases that go beyond full scale. Written as a negated <=, the test also counts a
                // NaN as a mismatch, which a plain > would let through.
                if (! (std::abs (got - want) <= 1.0e-6f * std::max (1.0f, std::abs (want))))
                {
                    ADD_FAILURE() << "threshold " << c.thresholdDb << " ratio " << c.ratio << " channel " << ch << " sample " << i
                                  << ": " << got << " instead of " << want << (++mismatches == 5 ? " (stopping)" : "");
                }
            }
    }
}

// The arithmetic as it stood before quiet samples skipped the power: the follower, then the
// power of every sample at or above the threshold in double precision.
juce::AudioBuffer<float> compressedOneSampleAtATime (juce::AudioBuffer<float> audio)
{
    // Smoothing coefficients are exp (-2 pi * 1000 / (rate * ms)). At 48 kHz, 10 ms gives about
    // 0.9870 and 100 ms about 0.9987.
    const double expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
    const auto attack = (float) std::exp (expFactor / 10.0), release = (float) std::exp (expFactor / 100.0);
    const float threshold = juce::Decibels::decibelsToGain (-18.0f, -200.0f);
    // For 4:1 the exponent is -0.75. A level 16 times the threshold gets a gain of 16^-0.75 = 1/8
    // and comes out at twice the threshold, the fourth root of 16.
    const float thresholdInverse = 1.0f / threshold, exponent = 1.0f / 4.0f - 1.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        float level = 0.0f;
        auto* samples = audio.getWritePointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float rectified = std::abs (samples[i]);
            // Rising input uses the attack coefficient, falling input the slower release. From
            // level 0, a first sample of 1.0 lifts the level to just 0.013, so the start of a loud
            // signal passes unchanged.
            level = rectified + (rectified > level ? attack : release) * (level - rectified);
            if (level >= threshold)
                samples[i] *= (float) std::pow ((double) (level * thresholdInverse), (double) exponent);
        }
    }
    return audio;
}

TEST (Compressor, QuietAndLoudSignalsComeOutAsBefore)
{
    // Pink noise at an ordinary level crosses the threshold back and forth; loud white noise
    // stays above it.
    const int length = (int) rate * 4 + 77;
    for (const auto& input : { testsignals::pinkNoise (2, length, -25.0f, 5), testsignals::noise (2, length, 0.5f, 6) })
    {
        const auto expected = compressedOneSampleAtATime (input);
        auto actual = input;
        Compressor().apply (actual, Range (0, length), rate);
        int untouched = 0;
        float largestDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
            {
                largestDifference = std::max (largestDifference, std::abs (actual.getSample (c, i) - expected.getSample (c, i)));
                untouched += actual.getSample (c, i) == input.getSample (c, i) ? 1 : 0;
            }
        EXPECT_LE (largestDifference, 1.0e-6f);
        // Both branches must have run. Even the loud noise has untouched samples, because the
        // follower starts at 0 and needs time to reach the threshold.
        EXPECT_GT (untouched, 0);
        EXPECT_LT (untouched, 2 * length);
    }
}

TEST (Compressor, NonFiniteInputFollowsJucesCompressor)
{
    auto input = testsignals::noise (2, 4100, 0.8f, 3);
    // Each odd value sits in its own channel, so its effect on the follower can be told from the
    // other's.
    input.setSample (0, 1000, std::numeric_limits<float>::infinity());
    input.setSample (1, 2000, std::numeric_limits<float>::quiet_NaN());
    auto expected = input;
    juce::dsp::Compressor<float> processor;
    Compressor compressor;
    dynamicsprocessing::run (processor, expected, Range (0, 4100), rate, compressor.thresholdDb, compressor.ratio,
                             compressor.attackMs, compressor.releaseMs);
    auto actual = input;
    compressor.apply (actual, Range (0, 4100), rate);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4100; ++i)
        {
            const float want = expected.getSample (c, i), got = actual.getSample (c, i);
            // NaN and infinity are matched by kind first, since a difference taken with them is
            // not a usable number. ASSERT stops at the first mismatch, because the follower could
            // carry it into the samples after it.
            ASSERT_EQ (std::isnan (got), std::isnan (want)) << c << " " << i;
            ASSERT_EQ (std::isinf (got), std::isinf (want)) << c << " " << i;
            if (std::isfinite (want))
            {
                ASSERT_NEAR (got, want, 1.0e-6f) << c << " " << i;
            }
        }
}
