/*
 * Exercises an AudioDocument's notes and beat grid, checking three results of an edit against each
 * other: the stored data, the history steps and the change notifications. These do not move
 * together: a live drag changes notes without a step, and some calls notify although nothing was
 * recorded. The fixture gives each test a fresh document and a counter whose take() returns the
 * notifications since the last take and starts again. Tests therefore call take() after their
 * preparation, so that the next count covers just the call being checked.
 */
#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using documenttest::ChangeCounter;

namespace
{
// Notes are looked up by id, since their position in the list changes whenever a start moves or a
// note is added in front.
class Notes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The length of 1000 samples matters later: range changes clamp to it, while adding a note
        // does not.
        doc.setAudio (testsignals::constant (1, 1000, 0.5f), 44100.0, 16);
        // Loading the audio may leave the document marked and a notification pending; both are
        // reset so that a test sees its own effects.
        doc.dirty = false;
        changes.take();
    }

    std::vector<int> ids() const
    {
        std::vector<int> result;
        for (const auto& note : doc.annotations)
            result.push_back (note.id);
        return result;
    }

    // Lanes come in list order, which follows the notes' start times, so the position in the
    // result says which note and the value says which row.
    std::vector<int> lanes() const
    {
        std::vector<int> result;
        for (const auto& note : doc.annotations)
            result.push_back (note.lane);
        return result;
    }

    // The reference points into doc.annotations, so use it at once and do not hold it across an
    // edit. An unknown id throws, which fails the test instead of reading a note that isn't there.
    const Annotation& note (int id) const
    {
        for (const auto& n : doc.annotations)
            if (n.id == id)
                return n;
        throw std::runtime_error ("no note");
    }

    AudioDocument doc;
    // Declared after doc because it is built from it: members are initialised in this order and
    // destroyed in reverse, so the counter never outlives the document.
    ChangeCounter changes { doc };
};
}

TEST_F (Notes, AddOrdersFloorsAndNamesTheAuthor)
{
    struct Case
    {
        juce::int64 a, b;
        juce::int64 start, end;
    };
    // The ends are put in order first and negatives are then raised to 0, so -30..-10 collapses to
    // the empty range 0..0.
    const Case cases[] = {
        { 500, 100, 100, 500 },
        { -30, -10, 0, 0 },
        { 5000, 7000, 5000, 7000 }, // past the end stays as passed
        { -50, 200, 0, 200 },
    };
    for (const auto& c : cases)
    {
        const auto id = doc.addAnnotation (c.a, c.b, "text", {});
        EXPECT_EQ (note (id).start, c.start) << c.a << ".." << c.b;
        EXPECT_EQ (note (id).end, c.end) << c.a << ".." << c.b;
        EXPECT_EQ (note (id).author, "user");
        EXPECT_EQ (note (id).text, "text");
    }
    EXPECT_EQ (note (doc.addAnnotation (0, 1, {}, "agent")).author, "agent");
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (doc.history.getUndoName(), "Add note");
    // Four steps from the table and one from the agent's note.
    EXPECT_EQ (doc.history.getNumSteps(), 5);
    EXPECT_EQ (changes.take(), 1); // coalesced
}

TEST_F (Notes, NewNoteGoesBeforeNotesWithTheSameStartAndGetsAFreshRow)
{
    const auto first = doc.addAnnotation (200, 300, "a", {});
    const auto second = doc.addAnnotation (200, 400, "b", {});
    const auto early = doc.addAnnotation (100, 150, "c", {});
    const auto third = doc.addAnnotation (200, 250, "d", {});
    // Equal starts put the newest first: the three notes at 200 read third, second, first, after
    // the one at 100.
    EXPECT_EQ (ids(), (std::vector<int> { early, third, second, first }));
    EXPECT_EQ (note (first).lane, 0);
    // Three notes took rows 0 to 2 before it.
    EXPECT_EQ (note (third).lane, 3);

    doc.setAnnotationLaneInternal (first, 4);
    doc.setAnnotationLaneInternal (second, 0);
    doc.setAnnotationLaneInternal (early, 0);
    doc.setAnnotationLaneInternal (third, 0);
    // The next row is one past the highest lane in use, here 4 + 1, and not the number of notes,
    // which is 4 as well.
    EXPECT_EQ (doc.nextAnnotationRow(), 5);
    EXPECT_EQ (note (doc.addAnnotation (0, 0, {}, {})).lane, 5);

    AudioDocument empty;
    EXPECT_EQ (empty.nextAnnotationRow(), 0);
}

