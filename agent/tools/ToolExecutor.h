#pragma once

#include "agent/tools/ReadingWorker.h"
#include "analysis/SpectralMask.h"
#include "document/Selection.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AudioDocument;
class DeferredAnswer;
class PluginManager;
class SnippetLibrary;
struct Snippet;

// One open document tab as the agent sees it.
struct OpenDoc
{
    int id = 0;                   // the tab's stable id: the tools' "file" argument
    juce::String name;            // the file name, or "Untitled"
    AudioDocument* doc = nullptr; // non-owning; valid while the tab is open
    bool active = false;          // the selected tab's document
};

// The parsed "channel" argument of the effect tools.
struct ChannelSpec
{
    std::vector<int> channels; // empty: every channel; else the one 0-based channel
    bool ok = true;
    std::string label = "all"; // "all" or the channel's long name in lower case
};

// "all", "both" or empty (any case, blanks around ignored) select every channel; otherwise a
// channel word as ChannelNames reads it. A missing "channel" means all; a value that is not a
// string is a ToolArgumentError.
ChannelSpec parseChannels (const nlohmann::json& input, const juce::AudioChannelSet& layout);

// Runs the agent's tool calls against the open documents and answers each with a JSON object:
// {"applied": kind, ...} for a change, named values for a measurement, {"error": message} for a
// failure. All edits of one user request form one "AI edits" undo step per document.
//
// Message thread only. Nothing escapes execute: every failure, a wrong-typed argument included,
// is an {"error": ...} answer, because the agent thread waits for one.
class ToolExecutor
{
public:
    // The outcome of target resolution.
    struct Target
    {
        AudioDocument* doc = nullptr;
        bool isActive = false;
        juce::String name; // the OpenDoc name when "file" chose the target, else empty
    };

    explicit ToolExecutor (std::function<Selection()> selectionProvider);

    nlohmann::json execute (const std::string& name, const nlohmann::json& input);

    // A user request was sent: the document in front now (and its selection) is the one its
    // calls without "file" work on until it ends, whichever tab the user moves to; its edits are
    // grouped from now on.
    void beginRequest();
    // The request ended, failed or was stopped: its edits end as by endAgentEdits.
    void endRequest();

    // Its edits are grouped from now on.
    void beginAgentEdits();
    // Each touched document's "AI edits" transaction ends, becoming one undo step when it
    // collected anything (an undo or redo call does this mid-request).
    void endAgentEdits();

    static bool isAnalysisTool (const std::string& name);
    static bool isTransientTool (const std::string& name);

    std::function<void (Selection)> setSelectionCallback;
    std::function<void (const SpectralMask&)> spectralSelectionCallback;
    AudioDocument* activeDocument = nullptr;
    PluginManager* pluginManager = nullptr;
    SnippetLibrary* snippetLibrary = nullptr;
    std::function<Selection()> selectionProvider;
    std::function<std::vector<OpenDoc>()> openDocumentsProvider;
    bool agentEditsActive = false;
    // Weak, so that a tab closed while its transaction is open leaves nothing dangling behind.
    std::vector<juce::WeakReference<AudioDocument>> agentEditDocuments;
    std::vector<SpectralRegion> lastSpectralRegions;
    // The running request's document (weak: its tab may close meanwhile) and the selection it
    // had when the request was sent.
    struct RequestDocument
    {
        bool held = false;
        bool hadDocument = false;
        juce::WeakReference<AudioDocument> doc;
        Selection selection;
    } requestDocument;

    // When set, a call whose document is still rendering runs once its render has landed, a
    // change answers once its own render has, and a call that reads the audio (a measurement)
    // answers once a worker has read it: execute then answers at once with a stand-in, and
    // takeDeferredAnswer gives the answer that settles later, so the next call sees the document
    // rendered while the message thread never waits. Unset, every call answers at once.
    bool waitForRenders = false;
    // The answer the last execute left to settle later, or null; taking it clears it.
    std::shared_ptr<DeferredAnswer> takeDeferredAnswer() { return std::move (deferredAnswer); }
    // Set by a change whose answer reports on its render (a placed effect's failure): run on the
    // answer once that render has landed.
    std::function<void (nlohmann::json& answer)> completeAfterRender;

    // {"error": message}, the answer of every failing call.
    static nlohmann::json errorResult (const std::string& message);
    // What a placement that found no room for its render answers: the document's why.
    static nlohmann::json notPlacedForRoom (const AudioDocument& doc);

