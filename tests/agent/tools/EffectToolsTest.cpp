// The built-in effect tools through ToolExecutor::execute: what each places, how its words are
// read, what it refuses, and that whatever the model sends renders to finite audio.
#include "tests/agent/tools/ExecutorFixture.h"

#include "document/ProjectBounds.h"
#include "effects/ParametricEQ.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#if DOREZ_NEURAL_MODELS
#include "analysis/neural/NeuralCaches.h"
#endif

#include <cmath>

using nlohmann::json;

namespace
{
// Calls the effect tools with JSON and checks the answer, the effect left on the stack and, where
// it matters, the rendered audio. The helpers read the result back: last() and parameter() look at
// the newest effect, while peak() measures the render of the whole stack. Effects pile up within a
// test unless it undoes them, so the order of calls matters. Effects store their parameters as
// floats and answers carry doubles, which is why some expected values are floats widened to
// double.
class EffectTools : public ExecutorFixture
{
protected:
    EffectTools()
    {
        // One second keeps the renders of the sanitizer build quick.
        a->setAudio (testsignals::sine (2, (int) rate, rate, 440.0, 0.5f), rate, 24);
    }

    // Drops cached neural state, so a denoiser one test pointed to through the environment does
    // not serve the next.
    void TearDown() override
    {
#if DOREZ_NEURAL_MODELS
        NeuralCaches::clearAll();
#endif
    }

    // The stack must hold at least one effect; on an empty one this is undefined behaviour.
    const EffectInstance& last() const { return a->effects.back(); }

    // Looks a parameter of the newest effect up by its id. An unknown id records a failure and
    // returns NaN, which equals nothing, so the caller's comparison fails as well instead of
    // passing on a made-up value.
    float parameter (const juce::String& id) const
    {
        for (const auto& p : last().effect->getParameters())
            if (p.id == id)
                return p.value;
        ADD_FAILURE() << "no parameter " << id;
        return NAN;
    }

    // Largest absolute sample of one channel over the full render, with every effect on the stack
    // applied.
    float peak (int channel) const { return a->getRendered().toBuffer().getMagnitude (channel, 0, a->getRendered().getNumSamples()); }
};

TEST_F (EffectTools, GainPlacesAndEchoesWhatItUsed)
{
    EXPECT_EQ (call ("apply_gain", R"({"db": -3})"), (json { { "applied", "gain" }, { "channel", "all" }, { "db", -3.0 }, { "file", fileA } }));
    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (last().effect->getName(), "Gain");
    EXPECT_EQ (parameter ("db"), -3.0f);
    // An empty channel list is how the effect stores "all".
    EXPECT_TRUE (last().channels.empty());
    // 0.5 times 10^(-3/20) is about 0.354.
    EXPECT_NEAR (peak (0), 0.5f * std::pow (10.0f, -3.0f / 20.0f), 1.0e-3f);

    // A channel confines it, and the answer names that channel.
    EXPECT_EQ (call ("apply_gain", R"({"db": -60, "channel": "right"})")["channel"], "right");
    EXPECT_EQ (last().channels, std::vector<int> { 1 });
    // The second gain sits on top of the first. The left channel stays near 0.354, while the right
    // falls by a further factor of 1000 to about 0.00035.
    EXPECT_GT (peak (0), 0.3f);
    EXPECT_LT (peak (1), 0.001f);
}

TEST_F (EffectTools, AFullStackRefusesEveryPlacingToolWithItsReason)
{
    // Fills the stack to its limit directly on the document; the number of ids returned proves
    // that none of them was turned away.
    std::vector<std::unique_ptr<Effect>> fill;
    for (int i = 0; i < ProjectBounds::maxEffects; ++i)
        fill.push_back (std::make_unique<ParametricEQ>());
    ASSERT_EQ (a->applyEffects (std::move (fill), {}, {}).size(), (size_t) ProjectBounds::maxEffects);

    // Taken from the document, so the tools must pass on its exact sentence rather than word their
    // own.
    const std::string full = AudioDocument::stackFullMessage().toStdString();
    // The three differ in what they take: one number, a list of regions, and a second file. Each
    // input is otherwise complete, so the full stack is the reason left for refusing.
    for (const auto& [tool, input] : { std::pair { "apply_gain", R"({"db": -3})" },
                                       std::pair { "spectral_edit", R"({"regions": [{"start_s": 0.1, "end_s": 0.5, "low_hz": 100, "high_hz": 900}]})" },
                                       std::pair { "apply_overdub", R"({"source_file": 2, "at_s": 0})" } })
        EXPECT_EQ (call (tool, input), (json { { "error", full } })) << tool;
    EXPECT_EQ (a->effects.size(), (size_t) ProjectBounds::maxEffects);
}

TEST_F (EffectTools, RequiredArgumentsAndWrongTypesPlaceNothing)
{
    const std::string gainMessage = "apply_gain requires a numeric 'db'.";
    const std::string compressorMessage = "apply_compressor requires threshold_db and ratio.";
    // A number sent as a string, a boolean or null is not converted; it gets the same sentence as
    // a missing one. The last three cases give an optional argument the wrong type, which must be
    // refused too and not replaced by its default.
    const struct
    {
        const char* tool;
        const char* input;
        std::string error; // empty: any error sentence
    } cases[] = {
        { "apply_gain", R"({})", gainMessage },
        { "apply_gain", R"({"db": "-3"})", gainMessage },
        { "apply_gain", R"({"db": true})", gainMessage },
        { "apply_gain", R"({"db": null})", gainMessage },
        { "apply_compressor", R"({"threshold_db": -20})", compressorMessage },
        { "apply_compressor", R"({"ratio": 4})", compressorMessage },
        { "apply_reverb", R"({"mix": 1, "room_size": "big"})", "" },
        { "apply_tremolo", R"({"waveform": 2})", "" },
        { "apply_eq", R"({"bands": [{"filter_type": 5, "freq_hz": 100}]})", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tool) + " " + c.input);
        const auto result = call (c.tool, c.input);
        ASSERT_TRUE (result.contains ("error"));
        EXPECT_FALSE (result.contains ("applied"));
        // Cases without an expected sentence are held only to the checks above.
        if (! c.error.empty())
        {
            EXPECT_EQ (result, (json { { "error", c.error } }));
        }
    }
    EXPECT_TRUE (a->effects.empty());
    // Refused calls must not leave empty steps in the undo history.
    EXPECT_EQ (a->history.getNumSteps(), 0);
}

