// The executor's file, history, format, note, beat-grid and effect-stack tools.
#include "agent/tools/ToolExecutor.h"
#include "document/RenderedReading.h"

#include "agent/tools/ToolArguments.h"
#include "analysis/RhythmAnalysis.h"
#include "analysis/neural/BeatAnalysis.h"
#include "document/AudioDocument.h"
#include "document/ChannelNames.h"
#include "document/SnippetLibrary.h"

#include <algorithm>

namespace
{
// Answers the tools that list files and snippets, step through the history, convert the format,
// and handle notes, the beat grid and the effect stack. Most check their arguments, act on the
// document and answer directly. Conversions and the beat analysis go through convertFormat and
// readAudio instead, which can settle the answer later, so what they run afterwards reads the
// document as it is by then. Ids are looked up before a change is made, so an unknown one is
// answered with an error and not reported as applied. Times are seconds in the JSON and samples in
// the document.
std::string str (const juce::String& text)
{
    return text.toStdString();
}

// Gives a divisor that is never below 1: a document whose rate is 0 yields 1, so the times in an
// answer stay finite, while 44100 passes through unchanged.
double rateOrOne (const AudioDocument& doc)
{
    return std::max (doc.sampleRate, 1.0);
}

std::string noAnnotation (int id)
{
    return "No annotation with id " + std::to_string (id) + ".";
}

std::string noEffect (int id)
{
    return "No effect with id " + std::to_string (id) + ".";
}

// The edit tools ask this first because they do not learn from the document whether a note was
// changed. Without it, an unknown id would be answered as applied.
bool hasAnnotation (const AudioDocument& doc, int id)
{
    return std::any_of (doc.annotations.begin(), doc.annotations.end(), [id] (const Annotation& a)
                        { return a.id == id; });
}

// An instance can be in the stack without an effect object; its name is then empty.
juce::String effectName (const EffectInstance& instance)
{
    return instance.effect != nullptr ? instance.effect->getName() : juce::String();
}

nlohmann::json channelsOf (const EffectInstance& instance, const juce::AudioChannelSet& layout)
{
    // An empty channel list means that the effect works on every channel, the same convention as
    // in ChannelSpec.
    if (instance.channels.empty())
        return "all";
    juce::StringArray names;
    for (auto channel : instance.channels)
        names.add (ChannelNames::longName (layout, channel).toLowerCase());
    return str (names.joinIntoString (", "));
}

nlohmann::json describeEffect (const AudioDocument& doc, const EffectInstance& instance)
{
    // A region over the full file carries no start or end, so a reader has to look at "full_file"
    // before it asks for the times.
    nlohmann::json region;
    if (instance.region.fullFile)
        region = { { "full_file", true } };
    else
        region = { { "full_file", false },
                   { "start_s", (double) instance.region.start / doc.sampleRate },
                   { "end_s", (double) instance.region.end / doc.sampleRate } };

    // Stays an empty list for an instance without an effect object, so the field has the same type
    // in each description.
    auto parameters = nlohmann::json::array();
    if (instance.effect != nullptr)
        for (const auto& p : instance.effect->getParameters())
            parameters.push_back ({ { "id", str (p.id) }, { "label", str (p.label) }, { "unit", str (p.unit) }, { "value", p.value }, { "min", p.min }, { "max", p.max } });

    return { { "id", instance.id },
             { "name", str (effectName (instance)) },
             { "enabled", instance.enabled },
             { "orphaned", instance.orphaned },
             { "region", region },
             { "channels", channelsOf (instance, doc.getChannelLayout()) },
             { "parameters", parameters } };
}

// Returns a copy of the parameter, so its value from before a change can still be read while and
// after the change is made. Nothing comes back for a null effect or an unknown id.
std::optional<Effect::Param> findParameter (const Effect* effect, const juce::String& id)
{
    if (effect != nullptr)
        for (auto& p : effect->getParameters())
            if (p.id == id)
                return p;
    return std::nullopt;
}

// Hides from setBeatGrid which build it runs in: with the neural models the whole job goes to
// analyzeBeats, and without them the same result type is filled from the tempo and beat detection.
Analysis::BeatAnalysis analyzeBeatsOf (const Analysis::AudioBlocks& audio, juce::int64 numSamples, double rate, float bpm,
                                       const std::function<bool()>& shouldStop)
{
#if DOREZ_NEURAL_MODELS
    return Analysis::analyzeBeats (audio, numSamples, rate, bpm, shouldStop);
#else
    // Without the classifier the content is unknown and the whole audio is measured.
    Analysis::BeatAnalysis result;
    const juce::Range<juce::int64> whole { 0, numSamples };
    const auto tempo = Analysis::detectTempo (audio, whole, rate, shouldStop);
    // A tempo that was given wins over the detected one, yet the confidence remains the
    // detection's. If 120 is asked for and 98 is found with confidence 0.6, the result holds 120
    // and 0.6, and the beats are sought at 120.
    result.bpm = bpm > 0.0f ? bpm : tempo.bpm;
    result.confidence = tempo.confidence;
    result.beats = Analysis::detectBeats (audio, whole, rate, result.bpm, shouldStop);
    result.hasBeat = ! result.beats.empty();
    // Turns seconds into the nearest sample: a first beat at 0.5 s and 48000 Hz gives 24000. The
    // test on hasBeat comes first because front() on an empty list is undefined.
    result.firstBeatSample = result.hasBeat ? std::llround (rate * result.beats.front()) : 0;
    result.analyzedEnd = whole.getEnd();
    return result;
#endif
}

// Shared by the tools that read and set the grid, so both answer with the same fields. The anchor
// becomes seconds (24000 samples at 48000 Hz give 0.5), and the beats are given as a count, not as
// a list of times.
nlohmann::json beatGridFields (const BeatGrid& grid, double rate1)
{
    return { { "bpm", grid.bpm },
             { "beats_per_bar", grid.beatsPerBar },
             { "beat_unit", grid.beatUnit },
             { "anchor_s", (double) grid.anchor / rate1 },
             { "confidence", grid.confidence },
             { "context", str (grid.context) },
             { "beat_count", grid.beats.size() } };
}

// What set_beat_grid was asked for.
struct MeterRequest
{
    double bpm = 0.0;
    int beatsPerBar = 4;
    int beatUnit = 4;
    std::optional<juce::int64> anchor; // the first beat's sample when given, else the one found
};

// Sets the grid from the beats the analysis found (its fields as the reading gave them).
nlohmann::json placeBeatGrid (AudioDocument& doc, const nlohmann::json& found, const MeterRequest& request, double rate1)
{
    // at() throws when a key is missing, so the names used here must stay the same as those the
    // reading in setBeatGrid writes.
    const auto context = found.at ("context").get<std::string>();
    // Returns before the document is touched: speech leaves the grid that was there in place and
    // answers with a warning that has no "applied".
    if (context == "speech")
        return { { "warning", "No musical content detected (speech). Beat grid not set." }, { "context", "speech" } };

    BeatGrid grid;
    // The tempo and metre are the ones requested; only the beats, the confidence, the context and,
    // if none was given, the anchor come from the analysis.
    grid.bpm = request.bpm;
    grid.beatsPerBar = request.beatsPerBar;
    grid.beatUnit = request.beatUnit;
    grid.beats = found.at ("beats").get<std::vector<double>>();
    grid.confidence = found.at ("confidence").get<float>();
    grid.context = juce::String (context);
    // The argument of value_or is evaluated even when an anchor was given, so "first_beat_sample"
    // has to be present in either case.
    grid.anchor = request.anchor.value_or (found.at ("first_beat_sample").get<juce::int64>());
    // Keeps the anchor inside the file. A requested time can lie beyond its end, and the document
    // may have become shorter while the analysis ran.
    grid.anchor = std::clamp (grid.anchor, (juce::int64) 0, doc.getLength());
    doc.setBeatGrid (grid, "agent");

    // Built from the document's own grid, not the local one, so the answer shows what the document
    // holds after the call.
    auto result = beatGridFields (doc.beatGrid, rate1);
    result["applied"] = "set_beat_grid";
    // Unlike speech, mixed content does get its grid; the model is only told what the beats rest
    // on.
    if (context == "mixed")
        result["warning"] = "Mixed speech + music: beats detected from the musical part only.";
    return result;
}
}

