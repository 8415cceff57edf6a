// Notes and the beat grid of AudioDocument: the user's and the agent's changes with their
// history steps, and the plain changes those steps replay. The plain changes mark the
// document dirty themselves, so a change counts even when a cancelled transaction replays it
// outside the document's undo.
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"

#include <algorithm>

// The pointer leads into the vector, so adding, removing or sorting notes can make it dangle or
// point at another note. An unknown id gives null.
Annotation* AudioDocument::findAnnotation (int id)
{
    auto it = std::find_if (annotations.begin(), annotations.end(), [id] (const Annotation& a)
                            { return a.id == id; });
    return it != annotations.end() ? &*it : nullptr;
}

void AudioDocument::addAnnotationInternal (Annotation note)
{
    dirty = true;
    // Before any note that starts at the same sample.
    auto place = std::lower_bound (annotations.begin(), annotations.end(), note.start,
                                   [] (const Annotation& a, juce::int64 start)
                                   { return a.start < start; });
    // A note brought back with id 7 while the next id is 5 raises the next to 8, so no later note
    // can share its id.
    nextAnnotationId = std::max (nextAnnotationId, note.id + 1);
    annotations.insert (place, std::move (note));
}

// Leaves provisionalNotes alone; discardAnnotation clears the id there as well.
void AudioDocument::removeAnnotationInternal (int id)
{
    dirty = true;
    auto it = std::find_if (annotations.begin(), annotations.end(), [id] (const Annotation& a)
                            { return a.id == id; });
    if (it != annotations.end())
        annotations.erase (it);
}

void AudioDocument::setAnnotationTextInternal (int id, juce::String text)
{
    dirty = true;
    if (auto* note = findAnnotation (id))
        note->text = std::move (text);
}

// Stores the range as given: ordering and limiting it is up to setAnnotationRange.
void AudioDocument::setAnnotationRangeInternal (int id, juce::int64 start, juce::int64 end)
{
    dirty = true;
    auto* note = findAnnotation (id);
    if (note == nullptr)
        return;
    note->start = start;
    note->end = end;
    // The search in addAnnotationInternal relies on the list being sorted by start. After this
    // sort, the note pointer may refer to a different note.
    std::stable_sort (annotations.begin(), annotations.end(),
                      [] (const Annotation& a, const Annotation& b)
                      { return a.start < b.start; });
}

void AudioDocument::setAnnotationLaneInternal (int id, int lane)
{
    dirty = true;
    if (auto* note = findAnnotation (id))
        note->lane = lane;
}

void AudioDocument::restoreAnnotations (std::vector<Annotation> notes)
{
    dirty = true;
    // A note still being written belongs to no step: whatever a step restores, it stays.
    for (auto id : provisionalNotes)
        if (const auto* note = findAnnotation (id))
            notes.push_back (*note);
    // Replaced only after the loop, which still looks up the unfinished notes in the old list.
    // With notes 1, 2 and an unfinished 3, restoring a list of just 1 leaves 1 and 3.
    annotations = std::move (notes);
    sortAnnotationsAndRaiseNextId();
}

// The counterpart of restoreAnnotations: since snapshots omit unfinished notes, adding these back
// there does not duplicate them.
std::vector<Annotation> AudioDocument::committedAnnotations() const
{
    std::vector<Annotation> notes;
    notes.reserve (annotations.size());
    for (const auto& note : annotations)
        if (std::find (provisionalNotes.begin(), provisionalNotes.end(), note.id) == provisionalNotes.end())
            notes.push_back (note);
    return notes;
}

// The note itself stays in the list; it merely counts as committed from now on.
void AudioDocument::forgetProvisional (int id)
{
    provisionalNotes.erase (std::remove (provisionalNotes.begin(), provisionalNotes.end(), id), provisionalNotes.end());
}

void AudioDocument::sortAnnotationsAndRaiseNextId()
{
    // Restored lists normally arrive sorted; a hand-edited project file may not.
    std::stable_sort (annotations.begin(), annotations.end(),
                      [] (const Annotation& a, const Annotation& b)
                      { return a.start < b.start; });
    // The next id only ever rises, so ids given out since the restored list was taken are not used
    // again.
    for (const auto& note : annotations)
        nextAnnotationId = std::max (nextAnnotationId, note.id + 1);
    nextAnnotationId = std::max (nextAnnotationId, 1);
}