TEST_F (EffectTools, CompressorTakesItsDefaultsAndEchoesAllFive)
{
    // Only the two required values are sent; attack, release and make-up gain come back as the
    // defaults in force.
    const auto result = call ("apply_compressor", R"({"threshold_db": -20, "ratio": 4})");
    EXPECT_EQ (result, (json { { "applied", "compressor" }, { "channel", "all" }, { "threshold_db", -20.0 }, { "ratio", 4.0 }, { "attack_ms", 10.0 }, { "release_ms", 100.0 }, { "makeup_db", 0.0 }, { "file", fileA } }));
    EXPECT_EQ (parameter ("attack_ms"), 10.0f);
    EXPECT_EQ (parameter ("release_ms"), 100.0f);
}

// Every table-driven tool at its defaults: the effect it places, and an echo that agrees with
// the effect's own settings under the same keys.
TEST_F (EffectTools, EachToolPlacesItsEffectWithTheValuesItEchoes)
{
    // Each row gives the tool's name, the word its answer uses and the name the effect itself
    // reports. The three follow no common spelling, as with "auto_pan" and "Auto-Pan", so each is
    // written out.
    const struct
    {
        const char* tool;
        const char* applied;
        const char* effectName;
    } cases[] = {
        { "apply_limiter", "limiter", "Limiter" },
        { "apply_fade", "fade", "Fade Out" },
        { "reverse", "reverse", "Reverse" },
        { "silence", "silence", "Silence" },
        { "apply_noise_gate", "noise_gate", "NoiseGate" },
        { "declip", "declip", "Declip" },
        { "apply_reverb", "reverb", "Reverb" },
        { "apply_chorus", "chorus", "Chorus" },
        { "apply_phaser", "phaser", "Phaser" },
        { "apply_saturation", "saturation", "Saturation" },
        { "apply_ladder_filter", "ladder_filter", "LadderFilter" },
        { "apply_flanger", "flanger", "Flanger" },
        { "apply_delay", "delay", "Delay" },
        { "apply_distortion", "distortion", "Distortion" },
        { "apply_bitcrusher", "bitcrusher", "Bitcrusher" },
        { "apply_tremolo", "tremolo", "Tremolo" },
        { "apply_auto_pan", "auto_pan", "Auto-Pan" },
        { "apply_stereo_widener", "stereo_widener", "Stereo Widener" },
        { "apply_ring_modulator", "ring_modulator", "Ring Modulator" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tool);
        const auto before = a->effects.size();
        const auto result = call (c.tool);
        // Reading "applied" with an empty default lets an error answer fail here with its text
        // printed, instead of throwing on the missing key.
        ASSERT_EQ (result.value ("applied", ""), c.applied) << result.dump();
        EXPECT_EQ (result["channel"], "all");
        // The stack is not cleared between rows, so growth by one is checked rather than a fixed
        // size.
        ASSERT_EQ (a->effects.size(), before + 1);
        EXPECT_EQ (last().effect->getName(), c.effectName);
        for (const auto& p : last().effect->getParameters())
        {
            const auto key = p.id.toStdString();
            // Some parameters are not echoed, and choices come back as words while the effect
            // stores an index, so only numeric echoes can be compared.
            if (result.contains (key) && result[key].is_number())
            {
                // The echo is a widened float, so narrowing it gives back the same value and exact
                // equality holds.
                EXPECT_EQ ((float) result[key].get<double>(), p.value) << key;
            }
        }
    }

    // Defaults are single-precision values widened for the answer.
    const auto reverb = call ("apply_reverb");
    EXPECT_EQ (reverb["wet_level"], (double) 0.33f);
    // Pins the printed digits: 0.33 has no exact float, and widening the nearest one shows its
    // full value.
    EXPECT_EQ (reverb["wet_level"].dump(), "0.33000001311302185");
    EXPECT_EQ (call ("apply_stereo_widener")["width"].dump(), "1.2999999523162842");
    // A tool without settings echoes only its name, channel and file.
    EXPECT_EQ (call ("reverse"), (json { { "applied", "reverse" }, { "channel", "all" }, { "file", fileA } }));
}