nlohmann::json ToolExecutor::listFiles() const
{
    auto files = nlohmann::json::array();
    const auto docs = openDocuments();
    for (const auto& open : docs)
    {
        // An entry without a document is left out, since each field below but the id, name and
        // active flag is read from it.
        if (open.doc == nullptr)
            continue;
        const auto& doc = *open.doc;
        files.push_back ({ { "id", open.id },
                           { "name", str (open.name) },
                           { "active", open.active },
                           { "sample_rate", doc.sampleRate },
                           { "channels", doc.source.getNumChannels() },
                           { "duration_s", doc.sampleRate > 0.0 ? (double) doc.getLength() / doc.sampleRate : 0.0 } });
    }
    return { { "files", files } };
}

nlohmann::json ToolExecutor::listSnippets() const
{
    auto snippets = nlohmann::json::array();
    // Without a library the answer is an empty list, not an error, just as for a library that
    // holds no audio snippets.
    if (snippetLibrary != nullptr)
    {
        for (const auto& snippet : snippetLibrary->snippets)
        {
            if (snippet.type != 0)
                continue; // effect chains are not audio the agent can place
            snippets.push_back ({ { "name", str (snippet.name) },
                                  { "duration_s", snippet.sampleRate > 0.0 ? (double) snippet.frames / snippet.sampleRate : 0.0 },
                                  { "sample_rate", snippet.sampleRate },
                                  { "channels", snippet.channels } });
        }
    }
    return { { "snippets", snippets } };
}

