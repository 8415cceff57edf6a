// The executor's hosted plug-ins and overdubs: tools that place an effect built from more than
// the call's own numbers.
#include "agent/tools/ToolExecutor.h"
#include "document/RenderedReading.h"

#include "agent/tools/ToolArguments.h"
#include "document/AudioDocument.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace
{
// As many as a placed plug-in reports, so that both plug-in tools list the same ids.
constexpr int maxDescribedParameters = PluginEffect::maxListedParameters;
// What a plug-in instance for a quick look is prepared with.
constexpr int describeBlockSize = 512;

nlohmann::json parameterEntry (const juce::String& id, const juce::String& label, float value)
{
    return { { "id", id.toStdString() }, { "label", label.toStdString() }, { "value", (double) value } };
}

nlohmann::json parametersOf (const Effect& effect)
{
    auto list = nlohmann::json::array();
    for (const auto& param : effect.getParameters())
        list.push_back (parameterEntry (param.id, param.label, param.value));
    return list;
}

// The installed plug-in a call names, or nothing and the refusal; notFoundEnd closes the
// sentence that names the missing plug-in.
std::unique_ptr<juce::PluginDescription> findNamedPlugin (const PluginManager* manager, const juce::String& name,
                                                          const char* notFoundEnd, nlohmann::json& refusal)
{
    if (manager == nullptr)
    {
        refusal = ToolExecutor::errorResult ("Plugin hosting is unavailable.");
        return {};
    }
    auto found = manager->findByName (name);
    if (found == nullptr)
        refusal = ToolExecutor::errorResult ("No installed plugin named '" + name.toStdString() + notFoundEnd);
    return found;
}

// The source of an overdub: its audio (a buffer of its own, or another file's audio shared),
// the rate it was recorded at and how the answer names it. An empty error means the source is
// ready.
struct OverdubSource
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double rate = 0.0;
    juce::String label;
    std::string error;
    std::shared_ptr<const ClipAudio> shared;

    int length() const { return audio != nullptr ? audio->getNumSamples() : shared->getNumSamples(); }
};

// A source that cannot be had, and why.
OverdubSource refusal (std::string error)
{
    OverdubSource refused;
    refused.error = std::move (error);
    return refused;
}

// The snippet's audio as the library's worker read it for this call, else read here; either
// way decoded into the budgeted storage and shared, never copied.
OverdubSource snippetSource (const SnippetLibrary* library, const juce::String& name, std::optional<ToolExecutor::ReadSnippet> read)
{
    if (library == nullptr)
        return refusal ("The snippet library is unavailable.");

    const auto quoted = "'" + name.toStdString() + "'";
    for (const auto& snippet : library->snippets)
    {
        if (snippet.type != 0 || snippet.name != name)
            continue;
        double clipRate = 0.0;
        SourceAudio::SharedVersion clip;
        juce::String failure;
        if (read.has_value() && read->name == name)
        {
            clip = std::move (read->audio);
            clipRate = read->sampleRate;
            failure = read->failure;
        }
        else
        {
            clip = library->loadAudio (snippet, clipRate, failure);
        }
        auto whole = clip != nullptr ? clip->whole() : nullptr;
        if (whole == nullptr || whole->getNumSamples() < 1)
            return refusal ("Could not load audio for snippet " + quoted + "." + (failure.isEmpty() ? std::string() : " " + failure.toStdString()));
        return { std::move (whole), clipRate, snippet.name, {}, {} };
    }
    return refusal ("No audio snippet named " + quoted + ". Call list_snippets.");
}

OverdubSource fileSource (const std::vector<OpenDoc>& docs, int id)
{
    const auto idText = std::to_string (id);
    for (const auto& open : docs)
    {
        if (open.id != id || open.doc == nullptr)
            continue;
        if (open.doc->getLength() < 1)
            return refusal ("Source file " + idText + " has no audio.");
        // A share of the rendered audio as it is now (the call waits for a pending render):
        // renders and edits never write into a buffer someone else holds, so the target itself
        // may be the source.
        if (! open.doc->isRenderCurrent())
            return refusal ("Source file " + idText + " is still rendering its effects. Try again once it has finished.");
        // Held as long as the effect: the buffer itself when the audio is one, else its pieces,
        // never a copy.
        auto rendered = open.doc->getRenderedShare();
        if (auto whole = rendered->whole())
            return { std::move (whole), open.doc->sampleRate, open.name, {}, {} };
        return { {}, open.doc->sampleRate, open.name, {}, RenderedReading::asClip (std::move (rendered)) };
    }
    return refusal ("No open file with id " + idText + " to use as a source. Call list_files.");
}
}