TEST_F (EffectTools, WordArgumentsSelectTheirChoice)
{
    // Each row gives an input word, the index it selects and the word echoed. Fade and declip
    // compare the word exactly and echo it as sent, so "IN" selects index 1 and "Cubic" index 0.
    // The other tools here ignore case, and a word they do not know selects index 0. "Asymmetric"
    // is another word for distortion's "tube". The ladder filter echoes the word in capitals,
    // known or not.
    const struct
    {
        const char* tool;
        const char* input;
        const char* parameterId;
        // Position of the choice in the effect's list, stored as a float like any other parameter.
        float index;
        const char* echoKey;
        const char* echo;
    } cases[] = {
        { "apply_fade", R"({"direction": "in"})", "direction", 0, "direction", "in" },
        { "apply_fade", R"({"direction": "IN"})", "direction", 1, "direction", "IN" },
        { "apply_fade", R"({})", "direction", 1, "direction", "out" },
        { "apply_saturation", R"({"mode": "HARD"})", "mode", 1, "mode", "hard" },
        { "apply_saturation", R"({"mode": "tube"})", "mode", 0, "mode", "soft" },
        { "apply_ladder_filter", R"({"mode": "hp24"})", "mode", 4, "mode", "HP24" },
        { "apply_ladder_filter", R"({"mode": "notch"})", "mode", 0, "mode", "NOTCH" },
        { "apply_distortion", R"({"mode": "Asymmetric"})", "mode", 1, "mode", "tube" },
        { "apply_distortion", R"({"mode": "Foldback"})", "mode", 4, "mode", "foldback" },
        { "apply_distortion", R"({"mode": "crunch"})", "mode", 0, "mode", "overdrive" },
        { "apply_tremolo", R"({"waveform": "SQUARE"})", "waveform", 2, "waveform", "square" },
        { "apply_tremolo", R"({"waveform": "saw"})", "waveform", 0, "waveform", "sine" },
        { "apply_auto_pan", R"({"waveform": "Triangle"})", "waveform", 1, "waveform", "triangle" },
        { "apply_auto_pan", R"({"waveform": "square"})", "waveform", 0, "waveform", "sine" },
        { "apply_delay", R"({"ping_pong": "ON"})", "ping_pong", 1, "ping_pong", "on" },
        { "apply_delay", R"({"ping_pong": "yes"})", "ping_pong", 0, "ping_pong", "off" },
        { "declip", R"({"method": "cubic"})", "method", 1, "method", "cubic" },
        { "declip", R"({"method": "Cubic"})", "method", 0, "method", "Cubic" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tool) + " " + c.input);
        const auto result = call (c.tool, c.input);
        ASSERT_TRUE (result.contains ("applied")) << result.dump();
        EXPECT_EQ (parameter (c.parameterId), c.index);
        EXPECT_EQ (result[c.echoKey], c.echo);
    }
    // The direction also decides the effect's name: "Fade In" here, "Fade Out" by default.
    call ("apply_fade", R"({"direction": "in"})");
    EXPECT_EQ (last().effect->getName(), "Fade In");
    EXPECT_EQ (parameter ("curve"), 0.0f);
}

