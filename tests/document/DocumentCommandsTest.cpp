/*
 * Checks that undo and redo bring an AudioDocument back to earlier states: its audio, effects,
 * notes and beat grid. Some tests edit through the document, which records its own steps. Others
 * change the document first and then push the matching command, since push only records a change
 * already made. The rest call undo or redo straight on a command with no history involved, to pin
 * down how it treats ids, order and absent targets. Audio is compared bit by bit, so a state that
 * is merely close fails.
 */
#include "document/DocumentCommands.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// The returned Gain dies at the end of the statement that passes it to applyEffect, so the
// document has to keep a copy of its own.
std::unique_ptr<Gain> gainOf (float db)
{
    auto gain = std::make_unique<Gain>();
    gain->gainDb = db;
    return gain;
}
}

TEST (DocumentHistory, EveryEffectEditUndoesAndRedoesBitIdentically)
{
    const auto folder = juce::File::createTempFile ("history-test");
    ASSERT_TRUE (folder.createDirectory());
    const auto wav = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (documenttest::writeWav (wav, testsignals::noise (2, 6000, 0.5f, 11), 44100.0, 24));

    AudioDocument doc;
    ASSERT_TRUE (doc.loadWav (wav));
    folder.deleteRecursively();

    // renders[0] is the unedited audio and renders[i] the audio after edit i, while names[i - 1]
    // names the step between renders[i - 1] and renders[i]. Seven edits give eight renders and
    // seven names.
    std::vector<juce::AudioBuffer<float>> renders { doc.getRendered().toBuffer() };
    std::vector<juce::String> names;
    // Reads the render straight after an edit, so the edits below must have rendered by the time
    // their calls return.
    const auto record = [&]
    {
        renders.push_back (doc.getRendered().toBuffer());
        names.push_back (doc.history.getUndoName());
    };

    const auto selected = doc.applyEffect (*gainOf (-6.0f), { 1000, 3000 }, { 1 });
    record();
    const auto whole = doc.applyEffect (*gainOf (3.0f), {}, {});
    record();
    doc.setEffectChannels (selected, { 0, 1 }, true, { 1 }, false);
    record();
    // Two gains scale a sample to the same value in either order but for float rounding, so only a
    // bitwise comparison can see this edit.
    doc.moveEffect (selected, 1, true, 0, false);
    record();
    doc.setEffectRegion (selected, 500, 4000, true, doc.find (selected)->region, false);
    record();
    // Passes 3 dB as the previous value because that is what this gain was placed with; undo
    // returns to it.
    doc.setEffectParameter (whole, "db", -12.0f, true, 3.0f, false);
    record();
    doc.removeEffect (whole);
    record();

    EXPECT_EQ (names, (std::vector<juce::String> { "Gain", "Gain", "Channels Gain", "Reorder Gain", "Region Gain", "Gain", "Remove Gain" }));
    // Keeps the loops below meaningful: if an edit left the audio unchanged, an undo that did
    // nothing would pass as well.
    for (size_t i = 1; i < renders.size(); ++i)
        EXPECT_FALSE (testsignals::bitIdentical (renders[i], renders[i - 1])) << "edit " << i << " changed nothing";

    // Walks back from the last edit. At step 7 the undo name is names[6], "Remove Gain", and
    // undoing it must give renders[6]. The unsigned counter stops at 1, which ends on the unedited
    // renders[0].
    for (size_t step = renders.size() - 1; step > 0; --step)
    {
        EXPECT_EQ (doc.history.getUndoName(), names[step - 1]);
        doc.undo();
        EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), renders[step - 1])) << "undo to " << step - 1;
    }
    EXPECT_TRUE (doc.effects.empty());
    EXPECT_FALSE (doc.history.canUndo());

    for (size_t step = 1; step < renders.size(); ++step)
    {
        EXPECT_EQ (doc.history.getRedoName(), names[step - 1]);
        doc.redo();
        EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), renders[step])) << "redo to " << step;
    }
    // The position counts the steps in force, so it equals the number of steps once everything is
    // redone.
    EXPECT_EQ (doc.history.getPosition(), 7);
    EXPECT_EQ (doc.history.getNumSteps(), 7);
}

TEST (DocumentHistory, ReformatCommandSwapsAudioAndRateBothWays)
{
    AudioDocument doc;
    // The two buffers differ in channel count and length as well as content, so the swap must
    // restore the shape too.
    const auto before = testsignals::noise (2, 100, 0.5f, 1);
    const auto after = testsignals::noise (1, 50, 0.5f, 2);
    doc.setAudio (before, 44100.0, 16);
    // Copies the audio into a new buffer at each call, so the versions given to the command share
    // no samples with the document's source.
    const auto versionOf = [] (const juce::AudioBuffer<float>& audio)
    {
        return std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (audio));
    };
    doc.setSourceAndRate (versionOf (after), 22050.0);
    doc.history.push (std::make_unique<ReformatCommand> (versionOf (before), versionOf (after), 44100.0, 22050.0, "Resample"));

    // The second round shows that the command still holds both versions after it has been used
    // once.
    for (int round = 0; round < 2; ++round)
    {
        doc.undo();
        EXPECT_EQ (doc.sampleRate, 44100.0);
        EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), before));
        EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), before));
        doc.redo();
        EXPECT_EQ (doc.sampleRate, 22050.0);
        EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), after));
    }
}

