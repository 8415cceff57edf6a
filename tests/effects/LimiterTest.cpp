/*
 * Checks that the limiter brings the peak of its range exactly to the ceiling and that its output
 * does not depend on how the range is split into blocks. The first test covers quiet, spiky and
 * loud input and looks at the samples next to the range. The second rebuilds the expected result
 * from JUCE's own limiter, run in one pass and then scaled.
 */
#include "effects/Limiter.h"
#include "effects/EffectHelpers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace
{
using Range = juce::Range<juce::int64>;
using testsignals::rangePeak;
constexpr double rate = 48000.0;
}

TEST (Limiter, PeakLandsExactlyOnTheCeiling)
{
    struct Case
    {
        const char* what;
        juce::AudioBuffer<float> input;
        float ceilingDb;
    };
    std::vector<Case> cases;
    cases.push_back ({ "-20 dBFS tone is raised", testsignals::sine (2, 48000, rate, 1000.0, effecthelpers::dbToGain (-20.0f)), -1.0f });
    // The spike is in one channel of an otherwise quiet tone, so the peak must be found across
    // both channels.
    auto spike = testsignals::sine (2, 48000, rate, 100.0, 0.1f);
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
        // Exact equality holds for quiet input too: the -20 dBFS tone is raised to -1 dB, not just
        // left under the ceiling.
        EXPECT_EQ (rangePeak (buffer, range), effecthelpers::dbToGain (limiterCase.ceilingDb)) << limiterCase.what;
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (buffer.getSample (c, 999), limiterCase.input.getSample (c, 999)) << limiterCase.what;
            EXPECT_EQ (buffer.getSample (c, 47000), limiterCase.input.getSample (c, 47000)) << limiterCase.what;
        }
    }

    Limiter silencing;
    // At -100 dB the ceiling's gain is exactly 0, so the range must become silent.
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
    // Matches the ceiling that the Limiter above has by default; the two must stay equal.
    whole.setThreshold (-1.0f);
    whole.setRelease (50.0f);
    whole.prepare ({ rate, (juce::uint32) range.getLength(), 2 });
    juce::dsp::AudioBlock<float> block (reference);
    // The sub-block refers to the memory of reference, so processing it changes that buffer in
    // place.
    auto sub = block.getSubBlock ((size_t) range.getStart(), (size_t) range.getLength());
    whole.process (juce::dsp::ProcessContextReplacing<float> (sub));
    // The factor stays in double and each product is rounded to float once. Rounding earlier could
    // change the last bit and fail the comparison.
    const double factor = (double) effecthelpers::dbToGain (-1.0f) / (double) rangePeak (reference, range);
    for (int c = 0; c < 2; ++c)
        for (auto i = range.getStart(); i < range.getEnd(); ++i)
            reference.setSample (c, (int) i, (float) (reference.getSample (c, (int) i) * factor));

    EXPECT_TRUE (testsignals::bitIdentical (blockwise, reference));
}
