/*
 * Declares one small command type for each kind of undoable edit: effects and their settings,
 * notes, the beat grid, and the format of the audio. A command carries what it needs to go both
 * ways, so undo and redo take nothing but the document. Effects and notes that already exist are
 * mostly addressed by id, while placing, removing and moving effects work by index. Commands that
 * can own audio also override handOverAudio, which gives that audio to a batch when the command is
 * discarded; after that the command can no longer restore it.
 */
#pragma once

#include "document/AudioConvert.h"
#include "document/DocumentRecords.h"
#include "document/HistoryStack.h"
#include "storage/SourceAudio.h"

#include <memory>
#include <vector>

// The history commands of a document's own operations. Only AudioDocument creates them,
// always after making the change, so a fresh command is in its applied state. They change
// only the document they are handed and never render or notify: the document's undo and
// redo do that once per step.

class AddEffectCommand : public HistoryStack::Command
{
public:
    // Takes no instance, since at this point the document owns it; the first undo fetches it.
    AddEffectCommand (int index, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }
    void handOverAudio (AudioRelease::Batch& batch) override;

private:
    // An index, not an id: it stays right only because later steps are undone before this one,
    // which returns the list to the order it had.
    int index;
    juce::String name;
    EffectInstance slot; // holds the instance while the placement is undone
};

// Owns the removed effect for as long as the removal stands. Undo gives the instance up to the
// document and redo takes it back, so there is one owner at a time.
class RemoveEffectCommand : public HistoryStack::Command
{
public:
    RemoveEffectCommand (int index, EffectInstance removed, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }
    void handOverAudio (AudioRelease::Batch& batch) override;

private:
    int index;
    // Filled while the removal is applied, empty while it is undone: the opposite of
    // AddEffectCommand's slot.
    EffectInstance removed;
    juce::String name;
};

// Bundles changes to effect regions and to notes into one step, so a single undo reverts both and
// neither can be left out of line with the other.
class ReconcileCommand : public HistoryStack::Command
{
public:
    ReconcileCommand (std::vector<EffectRegionState> regionsBefore, std::vector<EffectRegionState> regionsAfter,
                      std::vector<Annotation> notesBefore, std::vector<Annotation> notesAfter, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    // Each side is a complete set of states to apply, so neither direction has to be calculated
    // from the other.
    std::vector<EffectRegionState> regionsBefore, regionsAfter;
    std::vector<Annotation> notesBefore, notesAfter;
    juce::String name;
};

// Swaps the whole channel list of one id. Nothing is added to or taken from the list in place, so
// its order and its empty case come back exactly as stored.
class SetChannelsCommand : public HistoryStack::Command
{
public:
    SetChannelsCommand (int id, std::vector<int> before, std::vector<int> after, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    int id;
    std::vector<int> before, after;
    juce::String name;
};

class ReformatCommand : public HistoryStack::Command
{
public:
    using SharedAudio = SourceAudio::SharedVersion;

