// What every dynamics, EQ and reverb effect promises whatever its settings: the parameter
// tables, statelessness across clones and threads, untouched samples outside the range, and
// finite output for hostile values (which the level effects promise too).
#include "effects/Compressor.h"
#include "effects/Gain.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Normalize.h"
#include "effects/ParametricEQ.h"
#include "effects/Reverb.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

using Range = juce::Range<juce::int64>;

namespace
{
// One line of a parameter table as getParameters should report it. Choice lists are not stored
// here; the test derives them from ids ending in "_type".
struct Row
{
    const char* id;
    const char* label;
    const char* unit;
    float value, min, max;
};

struct Expected
{
    // A factory rather than an instance, so each test starts from default settings and cannot
    // inherit what another one changed.
    std::function<std::unique_ptr<Effect>()> make;
    const char* name;
    // The order counts: rows are compared with getParameters by index.
    std::vector<Row> rows;
};

// Position in the list is the value of the parameter, 0 to 5, which is why the type row in the
// table below has a maximum of 5.
const juce::StringArray eqTypeNames { "Peak", "Low Shelf", "High Shelf", "Low Pass", "High Pass", "Notch" };

// A new parameter, or a changed default or limit, has to be entered here as well, or the table
// test fails. A default EQ has a single band; its ids count from 0 and its labels from 1.
std::vector<Expected> expectedEffects()
{
    return {
        { [] { return std::make_unique<Compressor>(); }, "Compressor",
          { { "threshold_db", "Threshold", "dBFS", -18, -60, 0 },
            { "ratio", "Ratio", ":1", 4, 1, 20 },
            { "attack_ms", "Attack", "ms", 10, 0.1f, 200 },
            { "release_ms", "Release", "ms", 100, 5, 1000 },
            { "makeup_db", "Makeup", "dB", 0, 0, 24 } } },
        { [] { return std::make_unique<Limiter>(); }, "Limiter",
          { { "ceiling_db", "Ceiling", "dBFS", -1, -24, 0 },
            { "release_ms", "Release", "ms", 100, 5, 1000 } } },
        { [] { return std::make_unique<NoiseGate>(); }, "NoiseGate",
          { { "threshold_db", "Threshold", "dBFS", -40, -80, 0 },
            { "ratio", "Ratio", ":1", 10, 1, 100 },
            { "attack_ms", "Attack", "ms", 1, 0.1f, 200 },
            { "release_ms", "Release", "ms", 100, 5, 2000 } } },
        { [] { return std::make_unique<ParametricEQ>(); }, "EQ",
          { { "b0_type", "B1 Type", "", 0, 0, 5 },
            { "b0_freq", "B1 Freq", "Hz", 1000, 20, 20000 },
            { "b0_gain", "B1 Gain", "dB", 0, -24, 24 },
            { "b0_q", "B1 Q", "", 0.707f, 0.1f, 10 },
            { "b0_on", "B1 On", "", 1, 0, 1 } } },
        { [] { return std::make_unique<Reverb>(); }, "Reverb",
          { { "room_size", "Room", "", 0.5f, 0, 1 },
            { "damping", "Damping", "", 0.5f, 0, 1 },
            { "wet_level", "Wet", "", 0.33f, 0, 1 },
            { "dry_level", "Dry", "", 0.4f, 0, 1 },
            { "width", "Width", "", 1, 0, 1 } } },
    };
}

// Every effect of the table, plus an EQ with one band of each type.
std::vector<std::unique_ptr<Effect>> effectsUnderTest()
{
    std::vector<std::unique_ptr<Effect>> effects;
    for (const auto& expected : expectedEffects())
        effects.push_back (expected.make());
    std::vector<ParametricEQ::Band> bands;
    // The bands sit at 300, 600 and so on up to 1800 Hz, all switched on, with a gain of 6 dB so
    // that the peak and shelf types have something to do. The default EQ has a gain of 0 dB and
    // would hardly exercise the filters.
    for (int type = 0; type <= 5; ++type)
        bands.push_back ({ (ParametricEQ::BandType) type, 300.0f * (float) (type + 1), 6.0f, 1.5f, true });
    effects.push_back (std::make_unique<ParametricEQ> (bands));
    return effects;
}

// One NaN or infinity in any channel is enough to fail. A buffer without samples counts as finite.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}
}