TEST_F (Notes, ProvisionalNoteIsCommittedWithOneStepOrDiscardedWithoutTrace)
{
    const auto kept = doc.addAnnotationProvisional (10, 20, {});
    // A provisional note marks the document but leaves the history alone; the commit adds the
    // single step, so one undo removes the note and its text together.
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_EQ (note (kept).text, "");
    EXPECT_TRUE (doc.dirty);
    doc.commitNewAnnotation (kept, "hello");
    EXPECT_EQ (doc.history.getUndoName(), "Add note");
    doc.undo();
    EXPECT_TRUE (doc.annotations.empty());
    doc.redo();
    EXPECT_EQ (note (kept).text, "hello");

    const auto dropped = doc.addAnnotationProvisional (30, 40, "agent");
    doc.discardAnnotation (dropped);
    EXPECT_EQ (ids(), std::vector<int> { kept });
    EXPECT_EQ (doc.history.getNumSteps(), 1);

    changes.take();
    doc.dirty = false;
    doc.discardAnnotation (999); // still marks and notifies
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);
    // Committing an id that has no note must not leave a step behind.
    doc.commitNewAnnotation (999, "x");
    EXPECT_EQ (doc.history.getNumSteps(), 1);
}

TEST_F (Notes, CommittingANoteMarksTheDocumentAgain)
{
    const auto id = doc.addAnnotationProvisional (10, 20, {});
    // Without marking again on commit, the text typed after the save would look saved already.
    doc.markClean(); // saved while the note was still being written
    doc.commitNewAnnotation (id, "after the save");
    EXPECT_TRUE (doc.dirty);
}

TEST_F (Notes, UndoNeverBringsBackOrDropsANoteBeingWritten)
{
    // Discarded after an edit: undoing and redoing the edit leave it gone.
    const auto kept = doc.addAnnotation (600, 700, "kept", {});
    const auto dropped = doc.addAnnotationProvisional (10, 20, {});
    // The deletion's step is made while the provisional note exists, so a step that stored the
    // whole list would bring the note back on undo.
    doc.deleteSelection ({ 0, 5 });
    doc.discardAnnotation (dropped);
    doc.undo();
    EXPECT_EQ (ids(), std::vector<int> { kept });
    EXPECT_EQ (note (kept).start, 600);
    doc.redo();
    EXPECT_EQ (ids(), std::vector<int> { kept });

    // Committed after an edit: its own step adds and removes it, the edit's step does not.
    const auto late = doc.addAnnotationProvisional (100, 200, {});
    doc.insertSilence (0, 50);
    doc.commitNewAnnotation (late, "late");
    // The first undo takes back the note's own step, the second the silence. The redos run the
    // other way round, silence first and then the note.
    doc.undo();
    doc.undo();
    EXPECT_EQ (ids(), std::vector<int> { kept });
    doc.redo();
    doc.redo();
    EXPECT_EQ (ids(), (std::vector<int> { late, kept }));
    // The note began at 100 and the 50 samples inserted at 0 moved it before it was committed, so
    // its step restores it at 150.
    EXPECT_EQ (note (late).start, 150);

    // Still being written while an earlier edit is undone: it stays for the editor to commit.
    const auto open = doc.addAnnotationProvisional (300, 310, {});
    doc.undo(); // "Add note"
    doc.undo(); // "Insert Silence"
    EXPECT_EQ (ids(), (std::vector<int> { open, kept }));
    doc.commitNewAnnotation (open, "open");
    EXPECT_EQ (doc.history.getUndoName(), "Add note");
    EXPECT_EQ (note (open).text, "open");
}

