/*
 * Runs a named tool call with JSON arguments on an open document and answers in JSON, failures
 * included. execute turns exceptions into error answers, run picks the document, and runOnTarget
 * offers the call to one family of tools after another. When waitForRenders is set, a call that
 * needs a render, snippet read, conversion, paste or measurement to finish answers {"pending":
 * true} and leaves a DeferredAnswer in deferredAnswer, which callbacks or Stop settle later. Tools
 * hand such later work over through members that runCall empties before the call and collects
 * after it. beginRequest and endRequest bracket a request, fixing its document and selection and
 * grouping its edits into one transaction per document.
 */
#include "agent/tools/ToolExecutor.h"

#include "agent/tools/DeferredAnswer.h"
#include "agent/tools/ToolArguments.h"
#include "document/AudioDocument.h"
#include "document/ChannelNames.h"
#include "document/SnippetLibrary.h"

#include <set>

namespace
{
// Built on the first call and kept for the life of the program. Names are matched exactly, case
// included.
const std::set<std::string>& analysisTools()
{
    static const std::set<std::string> names {
        "get_selection_info", "analyze_dynamics", "analyze_spectrum", "noise_floor", "analyze_stereo",
        "detect_clipping", "detect_dc_offset", "loudness_curve", "spectral_flux", "spectral_centroid_over_time",
        "detect_onsets", "detect_tempo", "detect_beats", "detect_tonal_components", "spectrogram", "classify_content"
    };
    return names;
}

// "undo" and "redo" belong here although isChange counts a successful one as a change: the two
// checks answer different questions.
const std::set<std::string>& transientTools()
{
    static const std::set<std::string> names {
        "list_files", "list_snippets", "list_effects", "get_annotations", "get_beat_grid",
        "describe_plugin", "set_selection", "spectral_select", "undo", "redo"
    };
    return names;
}

// Whether a call's answer says that it changed its document.
bool isChange (const nlohmann::json& answer)
{
    // "applied" counts by its presence, whatever its value, while "undone" and "redone" have to be
    // true: {"applied": 0} is a change, {"undone": false} is not. The object test comes first
    // because value() throws on any other type.
    return answer.is_object() && (answer.contains ("applied") || answer.value ("undone", false) || answer.value ("redone", false));
}
}

// A missing, null or blank channel means all of them, as do "all" and "both". The value has to be
// a string: "2" is looked up as a token, while the number 2 makes toolargs::text throw. A token
// that matches no channel comes back marked as not ok, which runOnTarget turns into an error.
ChannelSpec parseChannels (const nlohmann::json& input, const juce::AudioChannelSet& layout)
{
    const auto text = toolargs::text (input, "channel", "all").trim();
    if (text.isEmpty() || text.equalsIgnoreCase ("all") || text.equalsIgnoreCase ("both"))
        return {};

    const int index = ChannelNames::channelIndexForToken (layout, text);
    // Checked at both ends, so that the index handed on and used for the name is one the layout
    // has.
    if (index < 0 || index >= layout.size())
        return { {}, false, "all" };
    return { { index }, true, ChannelNames::longName (layout, index).toLowerCase().toStdString() };
}

nlohmann::json ToolExecutor::errorResult (const std::string& message)
{
    // The doubled braces make an object with one key, since nlohmann reads a list of pairs that
    // start with a string as keys and values.
    return { { "error", message } };
}

ToolExecutor::ToolExecutor (std::function<Selection()> provider)
    : selectionProvider (std::move (provider))
{
}

bool ToolExecutor::isAnalysisTool (const std::string& name)
{
    return analysisTools().count (name) > 0;
}

bool ToolExecutor::isTransientTool (const std::string& name)
{
    return transientTools().count (name) > 0;
}

