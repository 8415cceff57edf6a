/*
 * Checks that edits made through a GestureRecorder reach the document at once but the history only
 * when the gesture ends, and then as one step at most. The fixture makes a document with one gain
 * effect and one note and remembers the step count, so tests can ask newSteps() what a gesture
 * added. Gestures end here by end(), by the recorder's destruction, or by an undo or redo on the
 * document. The last test runs two recorders on one document and keeps using one of them after its
 * gesture was recorded.
 */
#include "document/GestureRecorder.h"
#include "document/AudioDocument.h"
#include "effects/Gain.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
class GestureRecorderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        doc.setAudio (testsignals::noise (2, 4800, 0.5f, 3), 48000.0, 24);
        Gain gain;
        gain.gainDb = -6.0f;
        gainId = doc.applyEffect (gain, { 100, 2000 }, {});
        noteId = doc.addAnnotation (500, 900, "note", {});
        // Taken after the effect and the note were added, so their own steps do not count and
        // newSteps() starts at 0.
        stepsBefore = doc.history.getNumSteps();
    }

    void TearDown() override
    {
        // A test can finish while a render is still going, so wait for it here, before the
        // document member is destroyed.
        ASSERT_TRUE (documenttest::runUntil ([this]
                                             { return ! doc.isRenderBusy(); }));
    }

    // Reads the effect's first parameter and does not check find(), so the effect must still be in
    // the document.
    float gainDb() const { return doc.find (gainId)->effect->getParameters().front().value; }
    int newSteps() const { return doc.history.getNumSteps() - stepsBefore; }

    AudioDocument doc;
    int gainId = 0;
    int noteId = 0;
    int stepsBefore = 0;
};
}

TEST_F (GestureRecorderTest, AKnobTurnRecordsOneStepWithTheValueFromBeforeIt)
{
    GestureRecorder gesture (doc, "Move gain");
    for (auto value : { -5.0f, -3.0f, 2.0f })
        gesture.setParameter (gainId, "db", value);
    EXPECT_EQ (newSteps(), 0); // nothing recorded while the knob moves
    // The moving knob already changes what is heard: a render is under way although the history
    // has no step yet.
    EXPECT_TRUE (doc.isRenderBusy());
    gesture.end();

    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Gain"); // a single value keeps its own step name
    EXPECT_FLOAT_EQ (gainDb(), 2.0f);
    doc.undo();
    // One undo goes back to -6, the value from before the first move, and not to -5 or -3, which
    // the knob only passed through.
    EXPECT_FLOAT_EQ (gainDb(), -6.0f);
    EXPECT_FALSE (gesture.isActive());
}

TEST_F (GestureRecorderTest, AGestureThatChangesNothingRecordsNothing)
{
    {
        GestureRecorder untouched (doc, "Edit item");
        // Capturing changes no value, so the destructor at the end of this block has nothing to
        // record.
        untouched.captureParameter (gainId, "db");
        untouched.captureRegion (gainId);
        untouched.captureNoteRange (noteId);
    }
    {
        GestureRecorder backAndForth (doc, "Edit item");
        backAndForth.setParameter (gainId, "db", 4.0f);
        // -6 dB is the value SetUp gave the gain, as 500 to 900 below is the note's first range.
        // What counts is the start against the end, not how many moves lay between.
        backAndForth.setParameter (gainId, "db", -6.0f);
        backAndForth.setNoteRange (noteId, 700, 1100);
        backAndForth.setNoteRange (noteId, 500, 900);
    }
    EXPECT_EQ (newSteps(), 0);
    EXPECT_EQ (doc.history.getUndoName(), "Add note");
}

TEST_F (GestureRecorderTest, SeveralValuesBecomeOneNamedStepAlsoWhenTheRecorderGoesFirst)
{
    // A copy, since the gesture changes the region inside the document.
    const auto regionBefore = doc.find (gainId)->region;
    {
        GestureRecorder gesture (doc, "Edit item");
        gesture.setRegion (gainId, 300, 2500);
        gesture.setRegion (gainId, 400, 2600);
        gesture.setNoteRange (noteId, 1000, 1400);
        gesture.setParameter (gainId, "db", 1.0f);
        EXPECT_EQ (newSteps(), 0);
    } // destroyed mid-gesture: the live changes still reach the history

    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Edit item");
    EXPECT_EQ (doc.find (gainId)->region.start, 400);
    EXPECT_EQ (doc.find (gainId)->region.end, 2600);

    doc.undo();
    const auto& region = doc.find (gainId)->region;
    EXPECT_EQ (region.start, regionBefore.start);
    EXPECT_EQ (region.end, regionBefore.end);
    EXPECT_FLOAT_EQ (gainDb(), -6.0f);
    EXPECT_EQ (doc.annotations.front().start, 500);
    EXPECT_EQ (doc.annotations.front().end, 900);

    doc.redo();
    EXPECT_EQ (doc.find (gainId)->region.start, 400);
    EXPECT_FLOAT_EQ (gainDb(), 1.0f);
    EXPECT_EQ (doc.annotations.front().start, 1000);
}

