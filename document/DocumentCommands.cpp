#include "document/DocumentCommands.h"

#include "document/AudioDocument.h"

AddEffectCommand::AddEffectCommand (int i, juce::String n) : index (i), name (std::move (n)) {}

void AddEffectCommand::undo (AudioDocument& doc) { slot = doc.takeEffectAt (index); }

void AddEffectCommand::redo (AudioDocument& doc)
{
    doc.insertEffectAt (index, std::move (slot));
    slot = EffectInstance();
}

RemoveEffectCommand::RemoveEffectCommand (int i, EffectInstance r, juce::String n)
    : index (i), removed (std::move (r)), name (std::move (n)) {}

void RemoveEffectCommand::undo (AudioDocument& doc)
{
    doc.insertEffectAt (index, std::move (removed));
    removed = EffectInstance();
}

void RemoveEffectCommand::redo (AudioDocument& doc) { removed = doc.takeEffectAt (index); }

ReconcileCommand::ReconcileCommand (std::vector<EffectRegionState> rb, std::vector<EffectRegionState> ra,
                                    std::vector<Annotation> nb, std::vector<Annotation> na, juce::String n)
    : regionsBefore (std::move (rb)), regionsAfter (std::move (ra)),
      notesBefore (std::move (nb)), notesAfter (std::move (na)), name (std::move (n)) {}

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

ReformatCommand::ReformatCommand (juce::AudioBuffer<float> b, juce::AudioBuffer<float> a, double rb, double ra, juce::String n)
    : before (std::move (b)), after (std::move (a)), rateBefore (rb), rateAfter (ra), name (std::move (n)) {}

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
    if (before != nullptr)
        doc.setEffectInternal (id, before->clone());
}

void ReplaceEffectCommand::redo (AudioDocument& doc)
{
    if (after != nullptr)
        doc.setEffectInternal (id, after->clone());
}

SetRegionCommand::SetRegionCommand (EffectRegionState b, EffectRegionState a, juce::String n)
    : before (b), after (a), name (std::move (n)) {}

void SetRegionCommand::undo (AudioDocument& doc) { doc.applyRegionStates ({ before }); }
void SetRegionCommand::redo (AudioDocument& doc) { doc.applyRegionStates ({ after }); }

MoveEffectCommand::MoveEffectCommand (int f, int t, juce::String n) : from (f), to (t), name (std::move (n)) {}

void MoveEffectCommand::undo (AudioDocument& doc) { doc.moveEffectInternal (to, from); }
void MoveEffectCommand::redo (AudioDocument& doc) { doc.moveEffectInternal (from, to); }
