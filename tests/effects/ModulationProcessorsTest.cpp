/*
 * Compares chorus, flanger and phaser renders with each other rather than with stored audio. The
 * chorus and phaser must give bit-identical output whatever block size they are handed, and
 * settings beyond a limit must render exactly like settings at it. Each render leaves the noise
 * input as it was, so both sides of a comparison start from the same samples.
 */
#include "effects/ModulationProcessors.h"
#include "effects/Chorus.h"
#include "effects/Flanger.h"
#include "effects/Phaser.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
using Range = juce::Range<juce::int64>;
using testsignals::rendered;
constexpr double rate = 48000.0;
}

TEST (ModulationProcessors, BoundedBlocksGiveTheSameOutputAsOneBlock)
{
    const auto input = testsignals::noise (2, 30000, 0.6f, 5);
    const Range range (1000, 29000);
    // The range covers 28000 samples, so a block of this size holds all of it and the reference
    // renders need no split.
    const auto wholeRange = (int) range.getLength();
    const modulationprocessors::Settings chorusSettings { 3.0f, 0.8f, 12.0f, 0.7f, 0.6f };
    const modulationprocessors::Settings phaserSettings { 3.0f, 0.8f, 800.0f, -0.7f, 0.6f };

    auto chorusOneBlock = input;
    modulationprocessors::renderChorus (chorusOneBlock, range, rate, chorusSettings, wholeRange);
    auto phaserOneBlock = input;
    modulationprocessors::renderPhaser (phaserOneBlock, range, rate, phaserSettings, wholeRange);
    // Without these two checks, renderers that did nothing would pass the comparisons below.
    EXPECT_FALSE (testsignals::bitIdentical (chorusOneBlock, input));
    EXPECT_FALSE (testsignals::bitIdentical (phaserOneBlock, input));

    // Neither 37 nor 512 divides 28000 (28 and 352 samples are left over), so a shorter last block
    // is covered too.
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
    // Limiting must not write back: after a render the field still holds the value it was given.
    EXPECT_EQ (runaway->feedback, 3.0f);

    Flanger flangerRunaway, flangerLimited;
    // The negative side is held at -0.95, so the sign of the feedback survives the limit.
    flangerRunaway.feedback = -3.0f;
    flangerLimited.feedback = -0.95f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (flangerRunaway, input), rendered (flangerLimited, input)));

    Phaser phaserRunaway, phaserLimited;
    phaserRunaway.feedback = 3.0f;
    phaserLimited.feedback = 0.95f;
    EXPECT_TRUE (testsignals::bitIdentical (rendered (phaserRunaway, input), rendered (phaserLimited, input)));

    // Even at the limit the output stays within a sane level.
    EXPECT_LT (rendered (*runaway, input).getMagnitude (0, 20000), 30.0f);
    EXPECT_LT (rendered (phaserRunaway, input).getMagnitude (0, 20000), 30.0f);
}