TEST_F (EffectTools, NormalizeIsAlwaysLoudnessMode)
{
    EXPECT_EQ (call ("normalize"), (json { { "applied", "normalize" }, { "channel", "all" }, { "target_lufs", -14.0 }, { "true_peak_db", -1.0 }, { "file", fileA } }));
    EXPECT_EQ (last().effect->getName(), "Normalize");
    // Index 1 is the loudness mode.
    EXPECT_EQ (parameter ("mode"), 1.0f);
    EXPECT_EQ (parameter ("target_lufs"), -14.0f);
    // The tool's true_peak_db arrives in the effect as ceiling_db. The separate peak_db keeps its
    // own default, which happens to be -1 as well.
    EXPECT_EQ (parameter ("ceiling_db"), -1.0f);
    EXPECT_EQ (parameter ("peak_db"), -1.0f);

    // A peak mode or level in the input changes nothing.
    const auto result = call ("normalize", R"({"mode": 0, "peak_db": -6, "target_lufs": -23, "true_peak_db": -2})");
    EXPECT_FALSE (result.contains ("mode"));
    EXPECT_EQ (parameter ("mode"), 1.0f);
    EXPECT_EQ (parameter ("peak_db"), -1.0f);
    EXPECT_EQ (parameter ("target_lufs"), -23.0f);
    EXPECT_EQ (parameter ("ceiling_db"), -2.0f);
}

