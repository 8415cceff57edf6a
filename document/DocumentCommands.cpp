/*
 * Implements each undo step as a pair of opposite calls on the document it is handed. Steps that
 * place or remove an effect move the live instance back and forth between the document and the
 * command, while the others keep the values from before and after and set one or the other.
 * Because whole values are stored, not differences, a step can be undone and redone any number of
 * times. The steps rely on running in history order, since indexes and ids must mean what they
 * meant when the change was made.
 */
#include "document/DocumentCommands.h"

#include "document/AudioDocument.h"
#include "document/ClipRelease.h"

// The slot starts empty, because the instance is already in the document when the command is made.
AddEffectCommand::AddEffectCommand (int i, juce::String n) : index (i), name (std::move (n)) {}

// The instance itself is kept, not a copy, so redo puts back the same effect object with whatever
// state it holds.
void AddEffectCommand::undo (AudioDocument& doc) { slot = doc.takeEffectAt (index); }

void AddEffectCommand::redo (AudioDocument& doc)
{
    doc.insertEffectAt (index, std::move (slot));
    // Leaves a plain empty instance in place of the moved-from one, so nothing stale is handed
    // over later.
    slot = EffectInstance();
}

// Yields a clip only while the placement is undone; in the applied state the slot has no effect
// and nothing is added to the batch.
void AddEffectCommand::handOverAudio (AudioRelease::Batch& batch) { ClipRelease::handOver (slot, batch); }

// The mirror of AddEffectCommand: the command is born owning the instance, which has already left
// the document.
RemoveEffectCommand::RemoveEffectCommand (int i, EffectInstance r, juce::String n)
    : index (i), removed (std::move (r)), name (std::move (n)) {}

void RemoveEffectCommand::undo (AudioDocument& doc)
{
    doc.insertEffectAt (index, std::move (removed));
    removed = EffectInstance();
}

// Takes the instance back from the same index, so the next undo has something to insert.
void RemoveEffectCommand::redo (AudioDocument& doc) { removed = doc.takeEffectAt (index); }

void RemoveEffectCommand::handOverAudio (AudioRelease::Batch& batch) { ClipRelease::handOver (removed, batch); }

ReconcileCommand::ReconcileCommand (std::vector<EffectRegionState> rb, std::vector<EffectRegionState> ra,
                                    std::vector<Annotation> nb, std::vector<Annotation> na, juce::String n)
    : regionsBefore (std::move (rb)), regionsAfter (std::move (ra)),
      notesBefore (std::move (nb)), notesAfter (std::move (na)), name (std::move (n)) {}

// Regions go first and notes second, in both directions. The stored lists are only read, so they
// serve again at the next undo.
void ReconcileCommand::undo (AudioDocument& doc)
{
    doc.applyRegionStates (regionsBefore);
    doc.restoreAnnotations (notesBefore);
}

void ReconcileCommand::redo (AudioDocument& doc)
{
    doc.applyRegionStates (regionsAfter);
    doc.restoreAnnotations (notesAfter);
}

SetChannelsCommand::SetChannelsCommand (int i, std::vector<int> b, std::vector<int> a, juce::String n)
    : id (i), before (std::move (b)), after (std::move (a)), name (std::move (n)) {}

void SetChannelsCommand::undo (AudioDocument& doc) { doc.setChannelsInternal (id, before); }
void SetChannelsCommand::redo (AudioDocument& doc) { doc.setChannelsInternal (id, after); }

ReformatCommand::ReformatCommand (SharedAudio b, SharedAudio a, double rb, double ra, juce::String n)
    : before (std::move (b)), after (std::move (a)), rateBefore (rb), rateAfter (ra), name (std::move (n)) {}

// Audio and rate go in through one call, so the document is never left with samples of one format
// and the rate of the other. The command keeps its share for later steps.
void ReformatCommand::undo (AudioDocument& doc) { doc.setSourceAndRate (before, rateBefore); }
void ReformatCommand::redo (AudioDocument& doc) { doc.setSourceAndRate (after, rateAfter); }

ParamChangeCommand::ParamChangeCommand (int i, juce::String p, float b, float a, juce::String n)
    : id (i), paramId (std::move (p)), before (b), after (a), name (std::move (n)) {}

void ParamChangeCommand::undo (AudioDocument& doc) { doc.setParamInternal (id, paramId, before); }
void ParamChangeCommand::redo (AudioDocument& doc) { doc.setParamInternal (id, paramId, after); }

ReplaceEffectCommand::ReplaceEffectCommand (int i, std::unique_ptr<Effect> b, std::unique_ptr<Effect> a, juce::String n)
    : id (i), before (std::move (b)), after (std::move (a)), name (std::move (n)) {}

void ReplaceEffectCommand::undo (AudioDocument& doc)
{
    // A clone goes in, so edits made to the installed effect cannot alter the stored one. With no
    // stored effect this direction leaves the document alone.
    if (before != nullptr)
        doc.setEffectInternal (id, before->clone());
}

void ReplaceEffectCommand::redo (AudioDocument& doc)
{
    if (after != nullptr)
        doc.setEffectInternal (id, after->clone());
}

// Both stored effects may carry a clip, whichever of them is currently installed as a clone.
void ReplaceEffectCommand::handOverAudio (AudioRelease::Batch& batch)
{
    ClipRelease::handOver (before.get(), batch);
    ClipRelease::handOver (after.get(), batch);
}