void AudioDocument::setBeatGridInternal (BeatGrid grid)
{
    dirty = true;
    beatGrid = std::move (grid);
}

// Adding -------------------------------------------------------------------------------------

int AudioDocument::nextAnnotationRow() const
{
    // One past the highest lane, with gaps left unfilled: lanes 0 and 2 give 3, no notes give 0.
    int row = 0;
    for (const auto& note : annotations)
        row = std::max (row, note.lane + 1);
    return row;
}

// Neither records a step nor notifies listeners, because its two callers differ in whether the
// note enters the history at once.
int AudioDocument::placeNewNote (juce::int64 start, juce::int64 end, juce::String text, juce::String author)
{
    Annotation note;
    note.id = nextAnnotationId++;
    // Floored at 0 but not limited to the length: a note may be written ahead of the audio.
    note.start = std::max<juce::int64> (0, std::min (start, end));
    // The ends may come in either order: 500 and 200 become 200 to 500. A range wholly below 0,
    // such as -50 to -10, collapses to 0 to 0.
    note.end = std::max (note.start, std::max (start, end));
    note.text = std::move (text);
    note.author = author.isEmpty() ? juce::String ("user") : std::move (author);
    note.lane = nextAnnotationRow();
    const auto id = note.id;
    addAnnotationInternal (std::move (note));
    return id;
}

// Adds the note without a history step. It must end in commitNewAnnotation, which pushes the step,
// or in discardAnnotation, which leaves no trace in the history.
int AudioDocument::addAnnotationProvisional (juce::int64 start, juce::int64 end, juce::String author)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = placeNewNote (start, end, {}, std::move (author));
    provisionalNotes.push_back (id);
    sendChangeMessage();
    return id;
}

int AudioDocument::addAnnotation (juce::int64 start, juce::int64 end, juce::String text, juce::String author)
{
    const auto id = placeNewNote (start, end, std::move (text), std::move (author));
    history.push (std::make_unique<AddAnnotationCommand> (*findAnnotation (id)));
    sendChangeMessage();
    return id;
}

void AudioDocument::commitNewAnnotation (int id, juce::String text)
{
    auto* note = findAnnotation (id);
    if (note == nullptr)
        return;
    note->text = std::move (text);
    // The document may have been saved while the note was being written.
    dirty = true;
    forgetProvisional (id);
    // The step carries the finished text, so placing and writing the note are undone as one.
    history.push (std::make_unique<AddAnnotationCommand> (*note));
    sendChangeMessage();
}

void AudioDocument::discardAnnotation (int id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    forgetProvisional (id);
    removeAnnotationInternal (id);
    sendChangeMessage();
}

// Changing -----------------------------------------------------------------------------------

void AudioDocument::setAnnotationText (int id, juce::String text)
{
    auto* note = findAnnotation (id);
    if (note == nullptr || note->text == text)
        return;
    // Copied before the plain change overwrites it, as undo needs the old text.
    auto before = note->text;
    setAnnotationTextInternal (id, text);
    history.push (std::make_unique<SetAnnotationTextCommand> (id, std::move (before), std::move (text)));
    sendChangeMessage();
}

// Calls without commit move the note but record nothing. The committing call passes the range from
// before the first move: dragging 100 to 200 over to 150 to 250 becomes one step, however many
// moves came between.
void AudioDocument::setAnnotationRange (int id, juce::int64 start, juce::int64 end, bool commit,
                                        juce::int64 previousStart, juce::int64 previousEnd)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto length = getLength();
    // Unlike a new note, a changed range is held within the audio: with 1000 samples, 900 to 1200
    // becomes 900 to 1000.
    const auto s = std::clamp<juce::int64> (std::min (start, end), 0, length);
    const auto e = std::clamp<juce::int64> (std::max (start, end), 0, length);
    if (findAnnotation (id) == nullptr)
        return;

    const auto unchanged = previousStart == s && previousEnd == e;
    if (commit)
    {
        // Applied even when the range equals the previous one, since earlier uncommitted calls may
        // have left the note elsewhere; just the step is skipped.
        setAnnotationRangeInternal (id, s, e);
        if (! unchanged)
            history.push (std::make_unique<SetAnnotationRangeCommand> (id, previousStart, previousEnd, s, e));
        sendChangeMessage();
        return;
    }

    if (unchanged)
        return;
    setAnnotationRangeInternal (id, s, e);
    sendChangeMessage();
}