TEST_F (EffectTools, EqTakesUpToEightCompleteBands)
{
    // Builds a band with just the two required keys, leaving gain and q to their defaults.
    const auto band = [] (const char* type, double freq)
    {
        return json { { "filter_type", type }, { "freq_hz", freq } };
    };
    auto eight = json::array();
    for (int i = 0; i < 8; ++i)
        eight.push_back (band ("peak", 100.0 * (i + 1)));
    // Three of the eight are replaced to test the reading of the type: "Low-Shelf" and "low_shelf"
    // both give a low shelf, and "bandpass" gives a peak band. The echo keeps the word as it was
    // sent.
    eight[0] = { { "filter_type", "Low-Shelf" }, { "freq_hz", 120 }, { "gain_db", -4 }, { "q", 1.5 } };
    eight[1] = band ("low_shelf", 200);
    eight[2] = band ("bandpass", 300);

    // Goes to the executor with a JSON value built in code, since these bands are easier to
    // assemble than to write as text.
    const auto result = executor.execute ("apply_eq", { { "bands", eight } });
    ASSERT_EQ (result.value ("applied", ""), "eq") << result.dump();
    EXPECT_EQ (result["channel"], "all");
    ASSERT_EQ (result["bands"].size(), 8u);
    EXPECT_EQ (result["bands"][0], (json { { "filter_type", "Low-Shelf" }, { "freq_hz", 120.0 }, { "gain_db", -4.0 }, { "q", 1.5 } }));
    // The defaults are 0 dB and a q of 0.707, again a float widened to double.
    EXPECT_EQ (result["bands"][2], (json { { "filter_type", "bandpass" }, { "freq_hz", 300.0 }, { "gain_db", 0.0 }, { "q", (double) 0.707f } }));

    // The bands are checked on the concrete effect, which needs the cast from the general effect
    // type.
    const auto* eq = dynamic_cast<const ParametricEQ*> (last().effect.get());
    ASSERT_NE (eq, nullptr);
    ASSERT_EQ (eq->bands.size(), 8u);
    EXPECT_EQ (eq->bands[0].type, ParametricEQ::LowShelf);
    EXPECT_EQ (eq->bands[0].gainDb, -4.0f);
    EXPECT_EQ (eq->bands[0].q, 1.5f);
    EXPECT_EQ (eq->bands[1].type, ParametricEQ::LowShelf);
    EXPECT_EQ (eq->bands[2].type, ParametricEQ::Peak);
    // The last band was built with 100 times 8, or 800 Hz, so the order of the input is kept.
    EXPECT_EQ (eq->bands[7].freqHz, 800.0f);
    for (const auto& placed : eq->bands)
        EXPECT_TRUE (placed.on);

    // The ninth entry is not a band at all, yet the expected error is about the number: the count
    // is checked before the bands are read.
    auto nine = eight;
    nine.push_back ("not even a band");
    // Two complete bands come before the one without a frequency. The whole call must be refused,
    // not cut down to the two that are usable.
    auto thirdIncomplete = json::array ({ band ("peak", 100), band ("notch", 200), { { "filter_type", "peak" } } });
    // "bands" must be a non-empty array, so a single band outside an array is refused like a
    // missing one. A number in the array counts as an incomplete band.
    const struct
    {
        json input;
        const char* error;
    } refusals[] = {
        { json::object(), "apply_eq requires a non-empty 'bands' array." },
        { { { "bands", json::array() } }, "apply_eq requires a non-empty 'bands' array." },
        { { { "bands", band ("peak", 100) } }, "apply_eq requires a non-empty 'bands' array." },
        { { { "bands", nine } }, "apply_eq supports at most 8 bands." },
        { { { "bands", thirdIncomplete } }, "Each band requires 'filter_type' and 'freq_hz'." },
        { { { "bands", json::array ({ 440 }) } }, "Each band requires 'filter_type' and 'freq_hz'." },
    };
    for (const auto& r : refusals)
        EXPECT_EQ (executor.execute ("apply_eq", r.input), (json { { "error", r.error } })) << r.input.dump();
    // Only the first, valid call left an effect.
    EXPECT_EQ (a->effects.size(), 1u);
}

TEST_F (EffectTools, DeclipReportsTheClippingBeforeTheRepair)
{
    // The sine peaks at 0.5, so nothing counts as clipped. The threshold is the float nearest to
    // -0.001, widened.
    EXPECT_EQ (call ("declip"), (json { { "applied", "declip" }, { "channel", "all" }, { "clipped_runs", 0 }, { "clipped_samples_repaired", 0 }, { "headroom_db", 0.0 }, { "method", "auto" }, { "threshold_db", (double) -0.001f }, { "file", fileA } }));

    // Two clipped runs on the right channel only: a repair of the left still counts them.
    auto audio = testsignals::sine (2, (int) rate, rate, 440.0, 0.5f);
    // Five samples at +1 and three at -1 make 8 clipped samples in two runs, so both polarities
    // must be counted.
    for (int i = 1000; i < 1005; ++i)
        audio.setSample (1, i, 1.0f);
    for (int i = 3000; i < 3003; ++i)
        audio.setSample (1, i, -1.0f);
    a->setAudio (audio, rate, 24);
    const auto result = call ("declip", R"({"channel": "left"})");
    EXPECT_EQ (result["clipped_samples_repaired"], 8);
    EXPECT_EQ (result["clipped_runs"], 2);
    EXPECT_EQ (result["channel"], "left");

    // Only the working range is measured.
    liveSelection = { 2000, 4000 };
    // Samples 2000 to 4000 hold only the second run, hence 3.
    EXPECT_EQ (call ("declip")["clipped_samples_repaired"], 3);
}