    // Holds the whole audio before and after as shares of the source itself: undo and redo
    // swap them in without a copy.
    ReformatCommand (SharedAudio before, SharedAudio after, double rateBefore, double rateAfter, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }
    // Moves both shares out, so the command must not be undone or redone afterwards. Either one
    // may be the last share of a long recording, which is why both go to the batch instead of
    // dying with the command.
    void handOverAudio (AudioRelease::Batch& batch) override
    {
        batch.add (std::move (before));
        batch.add (std::move (after));
    }

private:
    SharedAudio before, after;
    // Each rate belongs to the audio of the same side; crossing them would play the samples at the
    // wrong speed.
    double rateBefore, rateAfter;
    juce::String name;
};

// One parameter change, found by two keys: the id, then the parameter's own id within it.
class ParamChangeCommand : public HistoryStack::Command
{
public:
    ParamChangeCommand (int id, juce::String paramId, float before, float after, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    int id;
    juce::String paramId;
    // Both values are stored as given, so undoing restores the earlier value itself, with no
    // rounding from adding or subtracting a difference.
    float before, after;
    juce::String name;
};

// Exchanges the effect behind an id while the id stays the same, so other steps that name it still
// apply. Unlike placement and removal, which move the live instance, it holds two effects of its
// own.
class ReplaceEffectCommand : public HistoryStack::Command
{
public:
    ReplaceEffectCommand (int id, std::unique_ptr<Effect> before, std::unique_ptr<Effect> after, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }
    // Both effects are left without their clips, so later clones would lack them too; call it only
    // when the command is finished with.
    void handOverAudio (AudioRelease::Batch& batch) override;

private:
    int id;
    std::unique_ptr<Effect> before, after; // kept; each step installs a fresh clone
    juce::String name;
};

// The single-region counterpart of ReconcileCommand, with no notes involved.
class SetRegionCommand : public HistoryStack::Command
{
public:
    SetRegionCommand (EffectRegionState before, EffectRegionState after, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    EffectRegionState before, after;
    juce::String name;
};

class MoveEffectCommand : public HistoryStack::Command
{
public:
    MoveEffectCommand (int from, int to, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    // The indexes before and after the move; undo passes them in the opposite order.
    int from, to;
    juce::String name;
};

// Keeps a plug-in's settings as opaque blocks, so it can restore them without knowing which
// parameters changed.
class SetPluginStateCommand : public HistoryStack::Command
{
public:
    SetPluginStateCommand (int id, juce::MemoryBlock before, juce::MemoryBlock after);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Plugin Settings"; }

private:
    int id;
    juce::MemoryBlock before, after;
};

class AddAnnotationCommand : public HistoryStack::Command
{
public:
    explicit AddAnnotationCommand (Annotation note);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Add note"; }

private:
    // A full copy, id included: undo needs the id and redo needs the rest. Later edits to the note
    // are not copied in here, as they have steps of their own.
    Annotation note;
};

// Touches only the text, so undoing it leaves the note's range and lane as they are.
class SetAnnotationTextCommand : public HistoryStack::Command
{
public:
    SetAnnotationTextCommand (int id, juce::String before, juce::String after);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Edit note"; }

private:
    int id;
    juce::String before, after;
};

class SetAnnotationRangeCommand : public HistoryStack::Command
{
public:
    SetAnnotationRangeCommand (int id, juce::int64 startBefore, juce::int64 endBefore, juce::int64 startAfter, juce::int64 endAfter);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Move note"; }

private:
    int id;
    // Both edges are kept for both sides, so the same command covers a note that is moved whole
    // and one with a single edge dragged: 100 to 200 becoming 150 to 250, or 100 to 250.
    juce::int64 startBefore, endBefore, startAfter, endAfter;
};

// Rearranges several notes as one step. The two lists should name the same notes, since a note
// missing from one side would not be set in that direction.
class SetLanesCommand : public HistoryStack::Command
{
public:
    using Lanes = std::vector<std::pair<int, int>>; // (note id, lane)

    SetLanesCommand (Lanes before, Lanes after);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Arrange notes"; }

private:
    Lanes before, after;
};

// Holds the deleted note whole, so undo can add it again under its old id and earlier steps that
// name that id still find it.
class RemoveAnnotationCommand : public HistoryStack::Command
{
public:
    explicit RemoveAnnotationCommand (Annotation note);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Delete note"; }

private:
    Annotation note;
};

class SetBeatGridCommand : public HistoryStack::Command
{
public:
    SetBeatGridCommand (BeatGrid before, BeatGrid after);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return "Set beat grid"; }

private:
    // Two whole grids, so an undo does not depend on how the new grid was worked out.
    BeatGrid before, after;
};

// The stored channel layout and stereo downmix around a channel conversion, so that undoing
// the conversion brings back the layout and the downmix the audio had.
class ChannelLayoutCommand : public HistoryStack::Command
{
public:
    // Takes both values of the earlier side first, then both of the later one. The two layouts
    // share a type, as do the two downmixes, so the compiler would not notice the sides being
    // swapped.
    ChannelLayoutCommand (juce::AudioChannelSet layoutBefore, AudioConvert::DownmixMap downmixBefore,
                          juce::AudioChannelSet layoutAfter, AudioConvert::DownmixMap downmixAfter, juce::String name);
    void undo (AudioDocument& doc) override;
    void redo (AudioDocument& doc) override;
    juce::String getName() const override { return name; }

private:
    juce::AudioChannelSet layoutBefore;
    AudioConvert::DownmixMap downmixBefore;
    juce::AudioChannelSet layoutAfter;
    AudioConvert::DownmixMap downmixAfter;
    juce::String name;
};
