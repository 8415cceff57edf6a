/*
 * Checks tremolo, auto-pan and ring modulation against gains worked out by hand, and chorus,
 * flanger and phaser by comparing one render with another. The hand-worked tests feed in a
 * constant signal, so the output traces the modulation curve directly. Effects go through a helper
 * that renders a copy of the input, which lets one input serve many renders. Several tests render
 * the same effect object repeatedly, so they also rely on every render starting again from the
 * same phase.
 */
#include "effects/AutoPan.h"
#include "effects/Chorus.h"
#include "effects/Flanger.h"
#include "effects/ModulationProcessors.h"
#include "effects/Phaser.h"
#include "effects/RingModulator.h"
#include "effects/Tremolo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using Range = juce::Range<juce::int64>;
constexpr double rate = 48000.0;
// 48000 / 100 = 480, so the quarter, half and three-quarter points fall on whole samples 120, 240
// and 360. This only fits effects whose rateHz is set to 100.
constexpr int cycle = 480; // samples per cycle at 100 Hz

juce::AudioBuffer<float> rendered (Effect& effect, const juce::AudioBuffer<float>& input)
{
    auto buffer = input;
    effect.apply (buffer, Range (0, buffer.getNumSamples()), rate);
    return buffer;
}
}

TEST (Tremolo, WaveformsStartWhereTheyShouldAndSquareSilencesSecondHalfCycles)
{
    // With every input sample at 1, each output sample is the tremolo gain itself.
    const auto ones = testsignals::constant (2, 3 * cycle, 1.0f);
    Tremolo tremolo;
    tremolo.rateHz = 100.0f;
    tremolo.depth = 0.6f;
    EXPECT_FLOAT_EQ (rendered (tremolo, ones).getSample (0, 0), 0.7f); // 1 - depth / 2
    // The expected gain is 1 - depth * (1 - wave) / 2. At the sine's peak that is 1, and at its
    // trough, three quarters in, 1 - 0.6 = 0.4.
    EXPECT_FLOAT_EQ (rendered (tremolo, ones).getSample (1, cycle / 4), 1.0f);
    EXPECT_NEAR (rendered (tremolo, ones).getSample (1, 3 * cycle / 4), 0.4f, 1e-6f);

    tremolo.waveform = 1;
    const auto triangle = rendered (tremolo, ones);
    EXPECT_FLOAT_EQ (triangle.getSample (0, 0), 0.4f); // 1 - depth
    // The triangle begins at its lowest point and peaks half a cycle in, so a quarter cycle is
    // midway: (0.4 + 1) / 2 = 0.7.
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 2), 1.0f);
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 4), 0.7f);

    tremolo.depth = 1.0f;
    tremolo.waveform = 2;
    const auto square = rendered (tremolo, ones);
    tremolo.waveform = 5; // out of range: still square
    EXPECT_TRUE (testsignals::bitIdentical (rendered (tremolo, ones), square));
    for (int i = 1; i < 3 * cycle; ++i)
    {
        if (i % (cycle / 2) == 0)
            continue; // sin is within rounding of 0 at the half-cycle boundaries
        // Sample 241 gives 241 / 240 = 1, which is odd, so it is silent; sample 481 gives 2 and
        // passes at full level.
        const bool secondHalf = (i / (cycle / 2)) % 2 == 1;
        EXPECT_EQ (square.getSample (0, i), secondHalf ? 0.0f : 1.0f) << i;
        EXPECT_EQ (square.getSample (1, i), square.getSample (0, i));
    }
}

TEST (Modulation, ZeroDepthOrMixLeavesAudioBitIdentical)
{
    const auto input = testsignals::noise (2, 4000, 0.8f);
    Tremolo tremolo;
    tremolo.depth = 0.0f;
    AutoPan autoPan;
    autoPan.depth = 0.0f;
    RingModulator ring;
    ring.mix = 0.0f;
    // The list type is spelled out because the three pointers have different types, from which no
    // common element type can be deduced.
    for (Effect* effect : std::initializer_list<Effect*> { &tremolo, &autoPan, &ring })
        EXPECT_TRUE (testsignals::bitIdentical (rendered (*effect, input), input)) << effect->getName();
}

TEST (AutoPan, SwingsBetweenSidesOnlyForStereo)
{
    const auto ones = testsignals::constant (2, 2 * cycle, 1.0f);
    AutoPan autoPan;
    autoPan.rateHz = 100.0f;
    const auto sine = rendered (autoPan, ones);
    // At the centre both sides keep full level: panning only ever lowers one side and never boosts
    // the other, hence the exact comparisons with 1.
    EXPECT_EQ (sine.getSample (0, 0), 1.0f);
    EXPECT_EQ (sine.getSample (1, 0), 1.0f);
    EXPECT_NEAR (sine.getSample (0, cycle / 4), 0.0f, 1e-6f); // positive swing silences the left
    EXPECT_EQ (sine.getSample (1, cycle / 4), 1.0f);
    EXPECT_EQ (sine.getSample (0, 3 * cycle / 4), 1.0f);
    EXPECT_NEAR (sine.getSample (1, 3 * cycle / 4), 0.0f, 1e-6f);

    autoPan.depth = 0.5f;
    autoPan.waveform = 1;
    const auto triangle = rendered (autoPan, ones);
    EXPECT_EQ (triangle.getSample (0, 0), 1.0f); // triangle starts at -1: right side lowered
    EXPECT_FLOAT_EQ (triangle.getSample (1, 0), 0.5f);
    // Half a cycle in, the triangle has reached +1 and the left side is the lowered one: 1 - 0.5 =
    // 0.5.
    EXPECT_FLOAT_EQ (triangle.getSample (0, cycle / 2), 0.5f);
    EXPECT_EQ (triangle.getSample (1, cycle / 2), 1.0f);
    autoPan.waveform = 2; // out of range: still triangle
    EXPECT_TRUE (testsignals::bitIdentical (rendered (autoPan, ones), triangle));

    // The effect still has depth 0.5 here, so mono and six-channel audio come back unchanged
    // because of their channel count, not because of the setting.
    for (int channels : { 1, 6 })
    {
        const auto input = testsignals::noise (channels, 2000, 0.7f);
        EXPECT_TRUE (testsignals::bitIdentical (rendered (autoPan, input), input)) << channels;
    }
}

