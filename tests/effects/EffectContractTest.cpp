// What every built-in effect promises whatever its settings: its name and parameter list,
// settings stored as given, statelessness across renders, clones and threads, untouched samples
// outside the range, and finite output for hostile values and rates. Effects that share render
// rules are checked together with the inputs that exercise them.
#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "effects/LadderFilter.h"
#include "effects/Normalize.h"
#include "effects/ParametricEQ.h"
#include "effects/Reverse.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/Silence.h"
#include "effects/Tremolo.h"
#include "tests/effects/EffectCases.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <thread>

namespace
{
using Range = juce::Range<juce::int64>;
using effectcases::Family;
using testsignals::allFinite;
using testsignals::allZero;
using testsignals::rendered;

// Renders range of input with the effect, with a render copy on another thread and with the
// effect again: the three must be bit-identical and the samples at outside untouched. Returns
// the first render.
juce::AudioBuffer<float> expectStatelessRenders (Effect& effect, const juce::AudioBuffer<float>& input, Range range,
                                                 std::initializer_list<int> outside)
{
    auto first = input;
    effect.apply (first, range, 48000.0);

    auto onThread = input;
    // Cloned after the first render, so anything that render left in the effect and the clone took
    // over would show up as a difference.
    auto copy = effect.cloneForRender();
    // Joined at once, so the renders never overlap. This finds results that depend on the thread,
    // not races between simultaneous renders.
    std::thread ([&]
                 { copy->apply (onThread, range, 48000.0); })
        .join();

    auto second = input;
    effect.apply (second, range, 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (first, second)) << effect.getName();
    EXPECT_TRUE (testsignals::bitIdentical (first, onThread)) << effect.getName();
    EXPECT_EQ (copy->getName(), effect.getName());

    // Checking the first render is enough, since the other two must equal it. The positions have
    // to be valid sample indices outside the range.
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i : outside)
            EXPECT_EQ (first.getSample (c, i), input.getSample (c, i)) << effect.getName() << " touched " << i;
    return first;
}

// An empty range at `at` leaves the audio bit-identical, and a buffer without channels is no trouble.
void expectEmptyRangeAndNoChannelsChangeNothing (Effect& effect, const juce::AudioBuffer<float>& input, juce::int64 at)
{
    auto buffer = input;
    effect.apply (buffer, Range (at, at), 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input)) << effect.getName();

    // There is nothing to compare here; the check is that the call returns.
    juce::AudioBuffer<float> noChannels (0, 0);
    effect.apply (noChannels, Range (0, 0), 48000.0);
}

// Every dynamics, EQ and reverb effect, plus an EQ with one band of each type.
std::vector<std::unique_ptr<Effect>> effectsUnderTest()
{
    std::vector<std::unique_ptr<Effect>> effects;
    for (const auto* effectCase : effectcases::of (Family::dynamicsEqReverb))
        effects.push_back (effectCase->make());
    std::vector<ParametricEQ::Band> bands;
    // Type 0 sits at 300 Hz and type 5 at 1800 Hz, each with 6 dB of gain. The default EQ has one
    // peak band at 0 dB, which would hardly exercise the filters.
    for (int type = 0; type <= 5; ++type)
        bands.push_back ({ (ParametricEQ::BandType) type, 300.0f * (float) (type + 1), 6.0f, 1.5f, true });
    effects.push_back (std::make_unique<ParametricEQ> (bands));
    return effects;
}

// The gain and the fades get settings that alter the signal, since a default gain of 0 dB would
// pass a statelessness check without doing anything. Normalize appears twice, once for each of its
// modes.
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

TEST (EffectContract, NamesAndParameterTables)
{
    for (const auto& effectCase : effectcases::all())
    {
        SCOPED_TRACE (effectCase.name);
        const auto effect = effectCase.make();
        EXPECT_EQ (effect->getName(), effectCase.name);
        EXPECT_EQ (effect->getVersion(), 1);
        EXPECT_EQ (effect->maxRegionSamples (48000.0), -1);
        const auto params = effect->getParameters();
        // Stops the test on a different count, because the loop indexes both lists with the same
        // i.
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
            // A parameter is a choice exactly when its row lists names.
            EXPECT_EQ (params[i].isChoice, ! row.choices.isEmpty());
            EXPECT_EQ (params[i].choices, row.choices);
        }
    }
}