// Clears the last call's deferredAnswer first, so that one found there afterwards belongs to this
// call. Argument errors, unexpected JSON types and other exceptions each become an error answer
// that starts with the tool's name.
nlohmann::json ToolExecutor::execute (const std::string& name, const nlohmann::json& input)
{
    // The agent thread is blocked until this answers, so nothing may escape it.
    deferredAnswer.reset();
    // The handlers go from narrow to broad: ToolArgumentError and the JSON exceptions both derive
    // from std::exception, so the general handler placed first would swallow them.
    try
    {
        if (! input.is_object())
            return errorResult ("Tool arguments must be a JSON object.");
        return run (name, input);
    }
    catch (const toolargs::ToolArgumentError& e)
    {
        return errorResult (name + ": " + e.what());
    }
    catch (const nlohmann::json::exception&)
    {
        return errorResult (name + ": an argument has the wrong JSON type.");
    }
    catch (const std::exception& e)
    {
        return errorResult (name + " failed: " + e.what());
    }
    catch (...)
    {
        return errorResult (name + " failed.");
    }
}

nlohmann::json ToolExecutor::run (const std::string& name, const nlohmann::json& input)
{
    // The two listings are answered before a target is looked for, so they work with no document
    // open.
    if (name == "list_files")
        return listFiles();
    if (name == "list_snippets")
        return listSnippets();

    // A snippet read for an earlier call is that call's.
    readSnippet.reset();
    nlohmann::json error;
    // error is filled in only when no target comes back.
    const auto target = resolveTarget (input, error);
    if (! target.has_value())
        return error;

    // Without waiting, the call runs at once and its completion step runs straight after it,
    // whether or not the render is current.
    if (! waitForRenders)
        return runCall (name, input, *target).completed();

    // A call reads and changes the documents as they are now: one that finds a render it reads
    // pending runs once it has landed, and a change answers once its own render has.
    auto pending = std::make_shared<DeferredAnswer>();
    // Stop gives the wait up. Until the call has run that cancels it; once its change is made,
    // settleWhenRendered hands Stop the change's own answer instead.
    pending->abandon = [weakPending = std::weak_ptr<DeferredAnswer> (pending)]
    {
        // The answer owns this function, so a shared pointer captured here would form a cycle and
        // keep the answer alive for good.
        if (auto answer = weakPending.lock())
            answer->settleAbandoned (errorResult ("cancelled by user"));
    };
    // The snippet comes before the renders: runSettling, which follows the read, checks for
    // pending renders itself, so a call that needs both waits for both.
    if (const auto* snippet = overdubSnippet (name, input))
    {
        runOnceSnippetRead (pending, *snippet, name, input, *target);
    }
    else if (auto* awaited = documentAwaitingRender (name, input, *target))
    {
        runOnceRendered (pending, *awaited, name, input, *target);
    }
    else
    {
        // Nobody else holds this answer yet, so no Stop can have claimed it and the result of
        // begin() needs no check.
        pending->begin();
        auto outcome = runCall (name, input, *target);
        // A call with nothing left to wait for is answered directly; the unused DeferredAnswer is
        // dropped and deferredAnswer stays empty.
        if (! outcome.waitsFor (*target->doc))
            return outcome.completed();
        settleLater (pending, *target->doc, std::move (outcome));
    }
    // The answer may already be settled here, as when a paste lands at once, so whoever picks it
    // up has to allow for that.
    deferredAnswer = pending;
    return { { "pending", true } };
}

// Gives one document at a time, the target before the overdub source, or null when neither is
// rendering. A caller that has waited for one has to ask again, as runSettling does.
AudioDocument* ToolExecutor::documentAwaitingRender (const std::string& name, const nlohmann::json& input, const Target& target) const
{
    if (! target.doc->isRenderCurrent())
        return target.doc;
    auto* source = overdubSourceDocument (name, input);
    return source != nullptr && ! source->isRenderCurrent() ? source : nullptr;
}

// Name, input and target are copied into the callback because it can run long after this call has
// returned. target.doc is a plain pointer, so the weak reference beside it is tested before the
// target is used.
void ToolExecutor::runOnceRendered (std::shared_ptr<DeferredAnswer> pending, AudioDocument& awaited, const std::string& name,
                                    const nlohmann::json& input, const Target& target)
{
    // The target may close while another document it reads renders.
    awaited.whenRendered ([weak = juce::WeakReference<ToolExecutor> (this), targetDoc = juce::WeakReference<AudioDocument> (target.doc),
                           awaitedDoc = juce::WeakReference<AudioDocument> (&awaited), pending, name, input, target] (bool rendered)
                          {
                              auto* executor = weak.get();
                              // Stop may have answered while the render ran; that answer stands
                              // and the call is not run.
                              if (pending->isSettled())
                                  return;
                              if (executor == nullptr || targetDoc.get() == nullptr)
                                  return pending->settleAbandoned (closedBeforeRendered());
                              if (! rendered)
                                  return pending->settleAbandoned (notRun (awaitedDoc.get()));
                              executor->runSettling (pending, name, input, target); });
}