TEST (DynamicsEqReverbContract, NamesAndParameterTablesWithDefaults)
{
    for (const auto& expected : expectedEffects())
    {
        const auto effect = expected.make();
        EXPECT_EQ (effect->getName(), expected.name);
        EXPECT_EQ (effect->getVersion(), 1);
        const auto params = effect->getParameters();
        // Has to stop the test on a mismatch, because the loop below uses the same index for both
        // lists.
        ASSERT_EQ (params.size(), expected.rows.size()) << expected.name;
        for (size_t i = 0; i < params.size(); ++i)
        {
            const auto& row = expected.rows[i];
            // Adds the effect and parameter to each failure message in this pass of the loop.
            SCOPED_TRACE (juce::String (expected.name) + " " + row.id);
            EXPECT_EQ (params[i].id, row.id);
            EXPECT_EQ (params[i].label, row.label);
            EXPECT_EQ (params[i].unit, row.unit);
            EXPECT_FLOAT_EQ (params[i].value, row.value);
            EXPECT_FLOAT_EQ (params[i].min, row.min);
            EXPECT_FLOAT_EQ (params[i].max, row.max);
            // Among these effects just the EQ's band type is a choice; the other parameters must
            // report an empty list.
            const bool isEqType = juce::String (row.id).endsWith ("_type");
            EXPECT_EQ (params[i].isChoice, isEqType);
            EXPECT_EQ (params[i].choices, isEqType ? eqTypeNames : juce::StringArray());
        }
    }
}

TEST (DynamicsEqReverbContract, SetParameterStoresOutOfRangeValuesAndIgnoresUnknownIds)
{
    for (const auto& expected : expectedEffects())
    {
        auto effect = expected.make();
        // Taken before the unknown ids are sent, so that a stray write to any parameter shows up
        // as a difference.
        const auto before = effect->getParameters();
        effect->setParameter ("no_such_parameter", 3.0f);
        effect->setParameter ("", 3.0f);
        const auto after = effect->getParameters();
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (before[i].value, after[i].value) << expected.name << " " << before[i].id;

        for (const auto& row : expected.rows)
        {
            if (juce::String (row.id).endsWith ("_on"))
                continue; // a switch, not a number
            // Adding 7 takes the value past the limit even where the maximum is 0: a threshold
            // gets 7, a ratio with maximum 20 gets 67. It must read back exactly, since any
            // limiting belongs to the processing.
            const float beyond = row.max * 3.0f + 7.0f;
            effect->setParameter (row.id, beyond);
            for (const auto& param : effect->getParameters())
            {
                if (param.id == row.id)
                {
                    EXPECT_EQ (param.value, beyond) << expected.name << " " << row.id;
                }
            }
        }

        // By now nearly all parameters hold values beyond their limits, so a clone that clamped
        // them or fell back to defaults would differ.
        const auto clone = effect->clone();
        const auto original = effect->getParameters();
        const auto copied = clone->getParameters();
        ASSERT_EQ (original.size(), copied.size());
        for (size_t i = 0; i < original.size(); ++i)
            EXPECT_EQ (original[i].value, copied[i].value) << expected.name << " " << original[i].id;
    }
}

TEST (DynamicsEqReverbContract, StatelessAcrossClonesAndThreads)
{
    const auto input = testsignals::noise (2, 30000, 0.6f, 11);
    // Leaves samples on both sides of the range, for the check at the end of the loop.
    const Range range (100, 25000);
    for (auto& effect : effectsUnderTest())
    {
        auto first = input;
        effect->apply (first, range, 48000.0);

        auto onThread = input;
        // The copy is made after the first render, so it would also reveal state carried over from
        // the original.
        auto copy = effect->cloneForRender();
        // Joined at once, so the renders do not overlap. What is tested is that the result does
        // not depend on the thread it runs on.
        std::thread ([&] { copy->apply (onThread, range, 48000.0); }).join();

        // The same object renders again. Filter memory, envelope levels or reverb tails left from
        // the first pass would change the bits.
        auto second = input;
        effect->apply (second, range, 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (first, onThread)) << effect->getName();
        EXPECT_TRUE (testsignals::bitIdentical (first, second)) << effect->getName();

        // The range excludes its end: 99 is the last sample before it and 25000 the first one
        // after it. The first and last samples of the buffer are checked as well.
        for (int c = 0; c < 2; ++c)
            for (int i : { 0, 99, 25000, 25001, 29999 })
                EXPECT_EQ (first.getSample (c, i), input.getSample (c, i)) << effect->getName() << " touched " << i;
    }
}

