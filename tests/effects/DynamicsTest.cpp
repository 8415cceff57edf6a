/*
 * Checks the compressor and limiter against JUCE processors set up here, and the compressor, gate
 * and limiter against level arithmetic. The usual path is to build a test signal, copy it, render
 * the copy in place and compare it with the input or with a reference buffer. Comparisons are
 * exact wherever the effect must leave samples alone or repeat the same arithmetic, and use a
 * tolerance elsewhere. Several tests render less than the whole buffer, so that samples beside the
 * range can be compared with the input too.
 */
#include "effects/Compressor.h"
#include "effects/DynamicsProcessing.h"
#include "effects/EffectHelpers.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;

namespace
{
constexpr double rate = 48000.0;

// Takes the largest absolute sample over all channels, so it is 0 for a buffer without channels.
// Positions are narrowed to int, so the range has to lie inside the buffer.
float rangePeak (const juce::AudioBuffer<float>& buffer, Range range)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, (int) range.getStart(), (int) range.getLength()));
    return peak;
}

// Measures the second half only, which leaves out the time a follower needs to settle at the
// start. With an odd count the tail gets the extra sample: 5 samples give a half of 2 and a tail
// of 3.
float tailRms (const juce::AudioBuffer<float>& buffer, int channel)
{
    const int half = buffer.getNumSamples() / 2;
    return buffer.getRMSLevel (channel, half, buffer.getNumSamples() - half);
}

// Returns a mono buffer with its own samples, so rendering it does not alter the source.
juce::AudioBuffer<float> oneChannel (const juce::AudioBuffer<float>& buffer, int channel)
{
    juce::AudioBuffer<float> mono (1, buffer.getNumSamples());
    mono.copyFrom (0, 0, buffer, channel, 0, buffer.getNumSamples());
    return mono;
}
}

TEST (Compressor, RatioBelowOneActsAsOneAndMakeupIsTheOnlyChange)
{
    const auto input = testsignals::noise (2, 9600, 0.9f);
    Compressor compressor;
    compressor.setParameter ("ratio", 0.5f);
    // The parameter list must still report 0.5 as given; the limit to 1 may only show in the
    // render.
    EXPECT_EQ (compressor.getParameters()[1].value, 0.5f);

    auto unity = input;
    compressor.apply (unity, Range (0, 9600), rate);
    EXPECT_TRUE (testsignals::bitIdentical (unity, input));

    compressor.setParameter ("makeup_db", 6.0f);
    auto louder = input;
    compressor.apply (louder, Range (0, 9600), rate);
    // A step of 97 samples spreads 99 comparisons over the buffer.
    for (int i = 0; i < 9600; i += 97)
        EXPECT_FLOAT_EQ (louder.getSample (1, i), input.getSample (1, i) * effecthelpers::dbToGain (6.0f));

    // The plain formula gives a gain of 0.00001 at -100 dB, but the peak below must be exactly 0,
    // so this level has to count as silence.
    compressor.makeupDb = -100.0f;
    auto silenced = input;
    compressor.apply (silenced, Range (100, 9000), rate);
    EXPECT_EQ (rangePeak (silenced, Range (100, 9000)), 0.0f);
    // The range starts at 100, so 99 is the last sample that must keep its value.
    EXPECT_EQ (silenced.getSample (0, 99), input.getSample (0, 99));
}

TEST (Compressor, MatchesJucesCompressorToAMillionth)
{
    // JUCE's processor sample by sample, then the make-up gain over the range.
    const auto reference = [] (const Compressor& settings, juce::AudioBuffer<float>& buffer, Range range)
    {
        // A new processor for each call, so no envelope from one case reaches the next.
        juce::dsp::Compressor<float> processor;
        dynamicsprocessing::run (processor, buffer, range, rate, settings.thresholdDb, settings.ratio, settings.attackMs,
                                 settings.releaseMs);
        if (settings.makeupDb != 0.0f)
            effecthelpers::scaleRange (buffer, range, renderguards::gainFromDb (settings.makeupDb));
    };

    struct Case { float thresholdDb, ratio, attackMs, releaseMs, makeupDb; int channels; float amplitude; };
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
        // Odd bounds inside the buffer. The comparison below covers all 20000 samples, so those
        // before 37 and from 19990 on are compared as well.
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
                // Written as a negated <= so that a NaN, for which every comparison is false,
                // counts as a mismatch. The tolerance is absolute up to magnitude 1 and relative
                // above it: at a wanted value of 4 it is 0.000004.
                if (! (std::abs (got - want) <= 1.0e-6f * std::max (1.0f, std::abs (want))))
                {
                    // The count goes up inside the message. It is shared by the channels of a
                    // case, so after the fifth mismatch the remaining channels are passed over as
                    // well.
                    ADD_FAILURE() << "threshold " << c.thresholdDb << " ratio " << c.ratio << " channel " << ch << " sample " << i
                                  << ": " << got << " instead of " << want << (++mismatches == 5 ? " (stopping)" : "");
                }
            }
    }
}