void ToolExecutor::runSettling (std::shared_ptr<DeferredAnswer> pending, const std::string& name, const nlohmann::json& input,
                                const Target& target)
{
    // While one render was awaited another may have begun, or the overdub source may still be
    // rendering. The call goes back to waiting until neither is pending: with both behind, it
    // waits for the target, then for the source.
    if (auto* next = documentAwaitingRender (name, input, target))
        return runOnceRendered (pending, *next, name, input, target);
    // Stop on the agent's side gave the call up before its turn came: it never runs, and the
    // abandon Stop posted settles it.
    if (! pending->begin())
        return;
    auto outcome = runCall (name, input, target);
    // The snippet was read for this call alone, so it is let go as soon as the call has run.
    readSnippet.reset();
    if (outcome.waitsFor (*target.doc))
        settleLater (pending, *target.doc, std::move (outcome));
    else
        pending->settle (outcome.completed());
}

// The audio is read in the background and left in readSnippet, where the call finds it. A failed
// read is stored the same way with its reason, and the call still goes ahead.
void ToolExecutor::runOnceSnippetRead (std::shared_ptr<DeferredAnswer> pending, const Snippet& snippet, const std::string& name,
                                       const nlohmann::json& input, const Target& target)
{
    snippetLibrary->loadAudioInBackground (snippet, [weak = juce::WeakReference<ToolExecutor> (this), targetDoc = juce::WeakReference<AudioDocument> (target.doc), pending, name, input, target, snippetName = snippet.name] (SourceAudio::SharedVersion audio, double sampleRate, const juce::String& failure)
                                           {
                                               auto* executor = weak.get();
                                               if (pending->isSettled())
                                                   return;
                                               if (executor == nullptr || targetDoc.get() == nullptr)
                                                   return pending->settleAbandoned (closedBeforeRendered());
                                               executor->readSnippet = ReadSnippet { snippetName, std::move (audio), sampleRate, failure };
                                               executor->runSettling (pending, name, input, target); });
}

// True while work handed over for later is outstanding, or while a change has a render to come. An
// answer that changed nothing does not wait for a render, even if it has a completion step.
bool ToolExecutor::CallOutcome::waitsFor (const AudioDocument& doc) const
{
    return later.has_value() || reading.has_value() || paste.has_value() || (changed && ! doc.isRenderCurrent());
}

// Runs the completion step, which may add to the answer, and then drops it, so a second call
// returns the same answer without running the step again.
nlohmann::json ToolExecutor::CallOutcome::completed()
{
    if (complete)
        complete (answer);
    complete = nullptr;
    return answer;
}

// The members cleared here are how a tool passes back more than its JSON answer. Clearing them
// first keeps out anything left by an earlier call that threw before its work was collected.
ToolExecutor::CallOutcome ToolExecutor::runCall (const std::string& name, const nlohmann::json& input, const Target& target)
{
    completeAfterRender = nullptr;
    laterChange.reset();
    laterPaste.reset();
    laterReading.reset();
    CallOutcome outcome;
    outcome.answer = runOnTarget (name, input, target);
    // exchange leaves the member empty; an optional that has merely been moved from still reports
    // a value and would look like work for the next call.
    outcome.later = std::exchange (laterChange, std::nullopt);
    outcome.reading = std::exchange (laterReading, std::nullopt);
    outcome.paste = std::exchange (laterPaste, std::nullopt);
    outcome.changed = isChange (outcome.answer);
    if (outcome.changed)
        nameChangedFile (outcome.answer, *target.doc);
    outcome.complete = std::move (completeAfterRender);
    // A moved-from std::function is in an unspecified state, so it is set to null explicitly.
    completeAfterRender = nullptr;
    return outcome;
}

