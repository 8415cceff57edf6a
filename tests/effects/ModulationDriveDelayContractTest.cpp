// The rules every modulation, drive, delay, widener and ladder effect keeps, checked over
// all of them from one table.
#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Flanger.h"
#include "effects/LadderFilter.h"
#include "effects/Phaser.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
using Range = juce::Range<juce::int64>;

// The expected description of one parameter: its texts, default value, range and choices. An empty
// choice list marks a continuous parameter, and the tests use that to decide whether a value is
// stored as given or rounded to an index.
struct Row
{
    const char* id;
    const char* label;
    const char* unit;
    float value, min, max;
    juce::StringArray choices;
};

// Ties an effect's expected name and parameters to a way of making it. The rows must be in the
// order getParameters returns, because the tests match the two lists by index.
struct EffectCase
{
    const char* name;
    std::function<std::unique_ptr<Effect>()> make;
    std::vector<Row> rows;
};

// Returns a factory, not an instance, so each test, and often each setting, starts from an effect
// with its default values.
template <typename T>
std::function<std::unique_ptr<Effect>()> maker()
{
    return [] { return std::make_unique<T>(); };
}

// The table is built on the first call and then shared by reference. It stays unchanged for the
// whole run, so references and pointers to its rows remain valid. Adding an effect here puts it
// under each test that loops over the table.
const std::vector<EffectCase>& effectCases()
{
    static const std::vector<EffectCase> cases {
        { "Chorus", maker<Chorus>(),
          { { "rate_hz", "Rate", "Hz", 1.0f, 0.1f, 10.0f, {} },
            { "depth", "Depth", "", 0.25f, 0.0f, 1.0f, {} },
            { "centre_delay_ms", "Delay", "ms", 7.0f, 1.0f, 100.0f, {} },
            { "feedback", "Feedback", "", 0.0f, -0.95f, 0.95f, {} },
            { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Flanger", maker<Flanger>(),
          { { "rate_hz", "Rate", "Hz", 0.2f, 0.02f, 5.0f, {} },
            { "depth", "Depth", "", 0.6f, 0.0f, 1.0f, {} },
            { "centre_delay_ms", "Delay", "ms", 2.0f, 1.0f, 15.0f, {} },
            { "feedback", "Feedback", "", 0.5f, -0.95f, 0.95f, {} },
            { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Phaser", maker<Phaser>(),
          { { "rate_hz", "Rate", "Hz", 1.0f, 0.1f, 10.0f, {} },
            { "depth", "Depth", "", 0.5f, 0.0f, 1.0f, {} },
            { "centre_freq_hz", "Centre", "Hz", 1000.0f, 200.0f, 10000.0f, {} },
            { "feedback", "Feedback", "", 0.0f, -0.95f, 0.95f, {} },
            { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Tremolo", maker<Tremolo>(),
          { { "rate_hz", "Rate", "Hz", 5.0f, 0.05f, 20.0f, {} },
            { "depth", "Depth", "", 0.5f, 0.0f, 1.0f, {} },
            { "waveform", "Waveform", "", 0.0f, 0.0f, 2.0f, { "Sine", "Triangle", "Square" } } } },
        { "Auto-Pan", maker<AutoPan>(),
          { { "rate_hz", "Rate", "Hz", 1.0f, 0.05f, 10.0f, {} },
            { "depth", "Depth", "", 1.0f, 0.0f, 1.0f, {} },
            { "waveform", "Waveform", "", 0.0f, 0.0f, 1.0f, { "Sine", "Triangle" } } } },
        { "Ring Modulator", maker<RingModulator>(),
          { { "carrier_hz", "Carrier", "Hz", 200.0f, 20.0f, 5000.0f, {} },
            { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Distortion", maker<Distortion>(),
          { { "mode", "Mode", "", 0.0f, 0.0f, 4.0f, { "Overdrive", "Tube", "Fuzz", "Rectifier", "Foldback" } },
            { "drive_db", "Drive", "dB", 18.0f, 0.0f, 60.0f, {} },
            { "tone", "Tone", "", 0.7f, 0.0f, 1.0f, {} },
            { "bias", "Bias", "", 0.0f, -1.0f, 1.0f, {} },
            { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} },
            { "level_db", "Level", "dB", 0.0f, -24.0f, 24.0f, {} } } },
        { "Saturation", maker<Saturation>(),
          { { "drive_db", "Drive", "dB", 6.0f, 0.0f, 36.0f, {} },
            { "mode", "Mode", "", 0.0f, 0.0f, 1.0f, { "Soft", "Hard" } } } },
        { "Bitcrusher", maker<Bitcrusher>(),
          { { "sample_rate_hz", "Rate", "Hz", 8000.0f, 200.0f, 48000.0f, {} },
            { "bit_depth", "Bits", "", 8.0f, 1.0f, 16.0f, {} },
            { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Delay", maker<Delay>(),
          { { "delay_ms", "Delay", "ms", 300.0f, 1.0f, 2000.0f, {} },
            { "feedback", "Feedback", "", 0.35f, 0.0f, 0.95f, {} },
            { "mix", "Mix", "", 0.35f, 0.0f, 1.0f, {} },
            { "ping_pong", "Ping-Pong", "", 0.0f, 0.0f, 1.0f, { "Off", "On" } } } },
        { "Stereo Widener", maker<StereoWidener>(),
          { { "width", "Width", "", 1.3f, 0.0f, 2.0f, {} } } },
        { "LadderFilter", maker<LadderFilter>(),
          { { "cutoff_hz", "Cutoff", "Hz", 1000.0f, 20.0f, 20000.0f, {} },
            { "resonance", "Resonance", "", 0.0f, 0.0f, 1.0f, {} },
            { "drive", "Drive", "", 1.0f, 1.0f, 10.0f, {} },
            { "mode", "Mode", "", 0.0f, 0.0f, 5.0f, { "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" } } } },
    };
    return cases;
}

// Stops at the first NaN or infinity. A buffer without channels or samples passes.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Negative zero passes because it compares equal to 0, while NaN fails because it is unequal to
// everything.
bool allZero (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (buffer.getSample (c, i) != 0.0f)
                return false;
    return true;
}
}

TEST (ModulationDriveDelayEffects, NamesAndParameterTables)
{
    for (const auto& effectCase : effectCases())
    {
        SCOPED_TRACE (effectCase.name);
        const auto effect = effectCase.make();
        EXPECT_EQ (effect->getName(), effectCase.name);
        EXPECT_EQ (effect->getVersion(), 1);
        EXPECT_EQ (effect->maxRegionSamples (48000.0), -1);
        const auto params = effect->getParameters();
        // Has to stop the test on a mismatch, since the loop below uses the same index for both
        // lists and could run past the end of the rows.
        ASSERT_EQ (params.size(), effectCase.rows.size());
        for (size_t i = 0; i < params.size(); ++i)
        {
            const auto& row = effectCase.rows[i];
            SCOPED_TRACE (row.id);
            EXPECT_EQ (params[i].id, row.id);
            EXPECT_EQ (params[i].label, row.label);
            EXPECT_EQ (params[i].unit, row.unit);
            EXPECT_EQ (params[i].value, row.value);
            EXPECT_EQ (params[i].min, row.min);
            EXPECT_EQ (params[i].max, row.max);
            // Whether a parameter is a choice follows from the row, so the flag and the list of
            // names cannot disagree. The Delay's ping_pong counts as one, with Off and On.
            EXPECT_EQ (params[i].isChoice, ! row.choices.isEmpty());
            EXPECT_EQ (params[i].choices, row.choices);
        }
    }
}

TEST (ModulationDriveDelayEffects, SetParameterStoresValuesAsGivenAndIgnoresUnknownIds)
{
    for (const auto& effectCase : effectCases())
    {
        SCOPED_TRACE (effectCase.name);
        auto effect = effectCase.make();
        const auto defaults = effect->getParameters();
        effect->setParameter ("no_such_parameter", 3.0f);
        const auto unchanged = effect->getParameters();
        // Compares all values, as an unknown id must not fall through to some other parameter.
        for (size_t i = 0; i < defaults.size(); ++i)
            EXPECT_EQ (unchanged[i].value, defaults[i].value);

        // Loops over the copy taken before any change. The effect keeps the values set in earlier
        // rounds, so each parameter is tested with others already out of range.
        for (const auto& param : defaults)
        {
            // Choices are rounded to an index when set, so a float does not always come back as it
            // went in; the next test covers them.
            if (param.isChoice)
                continue;
            // Lands above the maximum for each continuous row in the table: a maximum of 1 gives
            // 13, and 20000 gives 200003.
            const auto outside = param.max * 10.0f + 3.0f;
            effect->setParameter (param.id, outside);
            const auto after = effect->getParameters();
            const auto stored = std::find_if (after.begin(), after.end(), [&] (const auto& p) { return p.id == param.id; });
            EXPECT_EQ (stored->value, outside) << param.id;
            // The position found in the effect's own list is used for the clone's, which works
            // because both report their parameters in the same order. It shows that cloning copies
            // the value without limiting it.
            EXPECT_EQ (effect->clone()->getParameters()[(size_t) (stored - after.begin())].value, outside) << param.id;
        }
    }
}

TEST (ModulationDriveDelayEffects, ChoicesRoundHalvesToEvenWithoutRangeCheck)
{
    Tremolo tremolo;
    // Halves go to the even neighbour, so 2.5 becomes 2 and, further down, 3.5 becomes 4 and 1.5
    // becomes 2. Rounding halves upwards would give 3 here.
    tremolo.setParameter ("waveform", 2.5f);
    EXPECT_EQ (tremolo.waveform, 2);
    tremolo.setParameter ("waveform", 5.0f);
    // The last waveform is 2, yet 5 is stored. The setter does not limit the index, so a render
    // has to cope with one that has no waveform.
    EXPECT_EQ (tremolo.waveform, 5);
    AutoPan autoPan;
    autoPan.setParameter ("waveform", 0.5f);
    EXPECT_EQ (autoPan.waveform, 0);
    Distortion distortion;
    distortion.setParameter ("mode", 3.5f);
    EXPECT_EQ (distortion.mode, 4);
    distortion.setParameter ("mode", -7.0f);
    EXPECT_EQ (distortion.mode, -7);
    LadderFilter ladder;
    ladder.setParameter ("mode", 9.0f);
    EXPECT_EQ (ladder.mode, 9);
    Saturation saturation;
    saturation.setParameter ("mode", 1.5f);
    EXPECT_EQ (saturation.mode, 2);
    // Values no int can hold saturate instead of converting out of range.
    saturation.setParameter ("mode", std::numeric_limits<float>::infinity());
    EXPECT_EQ (saturation.mode, std::numeric_limits<int>::max());
    // NaN has no nearest integer and cannot be ordered against the limits, so it needs a result of
    // its own, 0.
    saturation.setParameter ("mode", std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (saturation.mode, 0);

    Delay delay;
    // The switch uses a threshold: 0.5 and above is on. Rounding halves to even would turn 0.5
    // into 0 and leave it off.
    delay.setParameter ("ping_pong", 0.5f);
    EXPECT_TRUE (delay.pingPong);
    delay.setParameter ("ping_pong", 0.49f);
    EXPECT_FALSE (delay.pingPong);
    Bitcrusher crusher;
    // Although its name suggests whole numbers, the bit depth is continuous and keeps its
    // fraction.
    crusher.setParameter ("bit_depth", 4.6f);
    EXPECT_EQ (crusher.bitDepth, 4.6f);
}

TEST (ModulationDriveDelayEffects, StatelessAcrossRendersClonesAndThreads)
{
    constexpr double rate = 48000.0;
    const auto input = testsignals::noise (2, 24000, 0.5f, 11);
    const Range range (200, 23000);
    for (const auto& effectCase : effectCases())
    {
        SCOPED_TRACE (effectCase.name);
        auto effect = effectCase.make();
        // Set on each effect without asking, which works because unknown ids are ignored; in this
        // table just the Delay has these two.
        effect->setParameter ("ping_pong", 1.0f);
        // 40 ms is 1920 samples at 48 kHz, so many echoes fit into the 22800-sample range. The
        // default of 300 ms is 14400 samples and would leave room for one.
        effect->setParameter ("delay_ms", 40.0f); // echoes well inside the range

        auto first = input;
        effect->apply (first, range, rate);
        // Guards the comparisons below, which an effect that did nothing would also pass.
        EXPECT_FALSE (testsignals::bitIdentical (first, input)) << "defaults must audibly change noise";

        auto onThread = input;
        // Taken after the original has rendered, so state carried into the copy would show as a
        // difference.
        auto copy = effect->cloneForRender();
        std::thread ([&] { copy->apply (onThread, range, rate); }).join();

        // Delay lines, oscillator phases or filter memory kept from the first render would change
        // this one.
        auto second = input;
        effect->apply (second, range, rate);
        EXPECT_TRUE (testsignals::bitIdentical (first, second));
        EXPECT_TRUE (testsignals::bitIdentical (first, onThread));
        EXPECT_EQ (copy->getName(), effect->getName());

        // 199 and 23000 are the nearest samples outside the range, 0 and 23999 the ends of the
        // buffer. Checking first is enough, as the other two renders were just found identical to
        // it.
        for (int c = 0; c < 2; ++c)
            for (int i : { 0, 199, 23000, 23999 })
                EXPECT_EQ (first.getSample (c, i), input.getSample (c, i)) << "outside the range at " << i;
    }
}

TEST (ModulationDriveDelayEffects, EmptyRangeNoChannelsAndSilenceChangeNothing)
{
    const auto input = testsignals::noise (2, 512, 0.5f);
    for (const auto& effectCase : effectCases())
    {
        SCOPED_TRACE (effectCase.name);
        auto effect = effectCase.make();

        auto buffer = input;
        // Start and end are equal, so the range holds no samples even though the buffer does.
        effect->apply (buffer, Range (100, 100), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input));

        juce::AudioBuffer<float> noChannels (0, 0);
        effect->apply (noChannels, Range (0, 0), 48000.0);

        // With default settings, silence in must give silence out: no carrier may leak through and
        // no offset may be added.
        auto silent = testsignals::constant (2, 512, 0.0f);
        effect->apply (silent, Range (0, 512), 48000.0);
        EXPECT_TRUE (allZero (silent));

        juce::AudioBuffer<float> cleared (2, 512);
        // This buffer carries JUCE's cleared flag, which lets some buffer operations skip their
        // work, so it may take a different path from one holding written zeros.
        cleared.clear();
        effect->apply (cleared, Range (0, 512), 48000.0);
        EXPECT_TRUE (allZero (cleared));
    }
}

// Settings arrive unchecked from the agent and from project files; no value may make a
// render crash, hang, allocate without bound or write inf/NaN.
TEST (ModulationDriveDelayEffects, HostileSettingsRenderFiniteAndStayStored)
{
    // 1e39 is above the largest finite float, about 3.4e38, so the casts give positive and
    // negative infinity. Values like 3 and -3 are ordinary numbers that lie outside many of the
    // ranges, such as 0 to 1 for mix.
    const float hostileValues[] { 3.0f, -3.0f, 0.0f, 1e9f, -1e9f, 1e30f, (float) 1e39, -(float) 1e39,
                                  std::numeric_limits<float>::quiet_NaN() };
    const auto stereo = testsignals::noise (2, 4800, 0.9f, 3);
    // Six channels catch code that assumes at most two, for example in how it sizes per-channel
    // state.
    const auto surround = testsignals::noise (6, 1200, 0.9f, 4);
    for (const auto& effectCase : effectCases())
    {
        SCOPED_TRACE (effectCase.name);
        for (const auto& row : effectCase.rows)
            for (const auto value : hostileValues)
            {
                SCOPED_TRACE (juce::String (row.id) + " = " + juce::String (value));
                // A new effect for each value keeps the other settings at their defaults, so a
                // failure points to the one named in the trace.
                auto effect = effectCase.make();
                effect->setParameter (row.id, value);
                if (row.choices.isEmpty())
                {
                    // The index comes from the row's address, which works because row is a
                    // reference into the vector. Looping by value would make the subtraction
                    // meaningless.
                    const auto stored = effect->getParameters()[(size_t) (&row - effectCase.rows.data())].value;
                    // NaN is unequal even to itself, so a stored NaN needs the second test.
                    EXPECT_TRUE (stored == value || (std::isnan (stored) && std::isnan (value)));
                }
                for (const auto* input : { &stereo, &surround })
                    for (const double rate : { 48000.0, 8000.0 })
                    {
                        auto buffer = *input;
                        effect->apply (buffer, Range (0, buffer.getNumSamples()), rate);
                        EXPECT_TRUE (allFinite (buffer)) << "at " << rate << " Hz, " << input->getNumChannels() << " channels";
                    }
            }
    }
}

TEST (ModulationDriveDelayEffects, UnusableSampleRateLeavesAudioFinite)
{
    const auto input = testsignals::noise (2, 256, 0.5f);
    // A rate of 0 turns divisions by it into infinity or NaN, and a negative one flips the sign of
    // phase steps and lengths. NaN makes a plain rate <= 0 check false, so it needs its own case.
    for (const auto& effectCase : effectCases())
        for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
        {
            auto buffer = input;
            effectCase.make()->apply (buffer, Range (0, 256), rate);
            // Asks for finite samples and nothing more; whether the audio is left as it was or
            // still processed is open here.
            EXPECT_TRUE (allFinite (buffer)) << effectCase.name << " at " << rate;
        }
}
