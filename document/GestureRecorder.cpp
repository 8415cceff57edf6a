/*
 * Keeps the state a gesture started from beside a document that already shows the moved values,
 * and turns the difference into history at the end. The setters capture a value on its first
 * touch, then change the document live; end() compares what was captured with the document as it
 * is, sends the differing values through the document's own setters again, this time recording,
 * and clears the lists. Effects are looked up by id at every step, so one that vanishes midway is
 * skipped rather than recorded. The document holds a raw pointer to each recorder in liveGestures,
 * so it must outlive them.
 */
#include "document/GestureRecorder.h"

#include "document/AudioDocument.h"

#include <algorithm>
#include <optional>

namespace
{
std::optional<float> parameterValue (const AudioDocument& doc, int effectId, const juce::String& paramId)
{
    if (const auto param = doc.findEffectParameter (effectId, paramId))
        return param->value;
    return std::nullopt;
}

// Null when no note has that id. The pointer leads into the document's own list, so it must not be
// kept across a change that adds or removes notes.
const Annotation* findNote (const AudioDocument& doc, int noteId)
{
    auto it = std::find_if (doc.annotations.begin(), doc.annotations.end(), [noteId] (const Annotation& a)
                            { return a.id == noteId; });
    return it != doc.annotations.end() ? &*it : nullptr;
}

// Start and end count even when both regions cover the full file, so a change to the stored bounds
// alone is still a change.
bool sameRegion (const EffectRegion& a, const EffectRegion& b)
{
    return a.fullFile == b.fullFile && a.start == b.start && a.end == b.end;
}
}

GestureRecorder::GestureRecorder (AudioDocument& d, juce::String n) : doc (d), name (std::move (n))
{
    doc.liveGestures.push_back (this);
}

GestureRecorder::~GestureRecorder()
{
    end();
    // The pointer must leave the list before the recorder is gone, or the document would be left
    // with a dangling one.
    doc.liveGestures.erase (std::remove (doc.liveGestures.begin(), doc.liveGestures.end(), this), doc.liveGestures.end());
}

// Start ----------------------------------------------------------------------------------------

void GestureRecorder::captureParameter (int effectId, const juce::String& paramId)
{
    // Only the first capture of a value counts. If a knob goes from 0.2 through 0.5 to 0.8, the
    // entry stays at 0.2, which is what undo must return to. The other captures keep the same
    // rule.
    for (const auto& p : parameters)
        if (p.effectId == effectId && p.paramId == paramId)
            return;
    if (const auto value = parameterValue (doc, effectId, paramId))
        parameters.push_back ({ effectId, paramId, *value });
}

void GestureRecorder::captureRegion (int effectId)
{
    for (const auto& r : regions)
        if (r.effectId == effectId)
            return;
    if (const auto* instance = doc.find (effectId))
        regions.push_back ({ effectId, instance->region });
}

void GestureRecorder::captureNoteRange (int noteId)
{
    for (const auto& n : notes)
        if (n.noteId == noteId)
            return;
    if (const auto* note = findNote (doc, noteId))
        notes.push_back ({ noteId, note->start, note->end });
}

void GestureRecorder::captureChannels (int effectId)
{
    for (const auto& c : channelLists)
        if (c.effectId == effectId)
            return;
    if (const auto* instance = doc.find (effectId))
        channelLists.push_back ({ effectId, instance->channels });
}

void GestureRecorder::captureEffectPosition (int effectId)
{
    for (const auto& p : positions)
        if (p.effectId == effectId)
            return;
    // A negative index means the effect is not in the document; nothing is captured, so nothing
    // can be recorded for it.
    if (const auto index = doc.indexOfEffect (effectId); index >= 0)
        positions.push_back ({ effectId, index });
}

void GestureRecorder::captureNoteLanes()
{
    if (! noteLanes.has_value())
        noteLanes = currentNoteLanes();
}

GestureRecorder::NoteLanes GestureRecorder::currentNoteLanes() const
{
    NoteLanes lanes;
    lanes.reserve (doc.annotations.size());
    // Document order is kept here because recordChanges() hands this list to the document as it
    // stands; only noteLanesChanged() sorts, and it does so on copies.
    for (const auto& note : doc.annotations)
        lanes.emplace_back (note.id, note.lane);
    return lanes;
}

// During ---------------------------------------------------------------------------------------

void GestureRecorder::setParameter (int effectId, const juce::String& paramId, float value)
{
    captureParameter (effectId, paramId);
    doc.setEffectParameter (effectId, paramId, value, false, 0.0f, true);
}

void GestureRecorder::setRegion (int effectId, juce::int64 start, juce::int64 end)
{
    captureRegion (effectId);
    // Every call names the region from before the gesture, so the document sees one drag.
    for (const auto& r : regions)
        if (r.effectId == effectId)
            doc.setEffectRegion (effectId, start, end, false, r.region, true);
}

void GestureRecorder::setNoteRange (int noteId, juce::int64 start, juce::int64 end)
{
    captureNoteRange (noteId);
    if (const auto* note = findNote (doc, noteId))
        doc.setAnnotationRange (noteId, start, end, false, note->start, note->end);
}