// Expects an outcome for which waitsFor was true. A conversion or paste builds a new answer when
// it lands, so only its request is passed on; a reading or a render adds to the answer already
// made, so the whole outcome goes along.
void ToolExecutor::settleLater (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome)
{
    if (outcome.later.has_value())
        settleWhenConverted (std::move (pending), doc, std::move (*outcome.later));
    else if (outcome.paste.has_value())
        settleWhenPasted (std::move (pending), doc, *outcome.paste);
    else if (outcome.reading.has_value())
        settleWhenRead (std::move (pending), doc, std::move (outcome));
    else
        settleWhenRendered (std::move (pending), doc, std::move (outcome));
}

// When calls may wait, the reading is only stored and the answer goes back unfinished, for runCall
// to collect and settleWhenRead to complete. Otherwise the audio is read here and now, and an
// empty result leaves the answer as it was.
nlohmann::json ToolExecutor::readAudio (LaterReading reading, nlohmann::json answer)
{
    if (waitForRenders)
    {
        laterReading = std::move (reading);
        return answer;
    }
    if (auto read = reading.read ({}))
        reading.complete (answer, std::move (*read));
    return answer;
}

void ToolExecutor::settleWhenRead (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome)
{
    auto reading = std::move (*outcome.reading);
    // Emptied by hand, because the moved-from optional would still count as a reading to wait for.
    outcome.reading.reset();
    const auto docRef = juce::WeakReference<AudioDocument> (&doc);
    // Until the reading is in, Stop ends it: a measurement changed nothing and is cancelled; a
    // change is made and stays, and is answered without its report.
    auto whenStopped = [changed = outcome.changed, made = outcome.answer, docRef] (DeferredAnswer& answer)
    {
        if (! changed)
            return answer.settleAbandoned (errorResult ("cancelled by user"));
        auto* document = docRef.get();
        // made is a copy taken before the reading, so it never holds a half-written report. It
        // goes out unmarked only if the document is open and its render is current; otherwise it
        // carries the note that the render is pending.
        answer.settle (document != nullptr && document->isRenderCurrent() ? made : renderPendingAnswer (made));
    };
    const auto stop = readings.start (std::move (reading.read),
                                      [weak = juce::WeakReference<ToolExecutor> (this), pending, docRef, whenStopped,
                                       complete = std::move (reading.complete), outcome = std::move (outcome)] (std::optional<nlohmann::json> read) mutable
                                      {
                                          if (pending->isSettled())
                                              return;
                                          // No value means that the reading was ended early. A
                                          // change already made is still answered as made; a plain
                                          // measurement reports that it did not finish.
                                          if (! read.has_value())
                                              return outcome.changed ? whenStopped (*pending) : pending->settleAbandoned (stoppedBeforeRead());
                                          complete (outcome.answer, std::move (*read));
                                          auto* document = docRef.get();
                                          // A change the reading made (a beat grid) is named as one made at once is.
                                          if (! outcome.changed && isChange (outcome.answer) && document != nullptr)
                                          {
                                              outcome.changed = true;
                                              if (auto* executor = weak.get())
                                                  executor->nameChangedFile (outcome.answer, *document);
                                          }
                                          // Only a change needs its document from here on: a
                                          // finished measurement is answered even if the file has
                                          // been closed since.
                                          if (outcome.changed && document == nullptr)
                                              return pending->settleAbandoned (closedBeforeRendered());
                                          if (outcome.changed && ! document->isRenderCurrent())
                                              return settleWhenRendered (pending, *document, std::move (outcome));
                                          pending->settle (outcome.completed());
                                      });
    pending->abandon = [weakPending = std::weak_ptr<DeferredAnswer> (pending), stop, whenStopped]
    {
        // The flag asks the reading to end, and the answer is given without waiting for that. When
        // the reading's callback comes later, it finds the answer settled and does nothing.
        stop->store (true);
        if (auto answer = weakPending.lock(); answer != nullptr && ! answer->isSettled())
            whenStopped (*answer);
    };
}