TEST (RingModulator, ConstantBecomesCarrierSineFromPhaseZero)
{
    const auto constant = testsignals::constant (2, 1000, 0.5f);
    RingModulator ring; // 200 Hz, mix 1
    const auto output = rendered (ring, constant);
    EXPECT_EQ (output.getSample (0, 0), 0.0f);
    for (int i = 0; i < 1000; ++i)
    {
        // The phase is worked out from the sample index in double precision, so the reference
        // gathers no rounding error over the 1000 samples.
        const auto expected = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * i / rate);
        EXPECT_NEAR (output.getSample (0, i), expected, 1e-6) << i;
        EXPECT_EQ (output.getSample (1, i), output.getSample (0, i));
    }

    ring.mix = 0.25f;
    const auto blended = rendered (ring, constant);
    // One carrier cycle lasts 48000 / 200 = 240 samples, so sample 60 is a quarter cycle in, where
    // the sine is 1. Dry 0.375 plus wet 0.125 gives 0.5.
    EXPECT_NEAR (blended.getSample (0, 60), 0.5f * 0.75f + 0.5f * 0.25f * 1.0f, 1e-6f); // carrier peak
}

TEST (ModulationProcessors, BoundedBlocksGiveTheSameOutputAsOneBlock)
{
    const auto input = testsignals::noise (2, 30000, 0.6f, 5);
    const Range range (1000, 29000);
    // Used as the block size, the full length of 28000 samples makes the reference a single block.
    const auto wholeRange = (int) range.getLength();
    const modulationprocessors::Settings chorusSettings { 3.0f, 0.8f, 12.0f, 0.7f, 0.6f };
    const modulationprocessors::Settings phaserSettings { 3.0f, 0.8f, 800.0f, -0.7f, 0.6f };

    auto chorusOneBlock = input;
    modulationprocessors::renderChorus (chorusOneBlock, range, rate, chorusSettings, wholeRange);
    auto phaserOneBlock = input;
    modulationprocessors::renderPhaser (phaserOneBlock, range, rate, phaserSettings, wholeRange);
    // Both references must differ from the input, or the equality checks in the loop could pass
    // with no processing at all.
    EXPECT_FALSE (testsignals::bitIdentical (chorusOneBlock, input));
    EXPECT_FALSE (testsignals::bitIdentical (phaserOneBlock, input));

    // State carried over a block boundary has to continue exactly: at 37 samples the range splits
    // into 756 full blocks and one of 28.
    for (int blockSize : { 37, 512, boundedblocks::defaultBlockSize })
    {
        auto chorus = input;
        modulationprocessors::renderChorus (chorus, range, rate, chorusSettings, blockSize);
        EXPECT_TRUE (testsignals::bitIdentical (chorus, chorusOneBlock)) << blockSize;
        auto phaser = input;
        modulationprocessors::renderPhaser (phaser, range, rate, phaserSettings, blockSize);
        EXPECT_TRUE (testsignals::bitIdentical (phaser, phaserOneBlock)) << blockSize;
    }
}

TEST (ModulationProcessors, OutOfRangeFeedbackAndRateRenderAtTheirSafeLimits)
{
    const auto input = testsignals::noise (2, 20000, 0.6f, 9);

    auto runaway = std::make_unique<Chorus>();
    runaway->feedback = 3.0f;
    runaway->rateHz = 1e30f;
    auto limited = std::make_unique<Chorus>();
    limited->feedback = 0.95f;
    limited->rateHz = 99.0f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (*runaway, input), rendered (*limited, input)));
    // The render uses the limited feedback while the effect's own setting stays at 3.
    EXPECT_EQ (runaway->feedback, 3.0f);

    Flanger flangerRunaway, flangerLimited;
    flangerRunaway.feedback = -3.0f;
    flangerLimited.feedback = -0.95f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (flangerRunaway, input), rendered (flangerLimited, input)));

    Phaser phaserRunaway, phaserLimited;
    phaserRunaway.feedback = 3.0f;
    phaserLimited.feedback = 0.95f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (phaserRunaway, input), rendered (phaserLimited, input)));

    // Even at the limit the output stays within a sane level.
    EXPECT_LT (rendered (*runaway, input).getMagnitude (0, 20000), 30.0f);
    // The bound leaves wide room above the 0.6 noise level, since strong feedback may build up; it
    // is there to catch runaway growth.
    EXPECT_LT (rendered (phaserRunaway, input).getMagnitude (0, 20000), 30.0f);
}