// Changes lanes without a step or a message. The caller keeps the lanes from before and hands them
// to commitAnnotationOrder when the move is over.
void AudioDocument::moveAnnotation (int id, int row)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::vector<const Annotation*> byLane;
    for (const auto& note : annotations)
        byLane.push_back (&note);
    std::stable_sort (byLane.begin(), byLane.end(), [] (const Annotation* a, const Annotation* b)
                      { return a->lane < b->lane; });

    std::vector<int> order;
    for (const auto* note : byLane)
        order.push_back (note->id);
    auto moved = std::find (order.begin(), order.end(), id);
    if (moved == order.end())
        return;

    order.erase (moved);
    // The row counts among the remaining notes: moving 4 to row 1 in 4, 7, 9 gives 7, 4, 9. A row
    // past the end puts the note last.
    order.insert (order.begin() + std::clamp (row, 0, (int) order.size()), id);
    // Renumbering from 0 also closes gaps between rows.
    for (size_t lane = 0; lane < order.size(); ++lane)
        setAnnotationLaneInternal (order[lane], (int) lane);
}

void AudioDocument::commitAnnotationOrder (std::vector<std::pair<int, int>> before)
{
    std::vector<std::pair<int, int>> after;
    for (const auto& note : annotations)
        after.emplace_back (note.id, note.lane);

    // The caller's pairs may be in another order than the notes, so sorted copies are compared; a
    // mere difference in order adds no step.
    auto sortedBefore = before;
    auto sortedAfter = after;
    std::sort (sortedBefore.begin(), sortedBefore.end());
    std::sort (sortedAfter.begin(), sortedAfter.end());
    if (sortedBefore != sortedAfter)
        history.push (std::make_unique<SetLanesCommand> (std::move (before), std::move (after)));
    sendChangeMessage();
}

// Deleting -----------------------------------------------------------------------------------

void AudioDocument::deleteAnnotation (int id)
{
    auto* note = findAnnotation (id);
    if (note == nullptr)
        return;
    // Copied because erasing the note invalidates the pointer, and undo needs the whole note.
    auto removed = *note;
    removeAnnotationInternal (id);
    history.push (std::make_unique<RemoveAnnotationCommand> (std::move (removed)));
    sendChangeMessage();
}

void AudioDocument::deleteAnnotations (const std::vector<int>& ids)
{
    if (ids.empty())
        return;

    {
        const HistoryStack::ScopedTransaction transaction (history, ids.size() == 1 ? "Delete Note" : "Delete Notes");
        // Unknown ids are skipped, and so is a repeated id, whose note is gone by its second turn.
        // The transaction makes all removals one undo.
        for (auto id : ids)
        {
            auto* note = findAnnotation (id);
            if (note == nullptr)
                continue;
            auto removed = *note;
            removeAnnotationInternal (id);
            history.push (std::make_unique<RemoveAnnotationCommand> (std::move (removed)));
        }
    }
    sendChangeMessage();
}

// Beat grid ----------------------------------------------------------------------------------

void AudioDocument::setBeatGrid (BeatGrid grid, juce::String author)
{
    // Completed before the comparison, so a grid equal to the present one returns without a step
    // or marking the document dirty.
    grid.set = true;
    grid.author = author.isEmpty() ? juce::String ("user") : std::move (author);
    if (beatGrid.sameGridAs (grid))
        return;

    auto before = beatGrid;
    setBeatGridInternal (grid);
    history.push (std::make_unique<SetBeatGridCommand> (std::move (before), std::move (grid)));
    sendChangeMessage();
}

void AudioDocument::clearBeatGrid()
{
    // With no grid set, clearing leaves the history and the dirty mark alone.
    if (! beatGrid.set)
        return;

    auto before = beatGrid;
    setBeatGridInternal (BeatGrid());
    history.push (std::make_unique<SetBeatGridCommand> (std::move (before), BeatGrid()));
    sendChangeMessage();
}