// A numChannels above zero asks for a channel conversion, anything else for a resample to
// sampleRate. The answer is passed as a function so that it is built after the conversion and
// describes the result.
nlohmann::json ToolExecutor::convertFormat (AudioDocument& doc, int numChannels, double sampleRate, std::function<nlohmann::json()> answer)
{
    // A rate the document would be too long at counts as a change: its refusal is the answer.
    const auto wouldChange = [&]
    {
        if (numChannels > 0)
            return doc.channelConversionChanges (numChannels);
        return doc.resampleChanges (sampleRate) || doc.resampleRefusal (sampleRate).isNotEmpty();
    };
    // Asked before converting and again after it: a conversion that took effect leaves nothing to
    // change. Going from two channels to one, the first answer is true and the second false; if
    // the second is still true, the conversion was refused.
    const auto changes = wouldChange();
    if (! waitForRenders || ! changes)
    {
        if (numChannels > 0)
            doc.convertChannels (numChannels);
        else
            doc.resampleTo (sampleRate);
        // A refused conversion (no room, or a rate the document would be too long at) leaves it
        // as it was: the answer says so, never that it was applied.
        if (changes && wouldChange())
            return errorResult ((doc.storageFailure + " The file was not converted and stays as it was.").toStdString());
        return answer();
    }
    // A long file converts for seconds: on a worker, as the menu's conversions do, so that the
    // window keeps answering; the answer states the result once it has landed.
    laterChange = LaterChange { numChannels, sampleRate, std::move (answer) };
    // A placeholder that settleWhenConverted replaces. It has no "applied" key, so runCall does
    // not take the call for a change already made.
    return { { "pending", true } };
}

void ToolExecutor::settleWhenConverted (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, LaterChange change)
{
    FormatConversions::Request request { change.numChannels, change.sampleRate, true, {} };
    request.done = [weak = juce::WeakReference<ToolExecutor> (this), docRef = juce::WeakReference<AudioDocument> (&doc), pending,
                    answer = std::move (change.answer)] (FormatConversions::Outcome outcome)
    {
        auto* landedIn = docRef.get();
        if (pending->isSettled())
            return;
        // The closed document is ruled out before the next test, which reads the failure text from
        // it.
        if (outcome == FormatConversions::Outcome::abandoned || landedIn == nullptr)
            return pending->settleAbandoned (closedBeforeConverted());
        if (outcome == FormatConversions::Outcome::noRoom)
            return pending->settleAbandoned (errorResult ((landedIn->storageFailure + " The file was not converted and stays as it was.").toStdString()));
        // Also when, by its turn, there was nothing left to convert: the answer states the
        // document as it is.
        CallOutcome landed;
        landed.answer = answer();
        landed.changed = true;
        auto* executor = weak.get();
        if (executor != nullptr)
            executor->nameChangedFile (landed.answer, *landedIn);
        // With the executor gone nothing waits for the render, and the answer goes out as it
        // stands.
        if (executor != nullptr && ! landedIn->isRenderCurrent())
            executor->settleWhenRendered (pending, *landedIn, std::move (landed));
        else
            pending->settle (landed.completed());
    };
    // The ticket identifies this one conversion, so that Stop withdraws it and no other.
    const auto ticket = doc.convertFormatInBackground (std::move (request));
    // Until it has landed it has not taken effect: Stop withdraws it, and the model is told it
    // was cancelled. Once it lands, the wait for its render takes this over.
    pending->abandon = [weakPending = std::weak_ptr<DeferredAnswer> (pending), docRef = juce::WeakReference<AudioDocument> (&doc), ticket]
    {
        auto answer = weakPending.lock();
        auto* converting = docRef.get();
        // If the conversion can no longer be withdrawn, nothing is settled here and the answer is
        // left to its own callback.
        if (answer != nullptr && converting != nullptr && converting->withdrawFormatConversion (ticket))
            answer->settleAbandoned (errorResult ("cancelled by user"));
    };
}