void GestureRecorder::setChannels (int effectId, std::vector<int> channels)
{
    captureChannels (effectId);
    if (doc.find (effectId) != nullptr)
        doc.setEffectChannels (effectId, std::move (channels), false, {}, true);
}

void GestureRecorder::moveEffect (int effectId, int toIndex)
{
    captureEffectPosition (effectId);
    if (doc.indexOfEffect (effectId) >= 0)
        doc.moveEffect (effectId, toIndex, false, 0, true);
}

void GestureRecorder::moveNoteToLane (int noteId, int lane)
{
    // All lanes must be taken before the move, since the move may shift other notes as well.
    captureNoteLanes();
    doc.moveAnnotation (noteId, lane);
}

// End ------------------------------------------------------------------------------------------

bool GestureRecorder::changed (const ParameterBefore& before) const
{
    // A parameter that no longer exists counts as unchanged, which lets recordChanges()
    // dereference its value without a check of its own. The comparison is exact: a knob brought
    // back to precisely its first value leaves no step.
    const auto now = parameterValue (doc, before.effectId, before.paramId);
    return now.has_value() && *now != before.value;
}

bool GestureRecorder::changed (const RegionBefore& before) const
{
    const auto* instance = doc.find (before.effectId);
    return instance != nullptr && ! sameRegion (instance->region, before.region);
}

bool GestureRecorder::changed (const NoteBefore& before) const
{
    const auto* note = findNote (doc, before.noteId);
    return note != nullptr && (note->start != before.start || note->end != before.end);
}

bool GestureRecorder::changed (const ChannelsBefore& before) const
{
    const auto* instance = doc.find (before.effectId);
    return instance != nullptr && instance->channels != before.channels;
}

bool GestureRecorder::changed (const PositionBefore& before) const
{
    const auto index = doc.indexOfEffect (before.effectId);
    return index >= 0 && index != before.index;
}

bool GestureRecorder::noteLanesChanged() const
{
    if (! noteLanes.has_value())
        return false;
    auto before = *noteLanes;
    auto now = currentNoteLanes();
    // Sorting by id makes the comparison independent of the order of the notes in the document:
    // (1, 0), (2, 1) equals (2, 1), (1, 0). A note added or removed since the capture makes the
    // lists differ.
    std::sort (before.begin(), before.end());
    std::sort (now.begin(), now.end());
    return before != now;
}

int GestureRecorder::countChanges() const
{
    // The generic lambda picks the changed() overload by the list's element type. Lanes add one at
    // most, however many notes moved: two changed parameters and three notes in new lanes give 3.
    const auto count = [this] (const auto& list)
    {
        return (int) std::count_if (list.begin(), list.end(), [&] (const auto& before)
                                    { return changed (before); });
    };
    return count (parameters) + count (regions) + count (notes) + count (channelLists) + count (positions) + (noteLanesChanged() ? 1 : 0);
}

void GestureRecorder::end()
{
    const auto changes = countChanges();
    if (changes == 1)
    {
        recordChanges();
    }
    else if (changes > 1)
    {
        // The transaction gathers the steps recorded within its scope into one under the gesture's
        // name, and it closes before the captured values are forgotten. A single change skips it
        // to keep the name of its own step.
        const HistoryStack::ScopedTransaction transaction (doc.history, name);
        recordChanges();
    }
    // Clearing the lists makes a second end() record nothing, so an explicit call followed by the
    // destructor is harmless.
    abandon();
}

void GestureRecorder::abandon()
{
    parameters.clear();
    regions.clear();
    notes.clear();
    channelLists.clear();
    positions.clear();
    noteLanes.reset();
}

// The live changes already hold the final values: each recording call changes nothing but the
// history, with the value from before the gesture as the one to go back to.
void GestureRecorder::recordChanges()
{
    // Each changed() test also proves that the effect, parameter or note still exists, so the
    // lookups after it need no null check. Dropping a test would risk a null dereference as well
    // as empty steps.
    for (const auto& p : parameters)
        if (changed (p))
            doc.setEffectParameter (p.effectId, p.paramId, *parameterValue (doc, p.effectId, p.paramId), true, p.value, true);
    for (const auto& r : regions)
        if (changed (r))
        {
            const auto now = doc.find (r.effectId)->region;
            doc.setEffectRegion (r.effectId, now.start, now.end, true, r.region, true);
        }
    for (const auto& n : notes)
        if (changed (n))
        {
            const auto* note = findNote (doc, n.noteId);
            doc.setAnnotationRange (n.noteId, note->start, note->end, true, n.start, n.end);
        }
    for (const auto& c : channelLists)
        if (changed (c))
            doc.setEffectChannels (c.effectId, doc.find (c.effectId)->channels, true, c.channels, true);
    for (const auto& p : positions)
        if (changed (p))
            doc.moveEffect (p.effectId, doc.indexOfEffect (p.effectId), true, p.index, true);
    if (noteLanesChanged())
        doc.commitAnnotationOrder (*noteLanes);
}
