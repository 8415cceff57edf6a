/*
 * Checks the Reverb effect by applying it to synthetic buffers over a half-open sample range. The
 * cases cover channel counts, both ends of the range, a dry-only mix, agreement with
 * juce::dsp::Reverb run over the range in one call, and settings and sample rates far outside
 * normal use. Where the expected output is a known signal the comparison is exact; the extreme
 * cases only require the result to stay finite or bounded.
 */
#include "effects/Reverb.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

using Range = juce::Range<juce::int64>;

namespace
{
constexpr double rate = 48000.0;
using testsignals::allFinite;
}

TEST (Reverb, MoreThanTwoChannelsAreLeftUnchanged)
{
    const auto input = testsignals::noise (3, 4800, 0.5f);
    auto buffer = input;
    Reverb().apply (buffer, Range (0, 4800), rate);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));
}

TEST (Reverb, ReverberatesInsideTheRangeAndStopsAtItsEnd)
{
    for (int channels : { 1, 2 })
    {
        auto buffer = testsignals::constant (channels, 24000, 0.0f);
        for (int c = 0; c < channels; ++c)
            for (int i = 1000; i < 1100; ++i)
                buffer.setSample (c, i, 0.8f); // a burst, then loud material past the range end
        for (int c = 0; c < channels; ++c)
            for (int i = 20000; i < 24000; ++i)
                buffer.setSample (c, i, 0.9f);
        const auto input = buffer;

        // Silence ahead of the burst and loud input across the range end test both limits:
        // processing may touch only samples 500 to 20499, so sample 20500 must still hold exactly
        // 0.9, with no tail added.
        Reverb().apply (buffer, Range (500, 20500), rate);
        EXPECT_GT (buffer.getRMSLevel (0, 5000, 5000), 1.0e-4f) << channels << ": no tail after the burst";
        EXPECT_EQ (buffer.getMagnitude (0, 500, 500), 0.0f) << "nothing before the burst";
        for (int c = 0; c < channels; ++c)
            for (int i : { 0, 499, 20500, 23999 })
                EXPECT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << channels << " " << i;
    }
}

TEST (Reverb, DryOnlySettingsPassTheInputThrough)
{
    // Wet 0 and dry 0.5 give unity dry gain in JUCE's reverb.
    const auto input = testsignals::noise (2, 9600, 0.5f);
    auto buffer = input;
    Reverb reverb;
    reverb.wetLevel = 0.0f;
    reverb.dryLevel = 0.5f;
    reverb.apply (buffer, Range (0, 9600), rate);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));
}

TEST (Reverb, BlockwiseRenderMatchesOneBlock)
{
    const auto input = testsignals::noise (2, 30000, 0.5f, 17);
    const Range range (77, 29000);
    Reverb reverb;
    reverb.roomSize = 0.8f;
    reverb.width = 0.4f;

    auto blockwise = input;
    reverb.apply (blockwise, range, rate);

    auto reference = input;
    juce::dsp::Reverb whole;
    // The order is room size, damping, wet, dry, width, freeze. Only room size and width are set
    // on the effect above, so the other values must equal its defaults. Setting them before
    // prepare lets the smoothed gains start at their targets instead of ramping.
    whole.setParameters ({ 0.8f, 0.5f, 0.33f, 0.4f, 0.4f, 0.0f });
    whole.prepare ({ rate, (juce::uint32) range.getLength(), 2 });
    juce::dsp::AudioBlock<float> block (reference);
    auto sub = block.getSubBlock ((size_t) range.getStart(), (size_t) range.getLength());
    whole.process (juce::dsp::ProcessContextReplacing<float> (sub));

    EXPECT_TRUE (testsignals::bitIdentical (blockwise, reference));
}

TEST (Reverb, OutOfRangeSettingsAndRatesStayFinite)
{
    // Room sizes past 1 would feed back above unity and grow without bound over a long range.
    Reverb reverb;
    reverb.roomSize = 3.0f;
    reverb.damping = -2.0f;
    reverb.wetLevel = 50.0f;
    reverb.width = 7.0f;
    auto long_ = testsignals::noise (2, 48000 * 5, 0.9f);
    reverb.apply (long_, Range (0, long_.getNumSamples()), rate);
    EXPECT_TRUE (allFinite (long_));
    // Growing feedback can stay finite for a long time, so the five-second output must also keep
    // below a fixed bound.
    EXPECT_LT (long_.getMagnitude (0, long_.getNumSamples()), 100.0f);

    for (double oddRate : { 1.0, 100.0, 8000.0, 384000.0, 1.0e7 })
    {
        auto buffer = testsignals::noise (2, 4800, 0.5f);
        Reverb().apply (buffer, Range (0, 4800), oddRate);
        EXPECT_TRUE (allFinite (buffer)) << oddRate;
    }
}
