// The plain note and beat-grid changes of AudioDocument that its history commands replay.
// Each marks the document dirty, so a change counts even when a cancelled transaction
// replays it outside the document's undo.
#include "document/AudioDocument.h"

#include <algorithm>

Annotation* AudioDocument::findAnnotation (int id)
{
    auto it = std::find_if (annotations.begin(), annotations.end(), [id] (const Annotation& a) { return a.id == id; });
    return it != annotations.end() ? &*it : nullptr;
}

void AudioDocument::addAnnotationInternal (Annotation note)
{
    dirty = true;
    // Before any note that starts at the same sample.
    auto place = std::lower_bound (annotations.begin(), annotations.end(), note.start,
                                   [] (const Annotation& a, juce::int64 start) { return a.start < start; });
    nextAnnotationId = std::max (nextAnnotationId, note.id + 1);
    annotations.insert (place, std::move (note));
}

void AudioDocument::removeAnnotationInternal (int id)
{
    dirty = true;
    auto it = std::find_if (annotations.begin(), annotations.end(), [id] (const Annotation& a) { return a.id == id; });
    if (it != annotations.end())
        annotations.erase (it);
}

void AudioDocument::setAnnotationTextInternal (int id, juce::String text)
{
    dirty = true;
    if (auto* note = findAnnotation (id))
        note->text = std::move (text);
}

void AudioDocument::setAnnotationRangeInternal (int id, juce::int64 start, juce::int64 end)
{
    dirty = true;
    auto* note = findAnnotation (id);
    if (note == nullptr)
        return;
    note->start = start;
    note->end = end;
    std::stable_sort (annotations.begin(), annotations.end(),
                      [] (const Annotation& a, const Annotation& b) { return a.start < b.start; });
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
    annotations = std::move (notes);
}

void AudioDocument::setBeatGridInternal (BeatGrid grid)
{
    dirty = true;
    beatGrid = std::move (grid);
}