SetRegionCommand::SetRegionCommand (EffectRegionState b, EffectRegionState a, juce::String n)
    : before (b), after (a), name (std::move (n)) {}

// A single region travels as a list of one, through the same call ReconcileCommand uses for many.
void SetRegionCommand::undo (AudioDocument& doc) { doc.applyRegionStates ({ before }); }
void SetRegionCommand::redo (AudioDocument& doc) { doc.applyRegionStates ({ after }); }

MoveEffectCommand::MoveEffectCommand (int f, int t, juce::String n) : from (f), to (t), name (std::move (n)) {}

// The reverse move swaps the indexes, which needs `to` to be where the effect stands afterwards.
// Moving B from 1 to 3 turns A B C D into A C D B; moving 3 back to 1 restores A B C D.
void MoveEffectCommand::undo (AudioDocument& doc) { doc.moveEffectInternal (to, from); }
void MoveEffectCommand::redo (AudioDocument& doc) { doc.moveEffectInternal (from, to); }

SetPluginStateCommand::SetPluginStateCommand (int i, juce::MemoryBlock b, juce::MemoryBlock a)
    : id (i), before (std::move (b)), after (std::move (a)) {}

void SetPluginStateCommand::undo (AudioDocument& doc) { doc.applyPluginState (id, before); }
void SetPluginStateCommand::redo (AudioDocument& doc) { doc.applyPluginState (id, after); }

AddAnnotationCommand::AddAnnotationCommand (Annotation n) : note (std::move (n)) {}

// Removal goes by the note's id, while redo adds the whole stored note, so the note must come back
// under the same id for the next undo to find it.
void AddAnnotationCommand::undo (AudioDocument& doc) { doc.removeAnnotationInternal (note.id); }
void AddAnnotationCommand::redo (AudioDocument& doc) { doc.addAnnotationInternal (note); }

SetAnnotationTextCommand::SetAnnotationTextCommand (int i, juce::String b, juce::String a)
    : id (i), before (std::move (b)), after (std::move (a)) {}

void SetAnnotationTextCommand::undo (AudioDocument& doc) { doc.setAnnotationTextInternal (id, before); }
void SetAnnotationTextCommand::redo (AudioDocument& doc) { doc.setAnnotationTextInternal (id, after); }

SetAnnotationRangeCommand::SetAnnotationRangeCommand (int i, juce::int64 sb, juce::int64 eb, juce::int64 sa, juce::int64 ea)
    : id (i), startBefore (sb), endBefore (eb), startAfter (sa), endAfter (ea) {}

// Start and end are set together, so no step passes through a range made of one old and one new
// edge.
void SetAnnotationRangeCommand::undo (AudioDocument& doc) { doc.setAnnotationRangeInternal (id, startBefore, endBefore); }
void SetAnnotationRangeCommand::redo (AudioDocument& doc) { doc.setAnnotationRangeInternal (id, startAfter, endAfter); }

SetLanesCommand::SetLanesCommand (Lanes b, Lanes a) : before (std::move (b)), after (std::move (a)) {}

void SetLanesCommand::undo (AudioDocument& doc)
{
    // Each pair is applied by note id, so the order of the notes in the document does not matter.
    // Pairs (7, 0) and (9, 1) put note 7 in lane 0 and note 9 in lane 1; an empty list changes
    // nothing.
    for (const auto& [id, lane] : before)
        doc.setAnnotationLaneInternal (id, lane);
}

void SetLanesCommand::redo (AudioDocument& doc)
{
    for (const auto& [id, lane] : after)
        doc.setAnnotationLaneInternal (id, lane);
}

RemoveAnnotationCommand::RemoveAnnotationCommand (Annotation n) : note (std::move (n)) {}

// AddAnnotationCommand with the directions exchanged: the full note is kept, because its id alone
// could not bring back its text and range.
void RemoveAnnotationCommand::undo (AudioDocument& doc) { doc.addAnnotationInternal (note); }
void RemoveAnnotationCommand::redo (AudioDocument& doc) { doc.removeAnnotationInternal (note.id); }

SetBeatGridCommand::SetBeatGridCommand (BeatGrid b, BeatGrid a) : before (std::move (b)), after (std::move (a)) {}

void SetBeatGridCommand::undo (AudioDocument& doc) { doc.setBeatGridInternal (before); }
void SetBeatGridCommand::redo (AudioDocument& doc) { doc.setBeatGridInternal (after); }

ChannelLayoutCommand::ChannelLayoutCommand (juce::AudioChannelSet lb, AudioConvert::DownmixMap db,
                                            juce::AudioChannelSet la, AudioConvert::DownmixMap da, juce::String n)
    : layoutBefore (std::move (lb)), downmixBefore (std::move (db)),
      layoutAfter (std::move (la)), downmixAfter (std::move (da)), name (std::move (n)) {}

// Layout and downmix are always set as a pair, from the same side of the change.
void ChannelLayoutCommand::undo (AudioDocument& doc) { doc.setLayoutInternal (layoutBefore, downmixBefore); }
void ChannelLayoutCommand::redo (AudioDocument& doc) { doc.setLayoutInternal (layoutAfter, downmixAfter); }