TEST (EffectContract, SetParameterStoresValuesAsGivenAndIgnoresUnknownIds)
{
    for (const auto& effectCase : effectcases::all())
    {
        SCOPED_TRACE (effectCase.name);
        auto effect = effectCase.make();
        // Taken before any change, as the baseline for the unknown ids and as the list of
        // parameters to go through.
        const auto defaults = effect->getParameters();
        effect->setParameter ("no_such_parameter", 3.0f);
        effect->setParameter ("", 3.0f);
        const auto unchanged = effect->getParameters();
        ASSERT_EQ (unchanged.size(), defaults.size());
        for (size_t i = 0; i < defaults.size(); ++i)
            EXPECT_EQ (unchanged[i].value, defaults[i].value);

        for (const auto& param : defaults)
        {
            if (param.isChoice || param.id.endsWith ("_on"))
                continue; // choices and switches are not stored as given
            // Lands outside the permitted range for the rows in the table: a maximum of 36 gives
            // 363 and a maximum of 0 gives 3. For the LUFS target the maximum of -6 gives -57,
            // which is out of range below its minimum of -36.
            const auto outside = param.max * 10.0f + 3.0f;
            effect->setParameter (param.id, outside);
            const auto after = effect->getParameters();
            const auto stored = std::find_if (after.begin(), after.end(), [&] (const auto& p)
                                              { return p.id == param.id; });
            EXPECT_EQ (stored->value, outside) << param.id;
            // The clone has its own list, so the value is looked up at the same position, found
            // from the iterator's distance to the start.
            EXPECT_EQ (effect->clone()->getParameters()[(size_t) (stored - after.begin())].value, outside) << param.id;
        }
    }
}

TEST (EffectContract, ChoicesRoundHalvesToEvenWithoutRangeCheck)
{
    Tremolo tremolo;
    // 2.5 goes to the even 2, where rounding halves away from zero would give 3. Further down 3.5
    // gives 4 and 1.5 gives 2 by the same rule.
    tremolo.setParameter ("waveform", 2.5f);
    EXPECT_EQ (tremolo.waveform, 2);
    tremolo.setParameter ("waveform", 5.0f);
    // The last waveform has index 2, yet 5 is kept, so a render has to cope with indices that name
    // no choice.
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
    saturation.setParameter ("mode", std::numeric_limits<float>::quiet_NaN());
    // NaN has no nearest integer and is stored as 0, the first choice.
    EXPECT_EQ (saturation.mode, 0);

    Delay delay;
    // The switch does not round to even: 0.5 already turns it on, while 0.5 gives waveform 0
    // above.
    delay.setParameter ("ping_pong", 0.5f);
    EXPECT_TRUE (delay.pingPong);
    delay.setParameter ("ping_pong", 0.49f);
    EXPECT_FALSE (delay.pingPong);
    Bitcrusher crusher;
    crusher.setParameter ("bit_depth", 4.6f);
    // Bit depth is a continuous value, so the fraction stays.
    EXPECT_EQ (crusher.bitDepth, 4.6f);
}

TEST (ModulationDriveDelayContract, StatelessAcrossRendersClonesAndThreads)
{
    const auto input = testsignals::noise (2, 24000, 0.5f, 11);
    for (const auto* effectCase : effectcases::of (Family::modulationDriveDelay))
    {
        SCOPED_TRACE (effectCase->name);
        auto effect = effectCase->make();
        // Set on every effect of the family; those without these ids ignore them.
        effect->setParameter ("ping_pong", 1.0f);
        // 40 ms are 1920 samples at 48 kHz, so an echo of the first sample in the range, 200,
        // falls on 2120.
        effect->setParameter ("delay_ms", 40.0f); // echoes well inside the range

        const auto first = expectStatelessRenders (*effect, input, Range (200, 23000), { 0, 199, 23000, 23999 });
        // An effect that did nothing would pass the stateless check, so the render must differ
        // from the input.
        EXPECT_FALSE (testsignals::bitIdentical (first, input)) << "defaults must audibly change noise";
    }
}

TEST (ModulationDriveDelayContract, EmptyRangeNoChannelsAndSilenceChangeNothing)
{
    const auto input = testsignals::noise (2, 512, 0.5f);
    for (const auto* effectCase : effectcases::of (Family::modulationDriveDelay))
    {
        SCOPED_TRACE (effectCase->name);
        auto effect = effectCase->make();
        expectEmptyRangeAndNoChannelsChangeNothing (*effect, input, 100);

        auto silent = testsignals::constant (2, 512, 0.0f);
        effect->apply (silent, Range (0, 512), 48000.0);
        EXPECT_TRUE (allZero (silent));

        // clear() also sets the flag by which JUCE's buffer operations skip work, so silence in
        // this form is tried on its own.
        juce::AudioBuffer<float> cleared (2, 512);
        cleared.clear();
        effect->apply (cleared, Range (0, 512), 48000.0);
        EXPECT_TRUE (allZero (cleared));
    }
}