const Snippet* ToolExecutor::overdubSnippet (const std::string& name, const nlohmann::json& input) const
{
    // A call that names a file too is refused at once.
    if (name != "apply_overdub" || snippetLibrary == nullptr || ! input.is_object() || ! toolargs::has (input, "snippet") || ! input["snippet"].is_string() || (toolargs::has (input, "source_file") && toolargs::isInteger (input["source_file"])))
        return nullptr;
    const auto snippetName = toolargs::text (input, "snippet", {});
    for (const auto& snippet : snippetLibrary->snippets)
        if (snippet.type == 0 && snippet.name == snippetName)
            return &snippet;
    return nullptr;
}

AudioDocument* ToolExecutor::overdubSourceDocument (const std::string& name, const nlohmann::json& input) const
{
    if (name != "apply_overdub" || ! input.is_object() || ! toolargs::has (input, "source_file") || ! toolargs::isInteger (input["source_file"]))
        return nullptr;
    const auto id = toolargs::integer (input, "source_file", 0);
    for (const auto& open : openDocuments())
        if (open.id == id)
            return open.doc;
    return nullptr;
}

std::optional<nlohmann::json> ToolExecutor::runPluginSpectralTool (const std::string& name, const nlohmann::json& input,
                                                                   const Target& target, Selection range,
                                                                   const ChannelSpec& channels)
{
    auto& doc = *target.doc;
    if (name == "apply_plugin")
        return applyPlugin (input, doc, range, channels);
    if (name == "describe_plugin")
        return describePlugin (input, doc);
    if (name == "apply_overdub")
        return applyOverdub (input, doc, range, channels);
    if (name == "spectral_edit")
        return spectralEdit (input, target, channels);
    if (name == "spectral_select")
        return spectralSelect (input, target);
    if (name == "set_selection")
        return setSelection (input, target);
    return std::nullopt;
}

nlohmann::json ToolExecutor::applyPlugin (const nlohmann::json& input, AudioDocument& doc, Selection range,
                                          const ChannelSpec& channels)
{
    if (! doc.hasRoomForEffects (1))
        return errorResult (AudioDocument::stackFullMessage().toStdString());
    const auto name = toolargs::text (input, "name", {});
    nlohmann::json refusal;
    const auto found = findNamedPlugin (pluginManager, name, "'. Use one of the names listed in the tool schema.", refusal);
    if (found == nullptr)
        return refusal;

    if (const auto given = toolargs::secondsRange (input, doc.sampleRate))
    {
        range = *given;
        range.clampTo (doc.getLength());
        // The document would widen an empty range to the whole file, which the model did not ask for.
        if (range.isEmpty())
            return errorResult ("apply_plugin: region is empty — provide start_s/end_s within the file or make a selection first.");
    }

    PluginEffect effect (*pluginManager, *found);
    // The placed instance holds the plug-in the document loaded; an empty list when it failed to.
    const auto* placed = doc.find (doc.applyEffect (effect, range, channels.channels));
    if (placed == nullptr && doc.storageFailure.isNotEmpty())
        return notPlacedForRoom (doc);
    if (placed != nullptr)
        completeAfterRender = [weakDoc = juce::WeakReference<AudioDocument> (&doc), id = placed->id] (nlohmann::json& answer)
        {
            // Known once its render instance has come or failed, which the render waits for.
            auto* document = weakDoc.get();
            const auto* instance = document != nullptr ? document->find (id) : nullptr;
            const auto* plugin = instance != nullptr ? dynamic_cast<const PluginEffect*> (instance->effect.get()) : nullptr;
            if (plugin != nullptr && plugin->rendersOnlyInItsEditor())
                answer["warning"] = ("The audio was left unchanged: the plugin " + plugin->getName() + " " + PluginEffect::noBackgroundRenderReason)
                                        .toStdString();
        };
    return { { "applied", "plugin" },
             { "name", name.toStdString() },
             { "effect_id", placed != nullptr ? placed->id : -1 },
             { "channel", channels.label },
             { "parameters", placed != nullptr && placed->effect != nullptr ? parametersOf (*placed->effect) : nlohmann::json::array() } };
}