    // A reading of the audio (a measurement, a change's report on what it changes), which a
    // worker makes while the call waits for it.
    struct LaterReading
    {
        ReadingWorker::Reading read;
        // On the message thread, once the reading is in: the call's answer made with it.
        std::function<void (nlohmann::json& answer, nlohmann::json reading)> complete;
    };

    // A snippet's audio read on the library's worker for the call that waits for it; what
    // apply_overdub takes instead of reading the snippet itself.
    struct ReadSnippet
    {
        juce::String name;
        SourceAudio::SharedVersion audio; // null when it could not be read
        double sampleRate = 0.0;
        juce::String failure; // why it could not be read
    };

private:
    std::shared_ptr<DeferredAnswer> deferredAnswer;

    // A whole-file conversion, which a worker computes while the call waits for it.
    struct LaterChange
    {
        int numChannels = 0; // a channel conversion when above 0, else a resample
        double sampleRate = 0.0;
        // The call's answer, asked once the conversion has landed.
        std::function<nlohmann::json()> answer;
    };
    // Set by a tool whose change a worker makes: the call answers once it has landed.
    std::optional<LaterChange> laterChange;

    // A paste whose clip the document may adapt to its rate and channels on its worker.
    struct LaterPaste
    {
        juce::int64 position = 0;
        Selection replace;
        // Whether the pasted range becomes the time line's selection (the tab in front).
        bool selects = false;
    };
    // Set by a paste made while a caller waits for the answer: the call answers once it has landed.
    std::optional<LaterPaste> laterPaste;

    // Set by a tool whose answer a reading completes: the call answers once it is in.
    std::optional<LaterReading> laterReading;
    // Reads on the worker while a caller waits for the answer (waitForRenders); else here, at
    // once, and gives answer as reading.complete makes it.
    nlohmann::json readAudio (LaterReading reading, nlohmann::json answer);

    nlohmann::json run (const std::string& name, const nlohmann::json& input);
    // One call's answer, whether it changed its document, and what completes the answer once
    // the change's render has landed.
    struct CallOutcome
    {
        nlohmann::json answer;
        bool changed = false;
        std::function<void (nlohmann::json&)> complete;
        // A change still to land, whose answer stands in for this one.
        std::optional<LaterChange> later;
        // A reading still to make, which completes the answer.
        std::optional<LaterReading> reading;
        // A paste still to land, whose answer stands in for this one.
        std::optional<LaterPaste> paste;
        nlohmann::json completed();
        // Whether the call's answer waits for its change to land or render.
        bool waitsFor (const AudioDocument& doc) const;
    };
    CallOutcome runCall (const std::string& name, const nlohmann::json& input, const Target& target);
    // Settles pending once the outcome's change has landed and rendered.
    void settleLater (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome);
    static void settleWhenRendered (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome);
    // Settles pending once the outcome's reading is in (and its change has rendered); until
    // then Stop ends the reading.
    void settleWhenRead (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome);
    // Begins the conversion in the request's open step; until it lands, Stop withdraws it.
    void settleWhenConverted (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, LaterChange change);
    // Pastes on the document, whose worker adapts a clip of another rate or channel count;
    // until it lands, Stop withdraws it.
    void settleWhenPasted (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, LaterPaste paste);
    // A conversion: on a worker while a caller waits for the answer (waitForRenders), else
    // here; answer gives the call's answer once it has landed.
    nlohmann::json convertFormat (AudioDocument& doc, int numChannels, double sampleRate, std::function<nlohmann::json()> answer);
    // A document the call reads whose render is pending: the target, or another open file it
    // takes audio from; null when every one is current.
    AudioDocument* documentAwaitingRender (const std::string& name, const nlohmann::json& input, const Target& target) const;
    void runOnceRendered (std::shared_ptr<DeferredAnswer> pending, AudioDocument& awaited, const std::string& name,
                          const nlohmann::json& input, const Target& target);
    // The open file apply_overdub takes its audio from, or null.
    AudioDocument* overdubSourceDocument (const std::string& name, const nlohmann::json& input) const;
    // The snippet apply_overdub takes its audio from, or null.
    const Snippet* overdubSnippet (const std::string& name, const nlohmann::json& input) const;
    // Reads the call's snippet on the library's worker (a long clip decodes for seconds), then
    // runs the call as runSettling does.
    void runOnceSnippetRead (std::shared_ptr<DeferredAnswer> pending, const Snippet& snippet, const std::string& name,
                             const nlohmann::json& input, const Target& target);
    // Runs the call once every document it reads has rendered, and settles pending with its answer.
    void runSettling (std::shared_ptr<DeferredAnswer> pending, const std::string& name, const nlohmann::json& input,
                      const Target& target);
    // Set just before an apply_overdub call runs whose snippet the library's worker read.
    std::optional<ReadSnippet> readSnippet;
    static nlohmann::json closedBeforeRendered();
    // Why a change's render did not land: the render's failure, or the document closing.
    static nlohmann::json notRendered (const AudioDocument* doc);
    // Why a call that waited for a document's render did not run: that render's failure, or the
    // document closing.
    static nlohmann::json notRun (const AudioDocument* awaited);
    static nlohmann::json closedBeforeConverted();
    static nlohmann::json closedBeforePasted();
    // A paste whose clip found no room in memory or on disk: AudioStorage's words in why.
    static nlohmann::json notPastedForRoom (const juce::String& why);
    static nlohmann::json stoppedBeforeRead();
    // A change's answer when Stop gave up the wait for its render.
    static nlohmann::json renderPendingAnswer (nlohmann::json answer);
    std::optional<Target> resolveTarget (const nlohmann::json& input, nlohmann::json& error) const;
    Selection effectiveSelection (const AudioDocument& doc, bool allowLiveSelection) const;
    void ensureTransaction (AudioDocument* doc);
    std::optional<Target> defaultTarget (nlohmann::json& error) const;
    nlohmann::json runOnTarget (const std::string& name, const nlohmann::json& input, const Target& target);
    // Names the changed document in a change's result, as list_files does.
    void nameChangedFile (nlohmann::json& result, const AudioDocument& doc) const;
    // The open tabs, or none when no provider is set.
    std::vector<OpenDoc> openDocuments() const;