TEST_F (EffectTools, DenoiseNeedsTheEncoderModel)
{
    // Starts without any model file, so the first call fails on the missing encoder.
    const juce::File empty = testsignals::makeTempFolder ("dorez-no-denoiser");
    {
        // The setting lasts for this block only; it is made again below, once the folder has an
        // encoder file in it.
        const ScopedEnv models ("DOREZ_MODEL_DIR", empty.getFullPathName().toStdString());
        EXPECT_EQ (call ("denoise"), (json { { "error", "Denoise model not found. Set DOREZ_MODEL_DIR to the folder containing DeepFilterNet3 (enc/erb_dec/df_dec.onnx). Run scripts/fetch_models.sh, which places them in models/DeepFilterNet3, or set DOREZ_MODEL_DIR to a folder that holds them." } }));
        // A missing model is refused outright: nothing is placed, unlike the model below that is
        // there but cannot be loaded.
        EXPECT_TRUE (a->effects.empty());
    }

    // Only the encoder is looked for; the value goes to the effect as given.
    ASSERT_TRUE (empty.getChildFile ("enc.onnx").replaceWithText ("not a model"));
    const ScopedEnv models ("DOREZ_MODEL_DIR", empty.getFullPathName().toStdString());
    // A model that does not load leaves the audio as it was, and the answer says so.
    auto answer = call ("denoise", R"({"max_attenuation_db": 150, "channel": "2"})");
    const auto warning = juce::String (answer["warning"].get<std::string>());
    EXPECT_TRUE (warning.startsWith ("The audio was left unchanged: ")) << warning;
    EXPECT_TRUE (warning.contains ("scripts/fetch_models.sh")) << warning;
    // The warning was checked by its opening and its hint, because the rest comes from the failure
    // itself. With it removed, the remaining answer can be compared whole.
    answer.erase ("warning");
    EXPECT_EQ (answer, (json { { "applied", "denoise" }, { "channel", "right" }, { "max_attenuation_db", 150.0 }, { "file", fileA } }));
    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (last().effect->getName(), "Denoise");
    EXPECT_EQ (parameter ("max_attenuation_db"), 150.0f);
    // The effect is on the stack even though its model is unusable, so the render has to cope with
    // that.
    EXPECT_TRUE (testsignals::allFinite (a->getRendered().toBuffer()));
    empty.deleteRecursively();
}

#if DOREZ_NEURAL_MODELS
// A denoiser that cannot run leaves the audio as it was, and the answer says so.
TEST_F (EffectTools, DenoiseThatCannotRunSaysSo)
{
    // Rendered before the effect is placed, for the exact comparison at the end.
    const auto before = a->getRendered().toBuffer();
    const ScopedEnv models ("DOREZ_MODEL_DIR", juce::File (juce::SystemStats::getEnvironmentVariable ("DOREZ_STANDIN_MODELS", {})).getChildFile ("denoiser/three_frames_only").getFullPathName().toStdString());
    const auto result = call ("denoise");
    EXPECT_EQ (result["applied"], "denoise");
    EXPECT_TRUE (juce::String (result.value ("warning", "")).startsWith ("The audio was left unchanged: The denoiser's model failed: ")) << result.dump();
    // Every bit must match, since even a faint change would contradict the warning.
    EXPECT_TRUE (testsignals::bitIdentical (a->getRendered().toBuffer(), before));
}
#endif