nlohmann::json ToolExecutor::describePlugin (const nlohmann::json& input, const AudioDocument& doc)
{
    const auto name = toolargs::text (input, "name", {});
    nlohmann::json refusal;
    const auto found = findNamedPlugin (pluginManager, name, "'.", refusal);
    if (found == nullptr)
        return refusal;

    juce::String error;
    const auto instance = pluginManager->createInstance (*found, doc.sampleRate, describeBlockSize, error);
    if (instance == nullptr)
        return errorResult ("Could not load plugin: " + error.toStdString());

    auto parameters = nlohmann::json::array();
    const auto& all = instance->getParameters();
    for (int i = 0; i < std::min (all.size(), maxDescribedParameters); ++i)
    {
        // Cut here too: not every plug-in honours the length it is asked for.
        const auto* parameter = all[i];
        parameters.push_back (parameterEntry ("p" + juce::String (i),
                                              parameter->getName (maxDescribedParameters).substring (0, maxDescribedParameters),
                                              parameter->getValue()));
    }
    return { { "name", name.toStdString() }, { "parameters", parameters } };
}

nlohmann::json ToolExecutor::applyOverdub (const nlohmann::json& input, AudioDocument& doc, Selection range,
                                           const ChannelSpec& channels)
{
    if (! doc.hasRoomForEffects (1))
        return errorResult (AudioDocument::stackFullMessage().toStdString());
    const auto snippetName = toolargs::has (input, "snippet") && input["snippet"].is_string()
        ? toolargs::text (input, "snippet", {})
        : juce::String();
    const bool useSnippet = snippetName.isNotEmpty();
    const bool useFile = toolargs::has (input, "source_file") && toolargs::isInteger (input["source_file"]);
    if (useSnippet == useFile)
        return errorResult ("apply_overdub needs exactly one source: 'snippet' (a name from list_snippets) or 'source_file' (an open file id from list_files).");

    const auto source = useSnippet ? snippetSource (snippetLibrary, snippetName, std::exchange (readSnippet, std::nullopt))
                                   : fileSource (openDocuments(),
                                                 toolargs::integer (input, "source_file", 0));
    if (! source.error.empty())
        return errorResult (source.error);

    const double mix = std::clamp (toolargs::number (input, "mix", 0.5), 0.0, 1.0);

    const double rate = std::max (doc.sampleRate, 1.0);
    const auto length = doc.getLength();
    auto position = range.start;
    if (toolargs::has (input, "at_s") && input["at_s"].is_number())
        position = toolargs::nearestSample (toolargs::number (input, "at_s", 0.0), rate);
    const auto start = std::clamp (position, (juce::int64) 0, length);

    // The clip plays at its own speed, so its length follows the ratio of the two rates.
    const double frames = (double) source.length() * rate / std::max (source.rate, 1.0);
    const auto clipLength = std::llround (std::min (frames, (double) length));
    const auto end = std::clamp (start + clipLength, (juce::int64) 0, length);
    if (end <= start)
        return errorResult ("Overdub placement is at or past the end of the file; choose an earlier at_s.");

    Overdub effect;
    if (source.shared != nullptr)
        effect.setSource (source.shared, source.rate, source.label);
    else
        effect.setSource (source.audio, source.rate, source.label);
    effect.mix = (float) mix;
    const auto id = doc.applyEffect (effect, { start, end }, channels.channels);

    return { { "applied", "overdub" },
             { "source", source.label.toStdString() },
             { "effect_id", id },
             { "mix", mix },
             { "start_s", (double) start / rate },
             { "end_s", (double) end / rate },
             { "channel", channels.label } };
}