TEST (Compressor, NonFiniteInputFollowsJucesCompressor)
{
    auto input = testsignals::noise (2, 4100, 0.8f, 3);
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
            // The kind of value is compared first, because NaN equals nothing, itself included.
            // The sign of an infinity is not compared.
            ASSERT_EQ (std::isnan (got), std::isnan (want)) << c << " " << i;
            ASSERT_EQ (std::isinf (got), std::isinf (want)) << c << " " << i;
            // The difference of two infinities is NaN, which would fail the tolerance even where
            // both sides agree.
            if (std::isfinite (want))
            {
                ASSERT_NEAR (got, want, 1.0e-6f) << c << " " << i;
            }
        }
}

TEST (Compressor, CompressesAboveThresholdAndLeavesQuieterMaterialAlone)
{
    const auto loud = testsignals::sine (1, 48000, rate, 440.0, 1.0f);
    auto compressed = loud;
    Compressor().apply (compressed, Range (0, 48000), rate);
    // Default -18 dBFS at 4:1: a full-scale tone comes down by well over 6 dB.
    EXPECT_LT (tailRms (compressed, 0), tailRms (loud, 0) * 0.5f);
    // A full-scale peak is 18 dB over the threshold; 4:1 leaves 4.5 dB of that, so the reduction
    // is at most 13.5 dB, a factor of about 0.21. The lower bound catches a render that mutes the
    // tone.
    EXPECT_GT (tailRms (compressed, 0), tailRms (loud, 0) * 0.05f);

    const auto quiet = testsignals::sine (1, 48000, rate, 440.0, 0.01f); // -40 dBFS
    auto untouched = quiet;
    Compressor().apply (untouched, Range (0, 48000), rate);
    // Below the threshold the gain has to be exactly 1, since even a rounding difference fails
    // here.
    EXPECT_TRUE (testsignals::bitIdentical (untouched, quiet));
}

TEST (Dynamics, ChannelsAreProcessedIndependently)
{
    // A loud left channel must not pull down the quiet right one.
    auto stereo = testsignals::sine (2, 24000, rate, 220.0, 0.05f);
    const auto loudLeft = testsignals::noise (1, 24000, 1.0f, 5);
    stereo.copyFrom (0, 0, loudLeft, 0, 0, 24000);

    Compressor compressor;
    compressor.thresholdDb = -30.0f;
    NoiseGate gate;
    gate.thresholdDb = -20.0f;
    for (Effect* effect : { (Effect*) &compressor, (Effect*) &gate })
    {
        auto both = stereo;
        effect->apply (both, Range (0, 24000), rate);
        auto rightAlone = oneChannel (stereo, 1);
        effect->apply (rightAlone, Range (0, 24000), rate);
        auto leftAlone = oneChannel (stereo, 0);
        effect->apply (leftAlone, Range (0, 24000), rate);
        // Exact equality also rules out rounding differences between processing a channel as part
        // of a pair and on its own.
        EXPECT_TRUE (testsignals::bitIdentical (oneChannel (both, 1), rightAlone)) << effect->getName();
        EXPECT_TRUE (testsignals::bitIdentical (oneChannel (both, 0), leftAlone)) << effect->getName();
    }
}