// A conversion's undo step shares its audio with the source: the edits that follow must copy
// it rather than write into what undo and redo bring back.
TEST (DocumentHistory, EditsAfterAConversionLeaveItsUndoStepIntact)
{
    AudioDocument doc;
    const auto original = testsignals::noise (2, 4000, 0.5f, 3);
    doc.setAudio (original, 44100.0, 16);
    doc.convertChannels (1);
    // A copy of the samples, which later edits to the source cannot reach.
    const auto converted = doc.source.toBuffer();

    doc.deleteSelection ({ 100, 300 });
    doc.insertSilence (0, 50);
    doc.copySelection ({ 0, 100 });
    doc.pasteAt (10, { 10, 10 });
    // Stops by name, so it does not depend on how many steps the edits above made. It relies on
    // the conversion's step still being in the history, and leaves that step in force.
    while (doc.history.getUndoName() != "Convert Channels")
        doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), converted));
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    doc.redo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), converted));

    doc.resampleTo (22050.0);
    const auto resampled = doc.source.toBuffer();
    // Halving the rate leaves about 2000 of the 4000 samples, so this range lies inside the audio.
    // The first undo below takes back the deletion, the second the resampling.
    doc.deleteSelection ({ 0, 500 });
    doc.undo();
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), converted));
    doc.redo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), resampled));
}

TEST (DocumentHistory, ReconcileCommandRestoresPlacementsAndWholeNotes)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 1000, 0.5f), 44100.0, 16);
    const auto id = doc.applyEffect (*gainOf (-6.0f), { 100, 200 }, {});
    doc.annotations = { { 1, 100, 200, "intro", "agent", 3 } };

    // Both snapshots must be taken before the changes by hand below, as they are what undo
    // restores.
    const auto regionsBefore = doc.snapshotRegions();
    const auto notesBefore = doc.annotations;
    doc.find (id)->region = { false, 50, 50 };
    doc.find (id)->orphaned = true;
    doc.find (id)->enabled = false;
    // The note keeps its id but loses text, author and lane along with its range, so restoring the
    // range alone would not be enough.
    doc.annotations = { { 1, 50, 50, "", "", 0 } };
    doc.history.push (std::make_unique<ReconcileCommand> (regionsBefore, doc.snapshotRegions(), notesBefore, doc.annotations, "Delete"));
    EXPECT_EQ (doc.history.getUndoName(), "Delete");

    // Cleared so that the undo itself has to mark the document dirty.
    doc.dirty = false;
    doc.history.undo (doc);
    EXPECT_TRUE (doc.dirty);
    const auto* instance = doc.find (id);
    EXPECT_EQ (instance->region.start, 100);
    EXPECT_TRUE (instance->enabled);
    EXPECT_FALSE (instance->orphaned);
    ASSERT_EQ (doc.annotations.size(), 1u);
    EXPECT_EQ (doc.annotations[0].text, "intro");
    EXPECT_EQ (doc.annotations[0].author, "agent");
    EXPECT_EQ (doc.annotations[0].lane, 3);

    doc.history.redo (doc);
    EXPECT_TRUE (doc.find (id)->orphaned);
    EXPECT_EQ (doc.annotations[0].start, 50);
}

TEST (DocumentHistory, ChannelStepsForMissingInstancesAreSkipped)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 100, 0.5f), 44100.0, 16);
    const auto id = doc.applyEffect (*gainOf (-6.0f), {}, { 0 });

    // The document holds a single effect, so 42 and 7 match nothing in it. Steps like these must
    // leave that effect alone rather than fail or change it.
    SetChannelsCommand missing (42, { 0 }, { 1 }, "Channels Gain");
    missing.undo (doc);
    missing.redo (doc);
    SetRegionCommand missingRegion ({ 42, {}, true, false }, { 42, { false, 1, 2 }, true, false }, "Region Gain");
    missingRegion.undo (doc);
    MoveEffectCommand badMove (7, 0, "Reorder Gain");
    badMove.redo (doc);

    EXPECT_EQ (doc.effects.size(), 1u);
    EXPECT_EQ (doc.find (id)->channels, std::vector<int> { 0 });
    EXPECT_TRUE (doc.find (id)->region.fullFile);
}

namespace
{
// Gives the ids in list order, so one comparison checks both which notes exist and how they are
// sorted.
std::vector<int> noteIds (const AudioDocument& doc)
{
    std::vector<int> ids;
    for (const auto& note : doc.annotations)
        ids.push_back (note.id);
    return ids;
}
}