// Settings arrive unchecked from the agent and from project files; no value may make a
// render crash, hang, allocate without bound or write inf/NaN.
TEST (ModulationDriveDelayContract, HostileSettingsRenderFiniteAndStayStored)
{
    // 1e39 exceeds the largest float, about 3.4e38, so the casts give plus and minus infinity on
    // IEEE floats.
    const float hostileValues[] { 3.0f, -3.0f, 0.0f, 1e9f, -1e9f, 1e30f, (float) 1e39, -(float) 1e39,
                                  std::numeric_limits<float>::quiet_NaN() };
    const auto stereo = testsignals::noise (2, 4800, 0.9f, 3);
    // Six channels go through code that might otherwise count on one or two.
    const auto surround = testsignals::noise (6, 1200, 0.9f, 4);
    for (const auto* effectCase : effectcases::of (Family::modulationDriveDelay))
    {
        SCOPED_TRACE (effectCase->name);
        for (const auto& row : effectCase->rows)
            for (const auto value : hostileValues)
            {
                SCOPED_TRACE (juce::String (row.id) + " = " + juce::String (value));
                // A new effect for each value, so one setting is hostile while the others keep
                // their defaults.
                auto effect = effectCase->make();
                effect->setParameter (row.id, value);
                // Choices are rounded to an integer when set, so their stored value can differ
                // from the one given.
                if (row.choices.isEmpty())
                {
                    // The position of the row comes from pointer subtraction, which works because
                    // row is a reference into rows and the two lists have the same order.
                    const auto stored = effect->getParameters()[(size_t) (&row - effectCase->rows.data())].value;
                    // NaN does not equal itself and needs its own test.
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

TEST (ModulationDriveDelayContract, UnusableSampleRateLeavesAudioFinite)
{
    const auto input = testsignals::noise (2, 256, 0.5f);
    for (const auto* effectCase : effectcases::of (Family::modulationDriveDelay))
        for (const double rate : { 0.0, -44100.0, std::numeric_limits<double>::quiet_NaN() })
        {
            auto buffer = input;
            effectCase->make()->apply (buffer, Range (0, 256), rate);
            // Only finite output is asked for; the audio may change or stay as it is.
            EXPECT_TRUE (allFinite (buffer)) << effectCase->name << " at " << rate;
        }
}

TEST (ModulationDriveDelayContract, ZeroDepthOrMixLeavesAudioBitIdentical)
{
    const auto input = testsignals::noise (2, 4000, 0.8f);
    Tremolo tremolo;
    tremolo.depth = 0.0f;
    AutoPan autoPan;
    autoPan.depth = 0.0f;
    RingModulator ring;
    ring.mix = 0.0f;
    // At depth or mix 0 the dry signal has to come through with a gain of exactly 1, as a rounding
    // error would fail the comparison.
    for (Effect* effect : std::initializer_list<Effect*> { &tremolo, &autoPan, &ring })
        EXPECT_TRUE (testsignals::bitIdentical (rendered (*effect, input), input)) << effect->getName();
}

TEST (DynamicsEqReverbContract, StatelessAcrossClonesAndThreads)
{
    const auto input = testsignals::noise (2, 30000, 0.6f, 11);
    // The positions 99 and 25000 are the direct neighbours of the half-open range; the others lie
    // further out.
    for (auto& effect : effectsUnderTest())
        expectStatelessRenders (*effect, input, Range (100, 25000), { 0, 99, 25000, 25001, 29999 });
}

TEST (DynamicsEqReverbContract, EmptyRangeNoChannelsAndSilenceChangeNothing)
{
    const auto input = testsignals::noise (2, 512, 0.5f);
    for (auto& effect : effectsUnderTest())
    {
        expectEmptyRangeAndNoChannelsChangeNothing (*effect, input, 40);

        // Mono and stereo are both tried, since an effect may take a different path for a single
        // channel.
        for (int channels : { 1, 2 })
        {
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
    // Together with 1e39 cast to float this covers both infinities. The finite values include
    // zero, negatives and a positive number close to zero, which matter where a setting ends up as
    // a divisor, a time or a logarithm.
    const std::vector<float> hostile { (float) 1e39, -inf, std::numeric_limits<float>::quiet_NaN(), 0.0f, -1.0f,
                                       -1.0e6f, 1.0e6f, 3.0f, -300.0f, 1.0e-30f };
    const auto mono = testsignals::noise (1, 3000, 0.9f, 3);
    // The lambda runs on the spot, so the buffer can be const although one sample is set to full
    // scale after it is made.
    const auto stereo = []
    {
        auto noise = testsignals::noise (2, 3000, 0.9f, 4);
        noise.setSample (0, 1500, 1.0f);
        return noise;
    }();
    // Long enough for a loudness measurement (400 ms at 48 kHz and more).
    const auto longStereo = testsignals::noise (2, 24000, 0.9f, 5);

    // Works on clones of the prototypes, first with one hostile parameter at a time on every
    // input, then with all parameters set to the same hostile value on the last input. The list of
    // inputs must therefore not be empty, and its order matters.
    auto checkEffects = [&] (const std::vector<std::unique_ptr<Effect>>& prototypes,
                             const std::vector<const juce::AudioBuffer<float>*>& inputs)
    {
        for (const auto& prototype : prototypes)
            for (const auto& param : prototype->getParameters())
                for (float value : hostile)
                    for (const auto* input : inputs)
                    {
                        // Cloned anew for each combination, so a hostile value does not carry over
                        // into the next.
                        auto effect = prototype->clone();
                        effect->setParameter (param.id, value);
                        auto buffer = *input;
                        // Leaves 10 samples off at each end. Of the 24000 samples in the long
                        // buffer 23980 remain, still more than the 19200 that make up 400 ms.
                        effect->apply (buffer, Range (10, buffer.getNumSamples() - 10), 48000.0);
                        EXPECT_TRUE (allFinite (buffer)) << effect->getName() << " " << param.id << " = " << value;
                    }

        // Every setting hostile at once.
        for (float value : hostile)
            for (const auto& prototype : prototypes)
            {
                auto effect = prototype->clone();
                for (const auto& param : effect->getParameters())
                    effect->setParameter (param.id, value);
                // The last input is stereo in both calls below, and for the level effects it is
                // the one long enough to measure loudness.
                auto buffer = *inputs.back();
                effect->apply (buffer, Range (0, buffer.getNumSamples()), 48000.0);
                EXPECT_TRUE (allFinite (buffer)) << effect->getName() << " all = " << value;
            }
    };

    checkEffects (effectsUnderTest(), { &mono, &stereo });

    std::vector<std::unique_ptr<Effect>> levelEffects;
    levelEffects.push_back (std::make_unique<Gain>());
    levelEffects.push_back (std::make_unique<Normalize>());
    auto loudness = std::make_unique<Normalize>();
    // Selects the loudness mode; the Normalize pushed before it keeps the default peak mode.
    loudness->mode = 1;
    levelEffects.push_back (std::move (loudness));
    // The mono input has 3000 samples, about 62 ms, so the loudness mode also meets a range too
    // short for a 400 ms measurement.
    checkEffects (levelEffects, { &mono, &longStereo });
}

TEST (LevelContract, StatelessAcrossClonesAndThreads)
{
    const auto input = testsignals::noise (2, 48000, 0.4f, 7);
    // The range holds 39900 samples, about 831 ms, so the loudness mode has enough audio to
    // measure.
    for (auto& effect : allLevelEffects())
        expectStatelessRenders (*effect, input, Range (100, 40000), { 0, 99, 40000, 47999 });
}

TEST (LevelContract, EmptyRangeNoChannelsAndUnknownIdsChangeNothing)
{
    const auto input = testsignals::noise (2, 64, 0.4f);
    for (auto& effect : allLevelEffects())
    {
        // Position 10 lies inside the 64 samples, so it is the empty length that is tested and not
        // a bad position.
        expectEmptyRangeAndNoChannelsChangeNothing (*effect, input, 10);

        const auto before = effect->getParameters();
        effect->setParameter ("no_such_parameter", 3.0f);
        const auto after = effect->getParameters();
        // Stops on a different count before the loop uses one index for both lists.
        ASSERT_EQ (before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (before[i].value, after[i].value);
    }
}

TEST (LevelContract, ClearedBufferStaysCleared)
{
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    Gain gain;
    gain.gainDb = 6.0f;
    gain.apply (buffer, Range (0, 32), 48000.0);
    // The effects share one buffer in turn, so the single check at the end covers them all but
    // does not tell which one failed.
    Silence().apply (buffer, Range (0, 32), 48000.0);
    Reverse().apply (buffer, Range (0, 32), 48000.0);
    Normalize().apply (buffer, Range (0, 32), 48000.0);
    // JUCE drops this flag as soon as a write pointer is taken, even if only zeros are written.
    // The check is therefore stricter than looking for zero samples: an effect has to leave a
    // cleared buffer alone or clear it again.
    EXPECT_TRUE (buffer.hasBeenCleared());
}