TEST_F (Notes, TextChangesRecordOnlyRealChanges)
{
    const auto id = doc.addAnnotation (0, 10, "old", {});
    const auto steps = doc.history.getNumSteps();
    changes.take();
    // Neither the same text nor an id without a note may record or notify.
    doc.setAnnotationText (id, "old");
    doc.setAnnotationText (42, "new");
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_EQ (changes.take(), 0);

    doc.setAnnotationText (id, "new");
    EXPECT_EQ (doc.history.getUndoName(), "Edit note");
    EXPECT_EQ (changes.take(), 1);
    doc.undo();
    EXPECT_EQ (note (id).text, "old");
}

TEST_F (Notes, RangeChangesClampLiveAndCommit)
{
    const auto a = doc.addAnnotation (100, 200, {}, {});
    const auto b = doc.addAnnotation (300, 400, {}, {});
    const auto steps = doc.history.getNumSteps();
    changes.take();

    // Live: unchanged does nothing at all; a change re-sorts without history.
    doc.setAnnotationRange (b, 300, 400, false, 300, 400);
    EXPECT_EQ (changes.take(), 0);
    // The ends arrive reversed and past the audio: 1500 and 50 become 50..1000. That puts b ahead
    // of a, which starts at 100.
    doc.setAnnotationRange (b, 1500, 50, false, 300, 400);
    EXPECT_EQ (note (b).start, 50);
    EXPECT_EQ (note (b).end, 1000);
    EXPECT_EQ (ids(), (std::vector<int> { b, a }));
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_EQ (changes.take(), 1);

    // Commit with the range from before the gesture records one step.
    doc.setAnnotationRange (b, 50, 1000, true, 300, 400);
    EXPECT_EQ (doc.history.getUndoName(), "Move note");
    doc.undo();
    EXPECT_EQ (note (b).start, 300);
    EXPECT_EQ (ids(), (std::vector<int> { a, b }));

    // Commit of an unchanged range notifies but records nothing.
    const auto before = doc.history.getNumSteps();
    changes.take();
    doc.setAnnotationRange (a, 100, 200, true, 100, 200);
    // The undone move still counts among the steps, so the position is one below the total. That
    // and the surviving redo name show that nothing new was recorded.
    EXPECT_EQ (doc.history.getPosition(), before - 1);
    EXPECT_EQ (doc.history.getRedoName(), "Move note");
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (Notes, RowDragRenumbersLanesAndCommitsOnlyAChange)
{
    const auto a = doc.addAnnotation (0, 10, {}, {});
    const auto b = doc.addAnnotation (20, 30, {}, {});
    const auto c = doc.addAnnotation (40, 50, {}, {});
    doc.setAnnotationLaneInternal (b, 4);
    doc.setAnnotationLaneInternal (c, 7);
    // The rows as they were before the drag, with gaps, which the commit needs because the moves
    // below overwrite them.
    const std::vector<std::pair<int, int>> before { { a, 0 }, { b, 4 }, { c, 7 } };
    const auto steps = doc.history.getNumSteps();
    changes.take();

    // Moving c to the front gives the row order c, a, b, renumbered from 0 without gaps. In list
    // order a, b, c that reads 1, 2, 0. No notification is sent until the commit.
    doc.moveAnnotation (c, 0);
    EXPECT_EQ (lanes(), (std::vector<int> { 1, 2, 0 }));
    EXPECT_EQ (changes.take(), 0);
    doc.moveAnnotation (a, 99); // clamped to the last row
    EXPECT_EQ (lanes(), (std::vector<int> { 2, 1, 0 }));
    doc.moveAnnotation (999, 0);
    EXPECT_EQ (lanes(), (std::vector<int> { 2, 1, 0 }));

    doc.commitAnnotationOrder (before);
    EXPECT_EQ (doc.history.getUndoName(), "Arrange notes");
    EXPECT_EQ (changes.take(), 1);
    doc.undo();
    EXPECT_EQ (lanes(), (std::vector<int> { 0, 4, 7 }));
    doc.redo();
    EXPECT_EQ (lanes(), (std::vector<int> { 2, 1, 0 }));

    // The same pairs in another order record nothing but still notify.
    doc.commitAnnotationOrder ({ { c, 0 }, { a, 2 }, { b, 1 } });
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (Notes, DeletingNamesTheStepByCount)
{
    const auto a = doc.addAnnotation (0, 10, "a", {});
    const auto b = doc.addAnnotation (0, 10, "b", {});
    const auto c = doc.addAnnotation (20, 30, "c", {});

    doc.deleteAnnotations ({ a });
    EXPECT_EQ (doc.history.getUndoName(), "Delete Note");
    // The repeated b and the unknown 77 are harmless: the undo below brings back b and c once
    // each.
    doc.deleteAnnotations ({ b, c, b, 77 });
    EXPECT_EQ (doc.history.getUndoName(), "Delete Notes");
    EXPECT_TRUE (doc.annotations.empty());
    doc.undo();
    EXPECT_EQ (ids(), (std::vector<int> { b, c }));
    doc.undo();
    // Undo places a in front of b, which has the same start, although adding them had given b, a,
    // c.
    EXPECT_EQ (ids(), (std::vector<int> { a, b, c }));

    doc.deleteAnnotation (c);
    // The single-note call names its step with a small n, unlike the list call above, so the two
    // names are not interchangeable.
    EXPECT_EQ (doc.history.getUndoName(), "Delete note");
    const auto steps = doc.history.getNumSteps();
    doc.deleteAnnotation (c);
    doc.deleteAnnotations ({});
    EXPECT_EQ (doc.history.getNumSteps(), steps);
}

TEST_F (Notes, BeatGridEqualExceptAuthorRecordsNothing)
{
    BeatGrid grid;
    grid.bpm = 96.0;
    grid.beats = { 0.5, 1.125 };
    doc.setBeatGrid (grid, {});
    EXPECT_TRUE (doc.beatGrid.set);
    EXPECT_EQ (doc.beatGrid.author, "user");
    EXPECT_EQ (doc.history.getUndoName(), "Set beat grid");
    EXPECT_EQ (changes.take(), 1);

    // The author is left out of the comparison, so the same beats from the agent keep "user" and
    // neither record nor notify.
    doc.setBeatGrid (grid, "agent");
    EXPECT_EQ (doc.beatGrid.author, "user");
    EXPECT_EQ (doc.history.getNumSteps(), 1);
    EXPECT_EQ (changes.take(), 0);

    grid.beats[1] = 1.25;
    doc.setBeatGrid (grid, "agent");
    EXPECT_EQ (doc.history.getNumSteps(), 2);

    doc.clearBeatGrid();
    EXPECT_FALSE (doc.beatGrid.set);
    EXPECT_EQ (doc.beatGrid.bpm, 120.0);
    EXPECT_EQ (doc.history.getNumSteps(), 3);
    // Clearing a grid that is already unset adds no step.
    doc.clearBeatGrid();
    EXPECT_EQ (doc.history.getNumSteps(), 3);

    doc.undo();
    EXPECT_TRUE (doc.beatGrid.set);
    EXPECT_EQ (doc.beatGrid.beats, (std::vector<double> { 0.5, 1.25 }));
    EXPECT_EQ (doc.beatGrid.author, "agent");
}

TEST_F (Notes, RestoredListsAreSortedAndNeverReuseIds)
{
    std::vector<Annotation> handEdited (3);
    handEdited[0] = { 9, 300, 400, "late", "user", 0 };
    handEdited[1] = { 2, 100, 200, "early", "user", 1 };
    handEdited[2] = { 5, 300, 300, "tie", "user", 2 };

    AudioDocument::DocumentState state;
    state.audio = testsignals::constant (1, 1000, 0.1f);
    state.annotations = handEdited;
    state.nextAnnotationId = 3;
    doc.loadState (std::move (state));
    // The two notes starting at 300 keep their stored order, 9 before 5; a restored list is not
    // treated like newly added notes, where the later one goes first.
    EXPECT_EQ (ids(), (std::vector<int> { 2, 9, 5 }));
    // The stored counter of 3 is too low for a list holding id 9, so it is raised to 9 + 1.
    // Otherwise new notes would soon repeat an id, and lookups by id would find the wrong one.
    EXPECT_EQ (doc.nextAnnotationId, 10);
    EXPECT_EQ (doc.addAnnotation (0, 0, {}, {}), 10);

    AudioDocument other;
    other.restoreAnnotations (handEdited);
    EXPECT_EQ (other.nextAnnotationId, 10);
    EXPECT_EQ (other.annotations.front().id, 2);
}