TEST (NoteCommands, RemovedNotesComeBackBeforeNotesWithTheSameStart)
{
    AudioDocument doc;
    const Annotation only { 1, 300, 400, "only", "user", 0 };
    doc.annotations = { only };
    doc.removeAnnotationInternal (1);
    RemoveAnnotationCommand removeOnly (only);
    removeOnly.undo (doc);
    EXPECT_EQ (noteIds (doc), std::vector<int> { 1 });

    doc.annotations = { { 2, 100, 150, "", "user", 0 }, { 3, 200, 250, "", "user", 1 }, { 4, 300, 350, "", "user", 2 } };
    // Note 5 was never in the list; undoing its removal inserts it. It starts at 200 like note 3
    // and must land just before it.
    RemoveAnnotationCommand removeSameStart ({ 5, 200, 220, "again", "agent", 3 });
    removeSameStart.undo (doc);
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 2, 5, 3, 4 }));
    // Bringing back id 5 moves the counter past it, so the next new note cannot receive an id
    // already in use.
    EXPECT_EQ (doc.nextAnnotationId, 6);
    removeSameStart.redo (doc);
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 2, 3, 4 }));
}

TEST (NoteCommands, RangeStepsKeepTheListSortedAndStable)
{
    AudioDocument doc;
    doc.annotations = { { 1, 100, 110, "", "", 0 }, { 2, 200, 210, "", "", 0 }, { 3, 300, 310, "", "", 0 } };

    // Equal starts keep their previous order.
    SetAnnotationRangeCommand toSameStart (3, 300, 310, 200, 205);
    toSameStart.redo (doc);
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 1, 2, 3 }));

    // Notes 2 and 3 both start at 200 by now, so a start of 250 puts note 1 last. The two moves
    // are undone in reverse order.
    SetAnnotationRangeCommand move (1, 100, 110, 250, 260);
    move.redo (doc);
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 2, 3, 1 }));
    move.undo (doc);
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ (doc.annotations[0].end, 110);
    toSameStart.undo (doc);
    EXPECT_EQ (doc.annotations[2].start, 300);
    EXPECT_EQ (move.getName(), "Move note");
}

TEST (NoteCommands, CancelledTransactionStillMarksTheDocumentDirty)
{
    AudioDocument doc;
    doc.annotations = { { 1, 0, 10, "old", "user", 0 } };
    // The three commands pushed below gather in this transaction, each after its change has been
    // made by hand.
    doc.history.beginTransaction ("AI edits");
    doc.setAnnotationTextInternal (1, "new");
    doc.history.push (std::make_unique<SetAnnotationTextCommand> (1, "old", "new"));
    doc.setAnnotationLaneInternal (1, 4);
    doc.history.push (std::make_unique<SetLanesCommand> (SetLanesCommand::Lanes { { 1, 0 } }, SetLanesCommand::Lanes { { 1, 4 } }));
    BeatGrid grid;
    grid.set = true;
    grid.bpm = 90.0;
    grid.beats = { 0.1, 0.77 };
    grid.author = "agent";
    doc.setBeatGridInternal (grid);
    doc.history.push (std::make_unique<SetBeatGridCommand> (BeatGrid(), grid));

    doc.dirty = false;
    // Cancelling undoes the gathered commands and leaves no step behind. The document has still
    // changed since the flag was cleared, so it must count as dirty.
    doc.history.cancelTransaction (doc);
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (doc.annotations[0].text, "old");
    EXPECT_EQ (doc.annotations[0].lane, 0);
    EXPECT_FALSE (doc.beatGrid.set);
    EXPECT_EQ (doc.history.getNumSteps(), 0);

    SetBeatGridCommand setGrid (BeatGrid(), grid);
    setGrid.redo (doc);
    EXPECT_TRUE (doc.beatGrid.sameGridAs (grid));
    EXPECT_EQ (doc.beatGrid.author, "agent");
    EXPECT_EQ (setGrid.getName(), "Set beat grid");
}

TEST (NoteCommands, AddStepUndoesByIdAndRedoesAtTheSortedPlace)
{
    AudioDocument doc;
    doc.annotations = { { 1, 100, 110, "", "user", 0 }, { 2, 500, 510, "", "user", 1 } };
    // Starts at 100 like note 1 and is placed before it; redo must find that same place again
    // rather than append the note.
    const Annotation added { 3, 100, 300, "new", "agent", 2 };
    doc.addAnnotationInternal (added);
    doc.history.push (std::make_unique<AddAnnotationCommand> (added));
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 3, 1, 2 }));
    EXPECT_EQ (doc.history.getUndoName(), "Add note");

    // Note 1 has the same start, so the undo has to pick the note to remove by its id.
    doc.undo();
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 1, 2 }));
    doc.redo();
    EXPECT_EQ (noteIds (doc), (std::vector<int> { 3, 1, 2 }));
    EXPECT_EQ (doc.annotations[0].text, "new");
    EXPECT_EQ (doc.annotations[0].lane, 2);
}
