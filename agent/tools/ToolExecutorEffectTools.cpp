// The executor's built-in effects: each call turns its arguments into one effect of the
// catalogue, places it over the working range and channels, and echoes the values it used.
#include "agent/tools/ToolExecutor.h"

#include "agent/tools/DeferredAnswer.h"
#include "agent/tools/ToolArguments.h"
#include "analysis/RepairAnalysis.h"
#include "document/AudioDocument.h"
#include "document/RenderedReading.h"
#include "effects/EffectCatalogue.h"
#include "effects/NeuralDenoise.h"
#include "effects/ParametricEQ.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace
{
using nlohmann::json;

// A word argument's meaning: the choice index the effect stores and the word the answer echoes.
struct Choice
{
    int index = 0;
    std::string echo;
};

using WordRule = Choice (*) (const juce::String& word);

// One argument of an effect tool: a number, or a word when rule is set. The parameter it sets
// has the argument's own id unless parameter names another.
struct Argument
{
    const char* key;
    float fallback = 0.0f;
    const char* wordFallback = nullptr;
    WordRule rule = nullptr;
    const char* parameter = nullptr;
};

// A setting that a tool always makes, whatever its arguments say.
struct FixedSetting
{
    const char* parameter;
    float value;
};

struct EffectTool
{
    const char* applied;    // the answer's "applied" word
    const char* effectName; // the catalogue's display name of the effect placed
    std::vector<Argument> arguments;
    std::vector<FixedSetting> fixed;
};

// The model's numbers are kept in single precision, like every effect setting. A value beyond
// float's range becomes an infinity of its sign rather than an undefined conversion; the
// effects tame it when they render.
float toFloatOrInfinity (double value)
{
    constexpr double largest = (double) std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return (float) value;
}

Argument number (const char* key, float fallback, const char* parameter = nullptr)
{
    return { key, fallback, nullptr, nullptr, parameter };
}

Argument word (const char* key, const char* fallback, WordRule rule)
{
    return { key, 0.0f, fallback, rule, nullptr };
}

Choice fadeDirection (const juce::String& text)
{
    // Only the exact word fades in: the model gets what it asked for or the safe default.
    return { text == "in" ? 0 : 1, text.toStdString() };
}

Choice declipMethod (const juce::String& text)
{
    return { text == "cubic" ? 1 : 0, text.toStdString() };
}

Choice saturationMode (const juce::String& text)
{
    const bool hard = text.toLowerCase() == "hard";
    return { hard ? 1 : 0, hard ? "hard" : "soft" };
}

Choice ladderMode (const juce::String& text)
{
    static const juce::StringArray modes { "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" };
    const auto upper = text.toUpperCase();
    return { std::max (0, modes.indexOf (upper)), upper.toStdString() };
}

Choice pingPong (const juce::String& text)
{
    const bool on = text.toLowerCase() == "on";
    return { on ? 1 : 0, on ? "on" : "off" };
}

Choice distortionMode (const juce::String& text)
{
    static const juce::StringArray modeNames { "overdrive", "tube", "fuzz", "rectifier", "foldback" };
    const auto lower = text.toLowerCase();
    // The asymmetric curve is the tube curve under the name models often reach for.
    const int index = lower == "asymmetric" ? 1 : std::max (0, modeNames.indexOf (lower));
    return { index, modeNames[index].toStdString() };
}

Choice tremoloWaveform (const juce::String& text)
{
    static const juce::StringArray waveforms { "sine", "triangle", "square" };
    const int index = std::max (0, waveforms.indexOf (text.toLowerCase()));
    return { index, waveforms[index].toStdString() };
}

Choice autoPanWaveform (const juce::String& text)
{
    const bool triangle = text.toLowerCase() == "triangle";
    return { triangle ? 1 : 0, triangle ? "triangle" : "sine" };
}

// The tools that are one effect with settings read straight from their arguments, in the
// order each reads them.
const std::map<std::string, EffectTool>& effectTools()
{
    static const std::map<std::string, EffectTool> tools {
        { "apply_gain", { "gain", "Gain", { number ("db", 0.0f) }, {} } },
        { "normalize", { "normalize", "Normalize", { number ("target_lufs", -14.0f), number ("true_peak_db", -1.0f, "ceiling_db") }, { { "mode", 1.0f }, { "peak_db", -1.0f } } } },
        { "apply_compressor", { "compressor", "Compressor", { number ("threshold_db", 0.0f), number ("ratio", 1.0f), number ("attack_ms", 10.0f), number ("release_ms", 100.0f), number ("makeup_db", 0.0f) }, {} } },
        { "apply_limiter", { "limiter", "Limiter", { number ("ceiling_db", -1.0f), number ("release_ms", 100.0f) }, {} } },
        { "apply_fade", { "fade", "Fade In", { word ("direction", "out", fadeDirection) }, { { "curve", 0.0f } } } },
        { "reverse", { "reverse", "Reverse", {}, {} } },
        { "silence", { "silence", "Silence", {}, {} } },
        { "apply_noise_gate", { "noise_gate", "NoiseGate", { number ("threshold_db", -40.0f), number ("ratio", 10.0f), number ("attack_ms", 1.0f), number ("release_ms", 100.0f) }, {} } },
        { "declip", { "declip", "Declip", { number ("threshold_db", -0.001f), number ("headroom_db", 0.0f), word ("method", "auto", declipMethod) }, {} } },
        { "apply_reverb", { "reverb", "Reverb", { number ("room_size", 0.5f), number ("damping", 0.5f), number ("wet_level", 0.33f), number ("dry_level", 0.4f), number ("width", 1.0f) }, {} } },
        { "apply_chorus", { "chorus", "Chorus", { number ("rate_hz", 1.0f), number ("depth", 0.25f), number ("centre_delay_ms", 7.0f), number ("feedback", 0.0f), number ("mix", 0.5f) }, {} } },
        { "apply_phaser", { "phaser", "Phaser", { number ("rate_hz", 1.0f), number ("depth", 0.5f), number ("centre_freq_hz", 1000.0f), number ("feedback", 0.0f), number ("mix", 0.5f) }, {} } },
        { "apply_saturation", { "saturation", "Saturation", { number ("drive_db", 6.0f), word ("mode", "soft", saturationMode) }, {} } },
        { "apply_ladder_filter", { "ladder_filter", "LadderFilter", { number ("cutoff_hz", 1000.0f), number ("resonance", 0.0f), number ("drive", 1.0f), word ("mode", "lp12", ladderMode) }, {} } },
        { "apply_flanger", { "flanger", "Flanger", { number ("rate_hz", 0.2f), number ("depth", 0.6f), number ("centre_delay_ms", 2.0f), number ("feedback", 0.5f), number ("mix", 0.5f) }, {} } },
        { "apply_delay", { "delay", "Delay", { number ("delay_ms", 300.0f), number ("feedback", 0.35f), number ("mix", 0.35f), word ("ping_pong", "off", pingPong) }, {} } },
        { "apply_distortion", { "distortion", "Distortion", { number ("drive_db", 18.0f), word ("mode", "overdrive", distortionMode), number ("tone", 0.7f), number ("bias", 0.0f), number ("mix", 1.0f), number ("level_db", 0.0f) }, {} } },
        { "apply_bitcrusher", { "bitcrusher", "Bitcrusher", { number ("sample_rate_hz", 8000.0f), number ("bit_depth", 8.0f), number ("mix", 1.0f) }, {} } },
        { "apply_tremolo", { "tremolo", "Tremolo", { number ("rate_hz", 5.0f), number ("depth", 0.5f), word ("waveform", "sine", tremoloWaveform) }, {} } },
        { "apply_auto_pan", { "auto_pan", "Auto-Pan", { number ("rate_hz", 1.0f), number ("depth", 1.0f), word ("waveform", "sine", autoPanWaveform) }, {} } },
        { "apply_stereo_widener", { "stereo_widener", "Stereo Widener", { number ("width", 1.3f) }, {} } },
        { "apply_ring_modulator", { "ring_modulator", "Ring Modulator", { number ("carrier_hz", 200.0f), number ("mix", 1.0f) }, {} } },
    };
    return tools;
}

// Reads each argument with its default into the effect and echoes the value used into answer.
void readArguments (const EffectTool& tool, const json& input, Effect& effect, json& answer)
{
    for (const auto& fixed : tool.fixed)
        effect.setParameter (fixed.parameter, fixed.value);

    for (const auto& argument : tool.arguments)
    {
        const juce::String parameter = argument.parameter != nullptr ? argument.parameter : argument.key;
        if (argument.rule != nullptr)
        {
            const auto choice = argument.rule (toolargs::text (input, argument.key, argument.wordFallback));
            effect.setParameter (parameter, (float) choice.index);
            answer[argument.key] = choice.echo;
        }
        else
        {
            const float value = toFloatOrInfinity (toolargs::number (input, argument.key, (double) argument.fallback));
            effect.setParameter (parameter, value);
            answer[argument.key] = value;
        }
    }
}

// Completes an answer once the placed effect has rendered (a failure the placed copy reported).
using AnswerCompletion = std::function<void (json& answer)>;

json place (Effect& effect, AudioDocument& doc, Selection range, const ChannelSpec& channels, json answer,
            AnswerCompletion* completion, AnswerCompletion complete = {})
{
    if (! doc.hasRoomForEffects (1))
        return ToolExecutor::errorResult (AudioDocument::stackFullMessage().toStdString());
    answer["channel"] = channels.label;
    if (doc.applyEffect (effect, range, channels.channels) < 0 && doc.storageFailure.isNotEmpty())
        return ToolExecutor::notPlacedForRoom (doc);
    *completion = std::move (complete);
    return answer;
}

std::optional<json> requiredArgumentsError (const std::string& name, const json& input)
{
    if (name == "apply_gain")
    {
        const auto db = input.find ("db");
        if (db == input.end() || ! db->is_number())
            return ToolExecutor::errorResult ("apply_gain requires a numeric 'db'.");
    }
    if (name == "apply_compressor" && ! (toolargs::has (input, "threshold_db") && toolargs::has (input, "ratio")))
        return ToolExecutor::errorResult ("apply_compressor requires threshold_db and ratio.");
    return std::nullopt;
}

// How many clipped samples and runs the range holds before the repair, over every channel: read
// from the rendered audio as it is before the repair, a block at a time.
ToolExecutor::LaterReading clippingReport (const AudioDocument& doc, Selection range)
{
    ToolExecutor::LaterReading report;
    report.read = [audio = doc.getRenderedShare(), range] (const std::function<bool()>& shouldStop) -> std::optional<json>
    {
        Analysis::ClippingCount count;
        const auto read = RenderedReading::forEachBlock (*audio, { range.start, range.end }, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                                                         {
                                                             count.add (block);
                                                             return shouldStop == nullptr || ! shouldStop(); });
        if (! read)
            return std::nullopt;
        return json { { "clipped_samples_repaired", count.clippedSamples() }, { "clipped_runs", count.runs() } };
    };
    report.complete = [] (json& answer, json counted)
    {
        answer.update (counted);
    };
    return report;
}

constexpr int maxEqBands = 8;

json applyEq (const json& input, AudioDocument& doc, Selection range, const ChannelSpec& channels, AnswerCompletion* completion)
{
    const auto bandsArg = input.find ("bands");
    if (bandsArg == input.end() || ! bandsArg->is_array() || bandsArg->empty())
        return ToolExecutor::errorResult ("apply_eq requires a non-empty 'bands' array.");
    if (bandsArg->size() > (size_t) maxEqBands)
        return ToolExecutor::errorResult ("apply_eq supports at most 8 bands.");

    // Every band is checked before any is read, so a bad band places nothing.
    for (const auto& band : *bandsArg)
        if (! band.is_object() || ! toolargs::has (band, "filter_type") || ! toolargs::has (band, "freq_hz"))
            return ToolExecutor::errorResult ("Each band requires 'filter_type' and 'freq_hz'.");

    std::vector<ParametricEQ::Band> bands;
    auto echoed = json::array();
    for (const auto& band : *bandsArg)
    {
        const auto filterType = toolargs::text (band, "filter_type", {});
        ParametricEQ::Band parsed;
        parsed.type = ParametricEQ::bandTypeFromString (filterType);
        parsed.freqHz = toFloatOrInfinity (toolargs::number (band, "freq_hz", 1000.0));
        parsed.gainDb = toFloatOrInfinity (toolargs::number (band, "gain_db", 0.0));
        parsed.q = toFloatOrInfinity (toolargs::number (band, "q", (double) 0.707f));
        bands.push_back (parsed);
        echoed.push_back ({ { "filter_type", filterType.toStdString() }, { "freq_hz", parsed.freqHz }, { "gain_db", parsed.gainDb }, { "q", parsed.q } });
    }

    ParametricEQ eq (std::move (bands));
    return place (eq, doc, range, channels, { { "applied", "eq" }, { "bands", echoed } }, completion);
}

json applyDenoise (const json& input, AudioDocument& doc, Selection range, const ChannelSpec& channels, AnswerCompletion* completion)
{
    const auto folder = NeuralDenoise::defaultModelDir();
    if (folder == juce::File() || ! folder.getChildFile ("enc.onnx").existsAsFile())
        return ToolExecutor::errorResult (("Denoise model not found. Set DOREZ_MODEL_DIR to the folder containing DeepFilterNet3 "
                                           "(enc/erb_dec/df_dec.onnx). " +
                                           NeuralDenoise::fetchModelsHint())
                                              .toStdString());

    const float maxAttenuation = toFloatOrInfinity (toolargs::number (input, "max_attenuation_db", 100.0));
    NeuralDenoise denoise (maxAttenuation);
    // The placed copy shares its failure report with this one's.
    std::shared_ptr<NeuralDenoise> report (static_cast<NeuralDenoise*> (denoise.clone().release()));
    return place (denoise, doc, range, channels, { { "applied", "denoise" }, { "max_attenuation_db", maxAttenuation } }, completion,
                  [report] (json& answer)
                  {
                      if (const auto failure = report->lastRenderFailure(); failure.isNotEmpty())
                          answer["warning"] = ("The audio was left unchanged: " + failure).toStdString();
                  });
}
}

std::optional<nlohmann::json> ToolExecutor::runEffectTool (const std::string& name, const nlohmann::json& input,
                                                           AudioDocument& doc, Selection range, const ChannelSpec& channels)
{
    auto* completion = &completeAfterRender;
    if (name == "apply_eq")
        return applyEq (input, doc, range, channels, completion);
    if (name == "denoise")
        return applyDenoise (input, doc, range, channels, completion);

    const auto& tools = effectTools();
    const auto tool = tools.find (name);
    if (tool == tools.end())
        return std::nullopt;

    if (auto error = requiredArgumentsError (name, input))
        return *error;

    auto effect = EffectSerialization::createEffectByName (tool->second.effectName);
    if (effect == nullptr)
        return errorResult (name + ": the effect is not available.");
    json answer { { "applied", tool->second.applied } };
    readArguments (tool->second, input, *effect, answer);

    // Read only when the repair is placed, which a full stack refuses.
    if (name == "declip" && doc.hasRoomForEffects (1))
        answer = readAudio (clippingReport (doc, range), std::move (answer));

    return place (*effect, doc, range, channels, std::move (answer), completion);
}