// The paste ends in one of three callbacks: landed, closed or noRoom. Each first checks whether
// Stop has already settled the answer.
void ToolExecutor::settleWhenPasted (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, LaterPaste paste)
{
    const auto docRef = juce::WeakReference<AudioDocument> (&doc);
    auto landed = [weak = juce::WeakReference<ToolExecutor> (this), docRef, pending, selects = paste.selects] (Selection inserted)
    {
        auto* pastedInto = docRef.get();
        // A document that is gone gets no answer here; the closed callback is the one that reports
        // it.
        if (pending->isSettled() || pastedInto == nullptr)
            return;
        CallOutcome outcome;
        // Built from the range that was actually inserted, which is known only once the paste has
        // landed.
        outcome.answer = pasteAnswer (*pastedInto, inserted);
        outcome.changed = true;
        if (auto* executor = weak.get())
        {
            executor->nameChangedFile (outcome.answer, *pastedInto);
            // Only the tab still in front shows the pasted range.
            if (selects && executor->activeDocument == pastedInto && executor->setSelectionCallback)
                executor->setSelectionCallback (inserted);
        }
        if (! pastedInto->isRenderCurrent())
            settleWhenRendered (pending, *pastedInto, std::move (outcome));
        else
            pending->settle (outcome.completed());
    };
    auto closed = [pending]
    {
        if (! pending->isSettled())
            pending->settleAbandoned (closedBeforePasted());
    };
    auto noRoom = [pending] (const juce::String& why)
    {
        if (! pending->isSettled())
            pending->settleAbandoned (notPastedForRoom (why));
    };
    const auto ticket = doc.pasteWhenAdapted (paste.position, paste.replace, std::move (landed), std::move (closed), std::move (noRoom));
    // Returning here also protects the abandon function: if the paste landed and waits for its
    // render, settleWhenRendered has installed its own, and the one below would replace it and
    // report a finished change as cancelled.
    if (ticket == 0)
        return; // landed at once, and answered or waiting for its render
    // Until it has landed it has not taken effect: Stop withdraws it, and the model is told it
    // was cancelled. Once it lands, the wait for its render takes this over.
    pending->abandon = [weakPending = std::weak_ptr<DeferredAnswer> (pending), docRef, ticket]
    {
        auto answer = weakPending.lock();
        auto* pasting = docRef.get();
        if (answer != nullptr && pasting != nullptr && pasting->withdrawPaste (ticket))
            answer->settleAbandoned (errorResult ("cancelled by user"));
    };
}

// Last stage for a change, reached directly or after a conversion, paste or reading. Its abandon
// function replaces that of the stage before, so from here on Stop can no longer cancel.
void ToolExecutor::settleWhenRendered (std::shared_ptr<DeferredAnswer> pending, AudioDocument& doc, CallOutcome outcome)
{
    // The change is made and stays, so Stop must not tell the model that it was cancelled, or
    // the model may make it again: the answer is the change's own, saying that its render is
    // still to land. What completes the answer after the render is left out: it has not run.
    pending->abandon = [weakPending = std::weak_ptr<DeferredAnswer> (pending), answer = outcome.answer]
    {
        if (auto settling = weakPending.lock())
            settling->settle (renderPendingAnswer (answer));
    };
    // The outcome moves into the callback, which is mutable because completed() alters it. The
    // abandon function above works on its own copy of the answer.
    doc.whenRendered ([pending, outcome = std::move (outcome), docRef = juce::WeakReference<AudioDocument> (&doc)] (bool rendered) mutable
                      {
                          if (pending->isSettled())
                              return;
                          if (! rendered)
                              return pending->settleAbandoned (notRendered (docRef.get()));
                          pending->settle (outcome.completed()); });
}

nlohmann::json ToolExecutor::notRendered (const AudioDocument* doc)
{
    // A closing document is gone to its weak references before its renders are stopped.
    if (doc == nullptr)
        return closedBeforeRendered();
    const auto& failure = doc->getRenderPipeline().getFailure();
    // A render that ended without a recorded failure was stopped rather than broken, and is
    // reported as a closed file.
    if (failure.isEmpty())
        return closedBeforeRendered();
    return errorResult ((failure.why + " The change was made and stays, but its audio could not be rendered.").toStdString());
}

// Counterpart of notRendered for a call still waiting its turn. The wording matters to the model:
// here nothing was done and the call can be made again, while there the change is already in the
// file.
nlohmann::json ToolExecutor::notRun (const AudioDocument* awaited)
{
    if (awaited == nullptr || awaited->getRenderPipeline().getFailure().isEmpty())
        return closedBeforeRendered();
    return errorResult ((awaited->getRenderPipeline().getFailure().why + " The call did not run: the audio it needs could not be rendered.").toStdString());
}