nlohmann::json ToolExecutor::undoOrRedo (const std::string& name, AudioDocument& doc)
{
    // What the request did so far becomes its own step first, so that this undoes all of it;
    // later edits of the request are steps of their own.
    endAgentEdits();
    // So are a gesture of the user's still under way and what the open plug-in editors hold: the
    // step named below is the one undone.
    doc.recordEditsUnderWay();

    if (name == "undo")
    {
        if (! doc.history.canUndo())
            return { { "undone", false }, { "message", "Nothing to undo." } };
        // Read before undo() runs: afterwards the history would name the step before this one, or
        // none.
        const auto operation = doc.history.getUndoName();
        doc.undo();
        return { { "undone", true }, { "operation", str (operation) } };
    }

    if (! doc.history.canRedo())
        return { { "redone", false }, { "message", "Nothing to redo." } };
    // Taken before redo() for the same reason as the name in the undo branch.
    const auto operation = doc.history.getRedoName();
    doc.redo();
    return { { "redone", true }, { "operation", str (operation) } };
}

// Tests the name against one tool after another, and each branch returns its own answer. Reaching
// the end means that the name is not one of these tools.
std::optional<nlohmann::json> ToolExecutor::runDocumentTool (const std::string& name, const nlohmann::json& input,
                                                             const Target& target)
{
    using namespace toolargs;
    // Dereferenced without a test, so the caller must have resolved the target to an open
    // document.
    auto& doc = *target.doc;
    const double rate1 = rateOrOne (doc);

    if (name == "convert_channels")
    {
        // The presence test must come first: input is const, and operator[] on a const JSON object
        // may not be used with a key it does not have. The other tools here keep the same order.
        if (! has (input, "channels") || ! isInteger (input["channels"]))
            return ToolExecutor::errorResult ("convert_channels requires an integer 'channels' (1 or 2).");
        const int channels = integer (input, "channels", 0);
        if (channels != 1 && channels != 2)
            return ToolExecutor::errorResult ("channels must be 1 (mono) or 2 (stereo).");
        // The answer is a function because it is asked only once the conversion has landed, so it
        // reports the channel count the document has then. The rate of 0.0 goes unused, as a
        // channel count above 0 marks a channel conversion.
        return convertFormat (doc, channels, 0.0, [&doc]
                              { return nlohmann::json { { "applied", "convert_channels" }, { "channels", doc.source.getNumChannels() } }; });
    }

    if (name == "set_sample_rate")
    {
        if (! has (input, "rate") || ! input["rate"].is_number())
            return ToolExecutor::errorResult ("set_sample_rate requires a numeric 'rate' in Hz.");
        const double rate = number (input, "rate", 0.0);
        // Both bounds are allowed: 1000 and 384000 pass, 999 is refused.
        if (rate < 1000.0 || rate > 384000.0)
            return ToolExecutor::errorResult ("rate must be between 1000 and 384000 Hz.");
        // A channel count of 0 is what makes this a resample. The answer reads the rate from the
        // document after the change and does not repeat the request.
        return convertFormat (doc, 0, rate, [&doc]
                              { return nlohmann::json { { "applied", "set_sample_rate" }, { "rate", doc.sampleRate } }; });
    }

    if (name == "get_annotations")
    {
        auto notes = nlohmann::json::array();
        for (const auto& note : doc.annotations)
            notes.push_back ({ { "id", note.id },
                               { "start_s", (double) note.start / rate1 },
                               { "end_s", (double) note.end / rate1 },
                               { "text", str (note.text) },
                               { "author", str (note.author) } });
        return nlohmann::json { { "annotations", notes } };
    }

    if (name == "add_annotation")
    {
        if (! has (input, "start_s") || ! input["start_s"].is_number() || ! has (input, "end_s") || ! input["end_s"].is_number() || ! has (input, "text") || ! input["text"].is_string())
            return ToolExecutor::errorResult ("add_annotation requires numeric start_s, end_s and a text string.");
        // Seconds become the nearest sample at the document's rate: 1.5 s at 48000 Hz is sample
        // 72000.
        const auto start = nearestSample (number (input, "start_s", 0.0), rate1);
        const auto end = nearestSample (number (input, "end_s", 0.0), rate1);
        const int id = doc.addAnnotation (start, end, text (input, "text", {}), text (input, "author", "agent"));
        return nlohmann::json { { "applied", "add_annotation" }, { "id", id } };
    }

    if (name == "update_annotation")
    {
        if (! has (input, "id") || ! isInteger (input["id"]) || ! has (input, "text") || ! input["text"].is_string())
            return ToolExecutor::errorResult ("update_annotation requires an integer id and a text string.");
        const int id = integer (input, "id", 0);
        if (! hasAnnotation (doc, id))
            return ToolExecutor::errorResult (noAnnotation (id));
        doc.setAnnotationText (id, text (input, "text", {}));
        return nlohmann::json { { "applied", "update_annotation" }, { "id", id } };
    }

    if (name == "delete_annotation")
    {
        if (! has (input, "id") || ! isInteger (input["id"]))
            return ToolExecutor::errorResult ("delete_annotation requires an integer id.");
        const int id = integer (input, "id", 0);
        if (! hasAnnotation (doc, id))
            return ToolExecutor::errorResult (noAnnotation (id));
        doc.deleteAnnotation (id);
        return nlohmann::json { { "applied", "delete_annotation" }, { "id", id } };
    }

    if (name == "get_beat_grid")
    {
        auto result = beatGridFields (doc.beatGrid, rate1);
        // The other fields are given whether or not there is a grid, so this flag is what tells
        // the model if they mean anything.
        result["set"] = doc.beatGrid.set;
        return result;
    }

    if (name == "set_beat_grid")
        return setBeatGrid (input, doc);

    if (name == "list_effects")
    {
        auto effects = nlohmann::json::array();
        for (const auto& instance : doc.effects)
            effects.push_back (describeEffect (doc, instance));
        return nlohmann::json { { "effects", effects } };
    }

    if (name == "set_effect_param")
    {
        // Only presence is tested here; the types are left to the readers below, whose failure
        // execute turns into an error answer.
        if (! has (input, "id") || ! has (input, "param_id") || ! has (input, "value"))
            return ToolExecutor::errorResult ("set_effect_param requires id, param_id, and value.");
        const int id = integer (input, "id", 0);
        const auto paramId = text (input, "param_id", {});
        const auto value = (float) number (input, "value", 0.0);
        const auto* instance = doc.find (id);
        if (instance == nullptr)
            return ToolExecutor::errorResult (noEffect (id));
        // An id the effect does not list would be ignored by it, yet recorded as a change.
        const auto param = findParameter (instance->effect.get(), paramId);
        if (! param.has_value())
            return ToolExecutor::errorResult ("Effect " + std::to_string (id) + " has no parameter '" + str (paramId) + "'.");
        const auto effect = effectName (*instance);
        // The value from before the change goes along with the new one. It comes from the copy in
        // param, which the change cannot alter.
        doc.setEffectParameter (id, paramId, value, true, param->value, false);
        return nlohmann::json { { "applied", "set_effect_param" }, { "id", id }, { "effect", str (effect) }, { "param_id", str (paramId) }, { "param", str (param->label) }, { "unit", str (param->unit) }, { "value", value } };
    }

    if (name == "set_effect_enabled")
    {
        if (! has (input, "id") || ! has (input, "enabled"))
            return ToolExecutor::errorResult ("set_effect_enabled requires id and enabled.");
        const int id = integer (input, "id", 0);
        const bool enabled = boolean (input, "enabled", true);
        if (doc.find (id) == nullptr)
            return ToolExecutor::errorResult (noEffect (id));
        doc.setEffectEnabled (id, enabled, false);
        // Looked up again after the change, because the document may not have done what was asked:
        // the answer gives the state it is in now, not the one requested.
        const auto* instance = doc.find (id);
        nlohmann::json result { { "applied", "set_effect_enabled" }, { "id", id }, { "effect", str (effectName (*instance)) }, { "enabled", instance->enabled } };
        // Explains the one case where the answer contradicts the request: true was asked for, the
        // effect is still off, and it is orphaned.
        if (enabled && ! instance->enabled && instance->orphaned)
            result["reason"] = "An edit removed the effect's whole region, so it stays disabled.";
        return result;
    }

    if (name == "delete_effect")
    {
        if (! has (input, "id"))
            return ToolExecutor::errorResult ("delete_effect requires id.");
        const int id = integer (input, "id", 0);
        const auto* instance = doc.find (id);
        if (instance == nullptr)
            return ToolExecutor::errorResult (noEffect (id));
        // Copied before the removal, because instance must not be used once the effect has left
        // the stack.
        const auto removedName = effectName (*instance);
        doc.removeEffect (id);
        return nlohmann::json { { "applied", "delete_effect" }, { "id", id }, { "effect", str (removedName) } };
    }

    return std::nullopt;
}