    // Tools without a target document.
    nlohmann::json listFiles() const;
    nlohmann::json listSnippets() const;
    nlohmann::json undoOrRedo (const std::string& name, AudioDocument& doc);

    // Each answers when it knows the name, else gives nothing.
    std::optional<nlohmann::json> runDocumentTool (const std::string& name, const nlohmann::json& input, const Target& target);
    std::optional<nlohmann::json> runEditTool (const std::string& name, const nlohmann::json& input, const Target& target);
    std::optional<nlohmann::json> runAnalysisTool (const std::string& name, const nlohmann::json& input,
                                                   AudioDocument& doc, Selection range);
    std::optional<nlohmann::json> runEffectTool (const std::string& name, const nlohmann::json& input,
                                                 AudioDocument& doc, Selection range, const ChannelSpec& channels);

    // The plug-in, overdub, spectral and selection tools.
    std::optional<nlohmann::json> runPluginSpectralTool (const std::string& name, const nlohmann::json& input,
                                                         const Target& target, Selection range, const ChannelSpec& channels);
    nlohmann::json applyPlugin (const nlohmann::json& input, AudioDocument& doc, Selection range, const ChannelSpec& channels);
    nlohmann::json describePlugin (const nlohmann::json& input, const AudioDocument& doc);
    nlohmann::json applyOverdub (const nlohmann::json& input, AudioDocument& doc, Selection range, const ChannelSpec& channels);
    nlohmann::json spectralEdit (const nlohmann::json& input, const Target& target, const ChannelSpec& channels);
    nlohmann::json spectralSelect (const nlohmann::json& input, const Target& target);
    nlohmann::json setSelection (const nlohmann::json& input, const Target& target);

    nlohmann::json setBeatGrid (const nlohmann::json& input, AudioDocument& doc);
    nlohmann::json paste (const nlohmann::json& input, const Target& target);
    // What a paste into doc that took inserted answers.
    static nlohmann::json pasteAnswer (const AudioDocument& doc, Selection inserted);
    // Where a paste without "at_s" goes: the live selection of the tab in front, else the
    // selection the request's document had when it was sent; none for any other document.
    std::optional<Selection> selectionToPasteOver (const AudioDocument& doc, bool isActive) const;

    // Last, so that it stops before anything else goes: its readings hold no part of this.
    ReadingWorker readings;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ToolExecutor)
};