TEST (DynamicsEqReverbContract, EmptyRangeNoChannelsAndSilenceChangeNothing)
{
    const auto input = testsignals::noise (2, 512, 0.5f);
    for (auto& effect : effectsUnderTest())
    {
        auto buffer = input;
        effect->apply (buffer, Range (40, 40), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input)) << effect->getName();

        // There is nothing to compare here; the call just has to return normally with no channel
        // to point at.
        juce::AudioBuffer<float> noChannels (0, 0);
        effect->apply (noChannels, Range (0, 0), 48000.0);

        for (int channels : { 1, 2 })
        {
            // Zeros in must give the same zeros out, so an effect may not add noise, an offset or
            // a tail of its own.
            const auto silence = testsignals::constant (channels, 6000, 0.0f);
            auto processed = silence;
            effect->apply (processed, Range (0, 6000), 48000.0);
            EXPECT_TRUE (testsignals::bitIdentical (processed, silence)) << effect->getName() << " " << channels;
        }
    }
}

TEST (DynamicsEqReverbContract, HostileValuesGiveFiniteOutput)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Covers a value beyond the largest float, negative infinity, NaN, zero, and finite values far
    // too large, too small or of the wrong sign. Zero and tiny values matter where a setting ends
    // up as a divisor, such as a ratio or a time.
    const std::vector<float> hostile { (float) 1e39, -inf, std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f,
                                       -1.0e6f, 1.0e6f, 3.0f, -300.0f, 1.0e-30f };
    const auto mono = testsignals::noise (1, 3000, 0.9f, 3);
    // One sample is set to exactly full scale, so the input is sure to reach 1.0 whatever the
    // noise contains.
    const auto stereo = [] { auto noise = testsignals::noise (2, 3000, 0.9f, 4); noise.setSample (0, 1500, 1.0f); return noise; }();
    // Long enough for a loudness measurement (400 ms at 48 kHz and more).
    const auto longStereo = testsignals::noise (2, 24000, 0.9f, 5);

    // Tries each parameter of each prototype with each hostile value on each input, then all
    // parameters at once. The inputs are pointers because a vector cannot hold references, and the
    // buffers have to outlive the call.
    auto checkEffects = [&] (const std::vector<std::unique_ptr<Effect>>& prototypes,
                             const std::vector<const juce::AudioBuffer<float>*>& inputs)
    {
        for (const auto& prototype : prototypes)
            for (const auto& param : prototype->getParameters())
                for (float value : hostile)
                    for (const auto* input : inputs)
                    {
                        // A fresh clone per value keeps the other settings at the prototype's, so
                        // a failure points to the one parameter named in the message.
                        auto effect = prototype->clone();
                        effect->setParameter (param.id, value);
                        auto buffer = *input;
                        // Stops 10 samples short of either end, so the partial range is covered
                        // here and the full one below.
                        effect->apply (buffer, Range (10, buffer.getNumSamples() - 10), 48000.0);
                        EXPECT_TRUE (allFinite (buffer)) << effect->getName() << " " << param.id << " = " << value;
                    }

        // Every setting hostile at once.
        for (float value : hostile)
            for (const auto& prototype : prototypes)
            {
                auto effect = prototype->clone();
                // The loop runs over a list returned before the first change, so setting
                // parameters does not disturb it.
                for (const auto& param : effect->getParameters())
                    effect->setParameter (param.id, value);
                // Uses the last input of the list, so the order in the calls below decides which
                // buffer gets this pass. Both calls put their stereo buffer last.
                auto buffer = *inputs.back();
                effect->apply (buffer, Range (0, buffer.getNumSamples()), 48000.0);
                EXPECT_TRUE (allFinite (buffer)) << effect->getName() << " all = " << value;
            }
    };

    // The dynamics, EQ and reverb effects need no long input, and 3000 samples keep the many
    // combinations quick.
    checkEffects (effectsUnderTest(), { &mono, &stereo });

    std::vector<std::unique_ptr<Effect>> levelEffects;
    levelEffects.push_back (std::make_unique<Gain>());
    levelEffects.push_back (std::make_unique<Normalize>());
    auto loudness = std::make_unique<Normalize>();
    // Mode 1 works from measured loudness, so Normalize appears twice to cover its default mode
    // too.
    loudness->mode = 1;
    levelEffects.push_back (std::move (loudness));
    // The 24000 samples last 500 ms, enough for the 400 ms measurement. The mono buffer lasts 62.5
    // ms and covers input too short to measure.
    checkEffects (levelEffects, { &mono, &longStereo });
}