// Checks the request, has the beats found by a reading, and sets the grid only in the completion.
// The document is thus changed on the message thread, never by the worker.
nlohmann::json ToolExecutor::setBeatGrid (const nlohmann::json& input, AudioDocument& doc)
{
    using namespace toolargs;
    if (! has (input, "bpm") || ! input["bpm"].is_number())
        return ToolExecutor::errorResult ("set_beat_grid requires a numeric 'bpm'.");
    const double bpm = number (input, "bpm", 0.0);
    if (bpm < 20.0 || bpm > 400.0)
        return ToolExecutor::errorResult ("bpm must be between 20 and 400.");
    // A metre out of range is adjusted where a tempo out of range is refused: 0 beats per bar
    // become 1, and 40 become 32.
    const int beatsPerBar = std::clamp (integer (input, "beats_per_bar", 4), 1, 32);
    const int beatUnit = std::clamp (integer (input, "beat_unit", 4), 1, 32);

    const double rate1 = rateOrOne (doc);
    // An "anchor_s" that is not a number is treated as missing rather than as an error; the first
    // beat found then serves as the anchor.
    const bool anchorGiven = has (input, "anchor_s") && input["anchor_s"].is_number();
    // For example, 0.25 s at 44100 Hz becomes sample 11025.
    const auto anchor = anchorGiven ? std::optional<juce::int64> (nearestSample (number (input, "anchor_s", 0.0), rate1)) : std::nullopt;

    LaterReading reading;
    // The analysis classifies and measures the whole file by design; it reads the pieces of the
    // rendered audio as it is now a block at a time, holding no mix of it.
    reading.read = [audio = doc.getRenderedShare(), rate1, bpm] (const std::function<bool()>& shouldStop) -> std::optional<nlohmann::json>
    {
        const auto blocks = RenderedReading::blocksOf (audio, shouldStop);
        // The requested tempo goes into the analysis, so the beats found belong to the grid that
        // will be set.
        const auto analysis = analyzeBeatsOf (*blocks, audio->getNumSamples(), rate1, (float) bpm, shouldStop);
        // Drops what a stopped analysis returned, so no grid is placed from half-found beats.
        if (shouldStop != nullptr && shouldStop())
            return std::nullopt;
        return nlohmann::json { { "beats", analysis.beats },
                                { "confidence", analysis.confidence },
                                { "context", str (analysis.context) },
                                { "first_beat_sample", analysis.firstBeatSample } };
    };
    // Keeps the checked settings by value and the document by weak reference, as input and doc may
    // be gone when the beats arrive. If the file was closed meanwhile, the call answers with an
    // error and sets nothing.
    reading.complete = [docRef = juce::WeakReference<AudioDocument> (&doc), rate1, bpm, beatsPerBar, beatUnit, anchor] (nlohmann::json& answer, nlohmann::json found)
    {
        auto* document = docRef.get();
        answer = document != nullptr ? placeBeatGrid (*document, found, { bpm, beatsPerBar, beatUnit, anchor }, rate1)
                                     : ToolExecutor::errorResult ("The file was closed before its beats were found.");
    };
    return readAudio (std::move (reading), { { "pending", true } });
}