// Takes the answer by value, so the caller's copy does not get the two added keys.
nlohmann::json ToolExecutor::renderPendingAnswer (nlohmann::json answer)
{
    answer["render"] = "pending";
    answer["note"] = "This took effect and stays; its render had not finished when the user pressed Stop.";
    return answer;
}

nlohmann::json ToolExecutor::closedBeforeRendered()
{
    return errorResult ("The file was closed before its audio finished rendering.");
}

nlohmann::json ToolExecutor::closedBeforeConverted()
{
    return errorResult ("The file was closed before its conversion finished.");
}

nlohmann::json ToolExecutor::notPastedForRoom (const juce::String& why)
{
    return errorResult ((why + " Nothing was pasted; the file stays as it was.").toStdString());
}

nlohmann::json ToolExecutor::notPlacedForRoom (const AudioDocument& doc)
{
    return errorResult ((doc.storageFailure + " Nothing was placed; the file stays as it was.").toStdString());
}

nlohmann::json ToolExecutor::closedBeforePasted()
{
    return errorResult ("The file was closed before the paste landed.");
}

// Used when a measurement ends without a result and Stop has not already answered the call.
nlohmann::json ToolExecutor::stoppedBeforeRead()
{
    return errorResult ("The assistant closed before the measurement finished.");
}

// Each family returns no value for a name that is not its own, and the next one is tried. The
// order also decides which checks apply: document and edit tools run before the selection and
// channel are looked at, so neither can make them fail here, and analysis tools run before the
// channel check.
nlohmann::json ToolExecutor::runOnTarget (const std::string& name, const nlohmann::json& input, const Target& target)
{
    auto& doc = *target.doc;
    if (doc.getLength() < 1)
        return errorResult ("No audio is loaded.");

    // Handled ahead of ensureTransaction, so that stepping through the history does not itself
    // open an "AI edits" transaction.
    if (name == "undo" || name == "redo")
        return undoOrRedo (name, doc);

    ensureTransaction (&doc);

    if (auto result = runDocumentTool (name, input, target))
        return *result;
    if (auto result = runEditTool (name, input, target))
        return *result;

    // With nothing selected this is the whole file, which has at least one sample by now, so the
    // error below arises only when clamping has emptied a selection.
    const auto range = effectiveSelection (doc, target.isActive);
    if (range.start >= range.end)
        return errorResult ("Selection is empty.");

    if (auto result = runAnalysisTool (name, input, doc, range))
        return *result;

    const auto channels = parseChannels (input, doc.getChannelLayout());
    if (! channels.ok)
        return errorResult ("channel must be 'all' or a channel that exists in the file (by name, abbreviation, or 1-based index).");

    // The effect, plug-in, overdub, spectral and selection tools take the range and channels
    // from here.
    if (auto result = runEffectTool (name, input, doc, range, channels))
        return *result;
    if (auto result = runPluginSpectralTool (name, input, target, range, channels))
        return *result;

    auto unknown = errorResult ("Unknown tool: " + name);
    // Lets a caller tell an unknown name from a tool that failed without reading the message.
    unknown["unknown_tool"] = true;
    return unknown;
}

// Uses the document named by "file", or the request's own when the key is missing or null. An id
// that matches no open document is an error rather than a reason to fall back, so an edit cannot
// land in another file.
std::optional<ToolExecutor::Target> ToolExecutor::resolveTarget (const nlohmann::json& input, nlohmann::json& error) const
{
    const auto fileArg = input.is_object() ? input.find ("file") : input.end();
    if (! input.is_object() || fileArg == input.end() || fileArg->is_null())
        return defaultTarget (error);

    if (! toolargs::isInteger (*fileArg))
    {
        error = errorResult ("'file' must be an integer id from list_files.");
        return std::nullopt;
    }

    // Ids beyond int are clamped, so 5000000000 is looked up as 2147483647. The error below prints
    // the argument itself, and the model sees the number it sent.
    const int id = toolargs::integer (input, "file", 0);
    const auto docs = openDocuments();
    for (const auto& open : docs)
        if (open.id == id && open.doc != nullptr)
            return Target { open.doc, open.active, open.name };

    error = errorResult ("No open file with id " + fileArg->dump() + ". Call list_files.");
    return std::nullopt;
}