TEST (NoiseGate, AttenuatesBelowThresholdAndPassesLouderMaterial)
{
    const auto hiss = testsignals::noise (1, 48000, 0.002f); // far below -40 dBFS
    auto gated = hiss;
    NoiseGate().apply (gated, Range (0, 48000), rate);
    // The noise peaks at 0.002, about -54 dBFS and 14 dB under the default threshold. At the
    // default 10:1 those 14 dB grow to about 140, far beyond the 40 dB asked for here.
    EXPECT_LT (tailRms (gated, 0), tailRms (hiss, 0) * 0.01f);

    const auto tone = testsignals::sine (1, 48000, rate, 440.0, 0.5f);
    auto passed = tone;
    NoiseGate().apply (passed, Range (0, 48000), rate);
    // The tone peaks near -6 dBFS, well above the threshold. Only the tail is compared, so the
    // gate's opening does not count.
    EXPECT_NEAR (tailRms (passed, 0), tailRms (tone, 0), tailRms (tone, 0) * 0.01f);
}

TEST (Limiter, PeakLandsExactlyOnTheCeiling)
{
    struct Case { const char* what; juce::AudioBuffer<float> input; float ceilingDb; };
    std::vector<Case> cases;
    // The limiter also raises quiet material: this tone has to gain 19 dB to reach -1 dBFS.
    cases.push_back ({ "-20 dBFS tone is raised", testsignals::sine (2, 48000, rate, 1000.0, effecthelpers::dbToGain (-20.0f)), -1.0f });
    auto spike = testsignals::sine (2, 48000, rate, 100.0, 0.1f);
    // The spike is in channel 1 alone, so the peak must be searched in every channel, not just the
    // first.
    spike.setSample (1, 20000, 1.0f);
    cases.push_back ({ "full-scale spike", spike, -1.0f });
    cases.push_back ({ "loud noise to -6", testsignals::noise (2, 48000, 1.0f), -6.0f });
    for (auto& limiterCase : cases)
    {
        auto buffer = limiterCase.input;
        Limiter limiter;
        limiter.ceilingDb = limiterCase.ceilingDb;
        const Range range (1000, 47000);
        limiter.apply (buffer, range, rate);
        // Compared without tolerance: the largest sample must be the very float that dbToGain
        // returns.
        EXPECT_EQ (rangePeak (buffer, range), effecthelpers::dbToGain (limiterCase.ceilingDb)) << limiterCase.what;
        for (int c = 0; c < 2; ++c)
        {
            // The range is half open, so 999 and 47000 are its nearest neighbours on either side
            // and must stay as they were.
            EXPECT_EQ (buffer.getSample (c, 999), limiterCase.input.getSample (c, 999)) << limiterCase.what;
            EXPECT_EQ (buffer.getSample (c, 47000), limiterCase.input.getSample (c, 47000)) << limiterCase.what;
        }
    }

    Limiter silencing;
    silencing.ceilingDb = -100.0f;
    auto buffer = testsignals::noise (2, 4800, 0.5f);
    silencing.apply (buffer, Range (0, 4800), rate);
    EXPECT_EQ (rangePeak (buffer, Range (0, 4800)), 0.0f);
}

TEST (Limiter, BlockwiseRenderMatchesOneBlock)
{
    // The range is rendered in bounded blocks; the result must equal a single pass.
    const auto input = testsignals::noise (2, 30000, 1.0f, 9);
    const Range range (123, 29000);

    auto blockwise = input;
    Limiter limiter;
    limiter.releaseMs = 50.0f;
    limiter.apply (blockwise, range, rate);

    auto reference = input;
    juce::dsp::Limiter<float> whole;
    // Has to equal the default ceiling of the Limiter above, which sets only its release.
    whole.setThreshold (-1.0f);
    whole.setRelease (50.0f);
    // Prepared for the full range length, so a single process call can take it all.
    whole.prepare ({ rate, (juce::uint32) range.getLength(), 2 });
    juce::dsp::AudioBlock<float> block (reference);
    // The sub-block refers to the samples of reference, so processing it writes straight into that
    // buffer.
    auto sub = block.getSubBlock ((size_t) range.getStart(), (size_t) range.getLength());
    whole.process (juce::dsp::ProcessContextReplacing<float> (sub));
    // Taken after limiting, from the peak of both channels. The factor stays in double and each
    // product is rounded to float once; rounding the factor first could change the last bit and
    // break the exact comparison.
    const double factor = (double) effecthelpers::dbToGain (-1.0f) / (double) rangePeak (reference, range);
    for (int c = 0; c < 2; ++c)
        for (auto i = range.getStart(); i < range.getEnd(); ++i)
            reference.setSample (c, (int) i, (float) (reference.getSample (c, (int) i) * factor));

    EXPECT_TRUE (testsignals::bitIdentical (blockwise, reference));
}