// Values far outside every sensible range are placed and echoed as given; the effects keep the
// render finite.
TEST_F (EffectTools, HostileValuesRenderFinite)
{
    // The values cover zero, negative and huge settings. 1e39 is an ordinary double but lies above
    // the largest float, about 3.4e38, so it cannot arrive in a float parameter as it is. The
    // equaliser row combines a frequency and a q of zero with negative ones.
    const struct
    {
        const char* tool;
        const char* input;
    } cases[] = {
        { "apply_gain", R"({"db": 1e39})" },
        { "apply_gain", R"({"db": -1e300})" },
        { "normalize", R"({"target_lufs": 1000, "true_peak_db": 1e30})" },
        { "apply_compressor", R"({"threshold_db": 1e30, "ratio": 0.5, "attack_ms": -5, "release_ms": 0, "makeup_db": 500})" },
        { "apply_limiter", R"({"ceiling_db": 100, "release_ms": -1})" },
        { "apply_noise_gate", R"({"threshold_db": 0, "ratio": -1, "attack_ms": 0, "release_ms": 1e39})" },
        { "declip", R"({"threshold_db": -1e30, "headroom_db": 1e30})" },
        { "apply_reverb", R"({"room_size": 1e30, "damping": -5, "wet_level": 3, "dry_level": -1e39, "width": 7})" },
        { "apply_chorus", R"({"rate_hz": 1e9, "depth": 50, "centre_delay_ms": 1e9, "feedback": 5, "mix": 3})" },
        { "apply_phaser", R"({"rate_hz": -1, "depth": -3, "centre_freq_hz": 1e12, "feedback": -7, "mix": 3})" },
        { "apply_saturation", R"({"drive_db": 1e30})" },
        { "apply_ladder_filter", R"({"cutoff_hz": -100, "resonance": 50, "drive": 1e39})" },
        { "apply_flanger", R"({"rate_hz": 1e39, "depth": 9, "centre_delay_ms": -4, "feedback": 2, "mix": -1})" },
        { "apply_delay", R"({"delay_ms": 1e9, "feedback": 5, "mix": 3, "ping_pong": "on"})" },
        { "apply_distortion", R"({"drive_db": 1e4, "tone": -9, "bias": 1e30, "mix": 2, "level_db": 1e39})" },
        { "apply_bitcrusher", R"({"sample_rate_hz": 0, "bit_depth": 2.5, "mix": 3})" },
        { "apply_bitcrusher", R"({"sample_rate_hz": -1e39, "bit_depth": -1e39})" },
        { "apply_tremolo", R"({"rate_hz": -1e30, "depth": 40})" },
        { "apply_auto_pan", R"({"rate_hz": 1e39, "depth": -8})" },
        { "apply_stereo_widener", R"({"width": -1e38})" },
        { "apply_ring_modulator", R"({"carrier_hz": 1e39, "mix": -3})" },
        { "apply_eq", R"({"bands": [{"filter_type": "peak", "freq_hz": 0, "gain_db": 1e6, "q": 0}, {"filter_type": "highpass", "freq_hz": -1e39, "q": -1}]})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tool) + " " + c.input);
        // Each effect alone on the sine, so none renders only what another already silenced.
        a->undo();
        // The undo must have removed the previous row's effect. On the first pass there is no step
        // to undo, and the stack is empty anyway.
        ASSERT_TRUE (a->effects.empty());
        const auto result = call (c.tool, c.input);
        // None of these is refused, so it falls to the effects, not to the tool, to cope with the
        // value.
        EXPECT_TRUE (result.contains ("applied")) << result.dump();
        EXPECT_EQ (a->effects.size(), 1u);
        EXPECT_TRUE (testsignals::allFinite (a->getRendered().toBuffer()));
    }

    // A bit depth between two whole numbers is not rounded, and a mix of 3 is not limited to 1,
    // neither in the answer nor, for the depth, in the stored parameter.
    const auto echoed = call ("apply_bitcrusher", R"({"bit_depth": 2.5, "mix": 3})");
    EXPECT_EQ (echoed["bit_depth"], 2.5);
    EXPECT_EQ (echoed["mix"], 3.0);
    EXPECT_EQ (parameter ("bit_depth"), 2.5f);
    // A ratio below 1 is likewise kept as sent.
    EXPECT_EQ (call ("apply_compressor", R"({"threshold_db": -20, "ratio": 0.5})")["ratio"], 0.5);
    EXPECT_EQ (parameter ("ratio"), 0.5f);
}

TEST_F (EffectTools, OneRequestIsOneUndoStep)
{
    // Calls between beginRequest() and endRequest() share one undo step, however many effects they
    // place.
    beginRequest();
    call ("apply_gain", R"({"db": -6})");
    call ("apply_reverb");
    // Refused for its empty list, so four calls place three effects. A refusal in the middle must
    // not split or end the request's step.
    call ("apply_eq", R"({"bands": []})");
    call ("apply_fade", R"({"direction": "in", "channel": "left"})");
    endRequest();

    EXPECT_EQ (a->effects.size(), 3u);
    EXPECT_EQ (a->history.getNumSteps(), 1);
    EXPECT_EQ (a->history.getUndoName(), "AI edits");
    // One undo takes away all three effects, and the peak returns to the sine's own 0.5.
    a->undo();
    EXPECT_TRUE (a->effects.empty());
    EXPECT_NEAR (peak (0), 0.5f, 1.0e-3f);
}
}