TEST_F (GestureRecorderTest, ChannelsStackPositionsAndNoteLanesJoinTheOneStep)
{
    Gain second;
    // Goes on the stack behind the first gain, so moving it to index 0 below is a real change.
    const auto secondId = doc.applyEffect (second, { 0, 4800 }, {});
    // Lies inside the first note's 500 to 900 and starts in lane 1, so the move to lane 0 below
    // changes something.
    const auto otherNoteId = doc.addAnnotation (600, 700, "other", {});
    // Counted again so that the effect and the note just added are left out.
    stepsBefore = doc.history.getNumSteps();
    {
        GestureRecorder gesture (doc, "Edit item");
        gesture.setChannels (gainId, { 0 });
        gesture.setChannels (gainId, { 1 });
        gesture.moveEffect (secondId, 0);
        gesture.moveNoteToLane (otherNoteId, 0);
        EXPECT_EQ (newSteps(), 0);
        // The destructor still runs after this, at the closing brace, and must not add a second
        // step.
        gesture.end();
    }
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Edit item");
    EXPECT_EQ (doc.find (gainId)->channels, (std::vector<int> { 1 }));
    EXPECT_EQ (doc.indexOfEffect (secondId), 0);

    doc.undo();
    // An empty list is what the effect had before the gesture; { 0 } was only the first of the two
    // values set during it.
    EXPECT_TRUE (doc.find (gainId)->channels.empty());
    EXPECT_EQ (doc.indexOfEffect (gainId), 0);
    for (const auto& note : doc.annotations)
        EXPECT_EQ (note.lane, note.id == noteId ? 0 : 1);
}

TEST_F (GestureRecorderTest, ARegroupOrReorderUndoneByHandRecordsNothing)
{
    GestureRecorder gesture (doc, "Edit item");
    gesture.setChannels (gainId, { 1 });
    gesture.setChannels (gainId, {});
    // The only note is in lane 0 already, so this move asks for what is there.
    gesture.moveNoteToLane (noteId, 0);
    gesture.end();
    EXPECT_EQ (newSteps(), 0);
    EXPECT_FALSE (gesture.isActive());
}

// An undo or redo while gestures run records them first, each as its own step: the undo takes
// back the newest gesture, not the step before it, and the gestures' later ends record only
// what they moved after it.
TEST_F (GestureRecorderTest, AnUndoOrRedoRecordsTheRunningGesturesFirst)
{
    GestureRecorder knob (doc, "Move gain");
    GestureRecorder drag (doc, "Edit item");
    knob.setParameter (gainId, "db", 2.0f);
    drag.setNoteRange (noteId, 1000, 1400);
    drag.setRegion (gainId, 300, 2500);

    doc.undo();
    // Undone steps still count: both gestures were recorded, the knob's first, and only the drag's
    // was then taken back.
    EXPECT_EQ (newSteps(), 2);
    EXPECT_EQ (doc.history.getRedoName(), "Edit item");
    EXPECT_EQ (doc.annotations.front().start, 500);
    EXPECT_FLOAT_EQ (gainDb(), 2.0f);
    EXPECT_FALSE (knob.isActive());
    EXPECT_FALSE (drag.isActive());
    // Nothing has moved since the undo, so neither end may push a step; a push here would drop the
    // redo tail that the next lines need.
    knob.end();
    drag.end();
    EXPECT_TRUE (doc.history.canRedo());
    doc.redo();
    EXPECT_EQ (doc.annotations.front().start, 1000);
    EXPECT_EQ (doc.find (gainId)->region.end, 2500);

    // A gesture going on after the undo is a step of its own, which an undo takes back alone.
    knob.setParameter (gainId, "db", -1.0f);
    doc.undo();
    EXPECT_FLOAT_EQ (gainDb(), 2.0f);
    doc.redo(); // the gesture ended with nothing moved since: the redo is still there
    EXPECT_FLOAT_EQ (gainDb(), -1.0f);
    EXPECT_EQ (newSteps(), 3);

    // A redo finds the gesture recorded in its place: there is nothing left to redo.
    doc.undo();
    // The undo before this left two steps done and one to redo. Recording the knob drops that one
    // and takes its place, so the count stays at 3.
    knob.setParameter (gainId, "db", 5.0f);
    doc.redo();
    EXPECT_FLOAT_EQ (gainDb(), 5.0f);
    EXPECT_EQ (newSteps(), 3);
    EXPECT_FALSE (doc.history.canRedo());
    doc.undo();
    EXPECT_FLOAT_EQ (gainDb(), 2.0f);
}
