#include "effects/Compressor.h"
#include "effects/EffectHelpers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ (compressor.getParameters()[1].value, 0.5f);

    auto unity = input;
    compressor.apply (unity, Range (0, 9600), rate);
    EXPECT_TRUE (testsignals::bitIdentical (unity, input));

    compressor.setParameter ("makeup_db", 6.0f);
    auto louder = input;
    compressor.apply (louder, Range (0, 9600), rate);
    for (int i = 0; i < 9600; i += 97)
        EXPECT_FLOAT_EQ (louder.getSample (1, i), input.getSample (1, i) * effecthelpers::dbToGain (6.0f));

    compressor.makeupDb = -100.0f;
    auto silenced = input;
    compressor.apply (silenced, Range (100, 9000), rate);
    EXPECT_EQ (rangePeak (silenced, Range (100, 9000)), 0.0f);
    EXPECT_EQ (silenced.getSample (0, 99), input.getSample (0, 99));
}

TEST (Compressor, CompressesAboveThresholdAndLeavesQuieterMaterialAlone)
{
    const auto loud = testsignals::sine (1, 48000, rate, 440.0, 1.0f);
    auto compressed = loud;
    Compressor().apply (compressed, Range (0, 48000), rate);
    // Default -18 dBFS at 4:1: a full-scale tone comes down by well over 6 dB.
    EXPECT_LT (tailRms (compressed, 0), tailRms (loud, 0) * 0.5f);
    EXPECT_GT (tailRms (compressed, 0), tailRms (loud, 0) * 0.05f);

    const auto quiet = testsignals::sine (1, 48000, rate, 440.0, 0.01f); // -40 dBFS
    auto untouched = quiet;
    Compressor().apply (untouched, Range (0, 48000), rate);
    EXPECT_TRUE (testsignals::bitIdentical (untouched, quiet));
}