// During a request this is the document it began with, even if the user has since moved to another
// tab; outside one it is the active document.
std::optional<ToolExecutor::Target> ToolExecutor::defaultTarget (nlohmann::json& error) const
{
    // The live selection belongs to the tab in front, so it narrows the request's document
    // only while that is the one shown.
    auto* doc = requestDocument.held ? requestDocument.doc.get() : activeDocument;
    if (doc != nullptr)
        return Target { doc, doc == activeDocument, {} };

    // A request that began with no document gets the plain message, even if a file has been opened
    // since.
    const bool closed = requestDocument.held && requestDocument.hadDocument;
    error = errorResult (closed ? "The file this request was about has been closed. Call list_files and name a file with 'file'."
                                : "No audio is loaded.");
    return std::nullopt;
}

// Documents are matched by address. One that is no longer in the list leaves the result without a
// "file" entry.
void ToolExecutor::nameChangedFile (nlohmann::json& result, const AudioDocument& doc) const
{
    for (const auto& open : openDocuments())
    {
        if (open.doc == &doc)
        {
            result["file"] = { { "id", open.id }, { "name", open.name.toStdString() } };
            return;
        }
    }
}

std::vector<OpenDoc> ToolExecutor::openDocuments() const
{
    return openDocumentsProvider ? openDocumentsProvider() : std::vector<OpenDoc> {};
}

// Picks the live selection if allowed, else the one saved for the request's document, and takes
// the whole file if that is empty. With 48000 samples, a selection of 500 to 500 gives 0 to 48000.
// An empty live selection does not fall back to the saved one.
Selection ToolExecutor::effectiveSelection (const AudioDocument& doc, bool allowLiveSelection) const
{
    const auto length = doc.getLength();
    Selection chosen;
    if (allowLiveSelection && selectionProvider)
        chosen = selectionProvider();
    else if (requestDocument.held && requestDocument.doc.get() == &doc)
        chosen = requestDocument.selection; // its tab is no longer in front
    if (chosen.start < chosen.end)
    {
        chosen.clampTo (length);
        return chosen;
    }
    return { 0, length };
}

// Opens a transaction the first time a request's call reaches a document, so three edits to one
// file share a single one while a second file gets its own. Outside a request it does nothing.
void ToolExecutor::ensureTransaction (AudioDocument* doc)
{
    if (doc == nullptr || ! agentEditsActive)
        return;
    for (const auto& touched : agentEditDocuments)
        if (touched.get() == doc)
            return;

    doc->history.beginTransaction ("AI edits");
    agentEditDocuments.emplace_back (doc);
}

void ToolExecutor::beginRequest()
{
    requestDocument.held = true;
    // Kept apart from the weak reference, which is null both when there was no document and when
    // it has since closed; defaultTarget needs to tell the two apart.
    requestDocument.hadDocument = activeDocument != nullptr;
    requestDocument.doc = activeDocument;
    requestDocument.selection = activeDocument != nullptr && selectionProvider ? selectionProvider() : Selection {};
    beginAgentEdits();
}

void ToolExecutor::endRequest()
{
    // Done before the request is cleared, so code that runs while the edits are being closed still
    // finds the request's document.
    endAgentEdits();
    requestDocument = {};
}

// Opens no transaction yet: that waits until a call reaches a document through ensureTransaction.
void ToolExecutor::beginAgentEdits()
{
    agentEditsActive = true;
    agentEditDocuments.clear();
}

void ToolExecutor::endAgentEdits()
{
    // Taken out first: the change listeners run synchronously here may reach back into us.
    auto touched = std::move (agentEditDocuments);
    agentEditDocuments.clear();
    // Switched off before the loop, so that a call made from a listener cannot open a new
    // transaction that nothing would end.
    agentEditsActive = false;

    for (auto& ref : touched)
    {
        // A document closed during the request has a null reference and is passed over.
        if (auto* doc = ref.get())
        {
            // The transaction ends before the message goes out, so a listener that looks at the
            // history finds it complete.
            doc->history.endTransaction();
            doc->sendChangeMessage();
        }
    }
}
