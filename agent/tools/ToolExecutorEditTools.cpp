// The executor's destructive edits: delete, copy, cut and paste.
#include "agent/tools/ToolExecutor.h"

#include "agent/tools/ToolArguments.h"
#include "document/AudioDocument.h"

#include <algorithm>

namespace
{
std::string emptyRegion (const std::string& tool)
{
    return tool + ": region is empty — provide start_s/end_s or make a selection first.";
}
}

// Paste leaves first because it works from a position and the clipboard, while the other three
// share one working range. An empty optional means the name is none of these four edits; a refused
// edit still returns an error answer, so the two cases stay distinct.
std::optional<nlohmann::json> ToolExecutor::runEditTool (const std::string& name, const nlohmann::json& input,
                                                         const Target& target)
{
    if (name == "paste")
        return paste (input, target);

    const bool isDelete = name == "delete_section";
    const bool isCopy = name == "copy_section";
    const bool isCut = name == "cut_section";
    if (! isDelete && ! isCopy && ! isCut)
        return std::nullopt;

    auto& doc = *target.doc;
    const double rate = doc.sampleRate;
    Selection range;
    if (const auto given = toolargs::secondsRange (input, rate))
    {
        // Ordering comes before trimming, so the empty check below sees a range whose ends are the
        // right way round and inside the document.
        range = *given;
        range.normalise();
        range.clampTo (doc.getLength());
    }
    else
    {
        range = effectiveSelection (doc, target.isActive);
    }

    // This also catches a requested range that lay wholly past the end and was trimmed to nothing.
    // It returns before any edit.
    if (range.start >= range.end)
        return ToolExecutor::errorResult (emptyRegion (name));

    // The times describe the audio as it was before the edit: at 48000 Hz, samples 48000 to 120000
    // answer as 1.0 to 2.5 s, with a length of 1.5 s.
    const double startS = (double) range.start / rate;
    const double endS = (double) range.end / rate;
    if (isDelete)
    {
        doc.deleteSelection (range);
        return nlohmann::json { { "applied", name }, { "start_s", startS }, { "end_s", endS }, { "deleted_s", endS - startS } };
    }

    if (isCopy)
    {
        doc.copySelection (range);
    }
    else
    {
        // A cut removes the selected samples, so the active file's selection collapses to the
        // point where they began.
        doc.cutSelection (range);
        if (target.isActive && setSelectionCallback)
            setSelectionCallback ({ range.start, range.start });
    }
    return nlohmann::json { { "applied", name }, { "start_s", startS }, { "end_s", endS }, { "duration_s", endS - startS } };
}

// An explicit at_s outranks any selection: replace then keeps its default value and only position
// is set.
nlohmann::json ToolExecutor::paste (const nlohmann::json& input, const Target& target)
{
    if (! AudioDocument::hasClipboard())
        return ToolExecutor::errorResult ("Clipboard is empty — copy_section or cut_section first.");

    auto& doc = *target.doc;
    const double rate1 = std::max (doc.sampleRate, 1.0);
    const auto length = doc.getLength();
    juce::int64 position = 0;
    Selection replace;

    if (toolargs::has (input, "at_s") && input["at_s"].is_number())
    {
        // Out-of-range times land on the nearest edge: in a 10 s file, 12 s becomes the end and -1
        // s becomes 0.
        position = std::clamp (toolargs::nearestSample (toolargs::number (input, "at_s", 0.0), rate1), (juce::int64) 0, length);
    }
    else if (const auto held = selectionToPasteOver (*target.doc, target.isActive))
    {
        // The position is taken after trimming so that it matches the range really replaced.
        replace = *held;
        replace.clampTo (length);
        position = replace.start;
    }
    else
    {
        return ToolExecutor::errorResult ("paste needs 'at_s' (seconds) when targeting a non-active file, or make a selection in the active file.");
    }

    // Nothing has been edited or reselected when this branch returns; laterPaste carries what is
    // needed to finish.
    if (waitForRenders)
    {
        // A clip of another rate or channel count adapts for as long as it is long: on the
        // document's worker, as the user's paste does, so that the window keeps answering; the
        // answer states the range once the paste has landed.
        laterPaste = LaterPaste { position, replace, target.isActive };
        return { { "pending", true } };
    }
    const auto inserted = doc.pasteAt (position, replace);
    // A clipboard that holds audio pastes nothing only when its clip had no room.
    if (inserted.isEmpty() && doc.storageFailure.isNotEmpty())
        return notPastedForRoom (doc.storageFailure);
    if (target.isActive && setSelectionCallback)
        setSelectionCallback (inserted);
    return pasteAnswer (doc, inserted);
}

// Everything derives from the inserted range: samples 96000 to 144000 at 48000 Hz give at_s 2,
// new_end_s 3 and inserted_s 1. The rate's floor of 1 prevents division by zero.
nlohmann::json ToolExecutor::pasteAnswer (const AudioDocument& doc, Selection inserted)
{
    const double rate1 = std::max (doc.sampleRate, 1.0);
    const double startS = (double) inserted.start / rate1;
    const double endS = (double) inserted.end / rate1;
    return { { "applied", "paste" },
             { "at_s", startS },
             { "inserted_s", (double) std::max (inserted.end - inserted.start, (juce::int64) 0) / rate1 },
             { "new_start_s", startS },
             { "new_end_s", endS } };
}

// The live selection wins for the active file; an empty result makes paste ask for at_s.
std::optional<Selection> ToolExecutor::selectionToPasteOver (const AudioDocument& doc, bool isActive) const
{
    if (isActive && selectionProvider)
        return selectionProvider();
    // The request's document behind another tab keeps the selection it was sent with, as for
    // the other edits.
    if (requestDocument.held && requestDocument.doc.get() == &doc)
        return requestDocument.selection;
    return std::nullopt;
}
