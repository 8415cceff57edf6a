/*
 * Runs an annotation lane on a real document and checks where its bars lie, which notes it shows,
 * what its tooltips say and what mouse gestures do. A gesture goes through the fixture's press,
 * drag and release into the lane, which selects notes, asks for the editor or edits the document;
 * the tests then read the lane, the notes and the undo history. After adding a note or undoing,
 * the document is flushed before the lane's layout is read.
 */
#include "tests/ui/timeline/LaneTestSupport.h"
#include "ui/look/RichTooltip.h"
#include "ui/timeline/AnnotationLaneView.h"

namespace
{
// A mono document with three notes in lane order: the user's over 10000 .. 20000 (row 0), the
// assistant's over 15000 .. 40000 (row 1, it overlaps) and an empty user note of ten samples at
// 60000, drawn 64 px wide (row 0).
class NoteLaneTest : public lanetest::LaneTest
{
protected:
    void SetUp() override
    {
        LaneTest::SetUp();
        loadAudio (1);
        userId = document.addAnnotation (10000, 20000, "First line\nsecond line", "user");
        // With the author in capitals, the checks on this note also show that the match ignores
        // case.
        agentId = document.addAnnotation (15000, 40000, "Agent says", "AGENT");
        shortId = document.addAnnotation (60000, 60010, "", "user");
        timelinetest::flush (document);
        makeLane();
    }

    void TearDown() override
    {
        // The lane is built on document and view, so it goes before the base class waits for
        // renders and flushes the document.
        lane.reset();
        LaneTest::TearDown();
    }

    // Can be called again after lane.reset() to build a lane over notes added later. The paint
    // gives the lane its hit boxes before the first press, and markHistory keeps the set-up's own
    // edits out of newSteps.
    void makeLane()
    {
        lane = std::make_unique<AnnotationLaneView> (document, view);
        lane->setSize (1000, 120);
        lane->onOpenNote = [this] (int id)
        {
            opened.push_back (id);
        };
        paint (*lane);
        markHistory();
    }

    // The id must belong to an existing note, as the result of the lookup is dereferenced
    // unchecked.
    const Annotation& note (int id) const { return *lane->findAnnotation (id); }
    std::pair<juce::int64, juce::int64> rangeOf (int id) const { return { note (id).start, note (id).end }; }
    juce::Point<float> centreOf (int id) const { return lane->itemBounds (id).toFloat().getCentre(); }

    int userId = 0, agentId = 0, shortId = 0;
    std::unique_ptr<AnnotationLaneView> lane;
    std::vector<int> opened;
};
} // namespace

TEST_F (NoteLaneTest, NotesPackFirstFitInLaneOrderWithAMinimumWidth)
{
    EXPECT_EQ (lane->groupCount, 1);
    EXPECT_EQ (lane->groupLabel (0), "Notes");
    // Sample 10000 gives x = 150 + 100 = 250, and 10000 samples are 100 px wide. Rows are 28 px
    // apart with a 20 px bar 4 px down, so row 1 starts at y = 32 and two rows make 56.
    EXPECT_EQ (lane->itemBounds (userId), juce::Rectangle<int> (250, 4, 100, 20));
    EXPECT_EQ (lane->itemBounds (agentId), juce::Rectangle<int> (300, 32, 250, 20));
    EXPECT_EQ (lane->itemBounds (shortId), juce::Rectangle<int> (750, 4, 64, 20));
    EXPECT_EQ (lane->contentHeight, 56);

    // A second short note 5 px on: its 64 px overlap the first one's, so it takes a row below.
    const auto nearId = document.addAnnotation (60500, 60510, "near", "user");
    timelinetest::flush (document);
    EXPECT_EQ (lane->itemBounds (nearId), juce::Rectangle<int> (755, 32, 64, 20));
}

TEST_F (NoteLaneTest, TheAuthorFiltersHideNotesAndAnyCaseOfAgentIsTheAssistant)
{
    EXPECT_TRUE (AnnotationLaneView::isAgentAuthor ("Agent"));
    EXPECT_FALSE (AnnotationLaneView::isAgentAuthor ("agents"));
    EXPECT_EQ (lane->highlightColourFor (agentId), juce::Colour (AnnotationLaneView::agentColour));
    EXPECT_EQ (lane->highlightColourFor (userId), palette().accent);
    EXPECT_EQ (lane->highlightColourFor (99), juce::Colours::transparentBlack);

    lane->setSelection ({ userId, agentId });
    lane->showAgentNotes = false;
    // The filter flags take effect on refresh, which also drops hidden notes from the selection.
    lane->refresh();
    EXPECT_EQ (lane->items.size(), 2u);
    EXPECT_EQ (lane->findItem (agentId), nullptr);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { userId }));

    lane->showUserNotes = false;
    lane->refresh();
    EXPECT_TRUE (lane->items.empty());
    // A lane without notes keeps the height of one row.
    EXPECT_EQ (lane->contentHeight, 28);
}

TEST_F (NoteLaneTest, ABarShowsTheFirstLineAndTheTooltipTheWholeNote)
{
    EXPECT_EQ (AnnotationLaneView::firstLineOf ("First line\nsecond line"), "First line");
    // Only the first line counts: if it is blank, the placeholder is shown even when text follows.
    EXPECT_EQ (AnnotationLaneView::firstLineOf ("\nhidden below"), "(empty note)");
    EXPECT_EQ (AnnotationLaneView::firstLineOf ("  "), "(empty note)");
    EXPECT_EQ (lane->tooltipFor (userId), apptooltip::encodeNote (false, "First line\nsecond line"));
    EXPECT_EQ (lane->tooltipFor (agentId), apptooltip::encodeNote (true, "Agent says"));
    EXPECT_EQ (lane->tooltipFor (shortId), apptooltip::encodeNote (false, "(empty note)"));
    EXPECT_EQ (lane->tooltipFor (-1), "");
    EXPECT_EQ (lane->highlightTooltipFor (agentId), lane->tooltipFor (agentId));
    // The highlight covers the note's real ten samples, not the 64 px its bar is widened to.
    EXPECT_EQ (lane->highlightRangeFor (shortId), juce::Range<juce::int64> (60000, 60010));
}

TEST_F (NoteLaneTest, AClickAsksForTheNoteEditorAtTheRelease)
{
    paint (*lane);
    press (*lane, centreOf (agentId));
    // The press only selects; the editor is asked for at the release, when it is clear that no
    // drag followed.
    EXPECT_TRUE (opened.empty());
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { agentId }));
    release (*lane, centreOf (agentId));
    EXPECT_EQ (opened, (std::vector<int> { agentId }));

    // In the lower row the assistant's bar ends at x = 550, so this point hits nothing.
    click (*lane, { 900.0f, 40.0f }); // empty space: clears, opens nothing
    EXPECT_TRUE (lane->selectedIds.empty());
    EXPECT_EQ (opened.size(), 1u);

    dragAlong (*lane, centreOf (userId), centreOf (userId) + juce::Point<float> (40.0f, 0.0f));
    EXPECT_EQ (opened.size(), 1u); // a drag is no click
    // The two clicks before the drag added no step to the history.
    EXPECT_EQ (newSteps(), 1);
}

TEST_F (NoteLaneTest, MovingAndTrimmingANoteAreOneEditItemStepEach)
{
    struct DragCase
    {
        const char* name;
        int* id;
        float fromX, toX;
        std::pair<juce::int64, juce::int64> after;
    };
    // A move shifts by the distance dragged: 100 px are 10000 samples. A trimmed edge ends at the
    // pointer's sample instead: the press at 548 is 2 px inside the edge at 550, and the release
    // at 600 gives 45000, not 40000 plus 5200.
    const DragCase cases[] = {
        { "move", &userId, 300.0f, 400.0f, { 20000, 30000 } },
        { "trim the right edge", &agentId, 548.0f, 600.0f, { 15000, 45000 } },
        { "trim the left edge", &agentId, 302.0f, 200.0f, { 5000, 40000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = rangeOf (*c.id);
        const auto lanesBefore = std::make_pair (note (userId).lane, note (agentId).lane);
        markHistory();
        const auto y = centreOf (*c.id).y;
        dragAlong (*lane, { c.fromX, y }, { c.toX, y });
        EXPECT_EQ (rangeOf (*c.id), c.after);
        // The drag stays at the same height, so neither note may change its lane, even where the
        // ranges now overlap differently.
        EXPECT_EQ (std::make_pair (note (userId).lane, note (agentId).lane), lanesBefore);
        EXPECT_EQ (newSteps(), 1);
        EXPECT_EQ (document.history.getUndoName(), "Edit item");
        // Undoing puts the notes back, so each case starts from the ranges of the set-up.
        document.undo();
        EXPECT_EQ (rangeOf (*c.id), before);
        timelinetest::flush (document);
    }
}

TEST_F (NoteLaneTest, DraggingOntoAnotherNotesRowTakesItsLaneInOneStep)
{
    const auto from = centreOf (agentId);
    // y = 14 is the middle of row 0, and x stays the same, so the lane changes but the range does
    // not. The user's note, which overlaps, moves down to lane 1.
    dragAlong (*lane, from, { from.x, 14.0f });
    EXPECT_EQ (note (agentId).lane, 0);
    EXPECT_EQ (note (userId).lane, 1);
    EXPECT_EQ (lane->findItem (agentId)->row, 0);
    EXPECT_EQ (lane->findItem (userId)->row, 1);
    EXPECT_EQ (rangeOf (agentId), (std::pair<juce::int64, juce::int64> { 15000, 40000 }));
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Edit item");

    document.undo();
    timelinetest::flush (document);
    EXPECT_EQ (note (userId).lane, 0);
    EXPECT_EQ (note (agentId).lane, 1);
    EXPECT_EQ (lane->findItem (agentId)->row, 1);
}

TEST_F (NoteLaneTest, AMultiItemEdgeDragMovesOnlyTheEdgesOnThePressedSample)
{
    // The old lane goes first, so that makeLane builds the new one with the extra note in place
    // and marks the history after it was added.
    lane.reset();
    const auto sameStartId = document.addAnnotation (10000, 50000, "same start", "user");
    timelinetest::flush (document);
    makeLane();
    lane->setSelection ({ userId, agentId, sameStartId });
    paint (*lane);

    const auto y = centreOf (userId).y;
    // The press at x = 251 is 1 px inside the left edge at 250, sample 10000. Two selected notes
    // start there and both go to x = 200, sample 5000; the assistant's note starts at 15000 and
    // stays, although it is selected too.
    dragAlong (*lane, { 251.0f, y }, { 200.0f, y });
    EXPECT_EQ (rangeOf (userId), (std::pair<juce::int64, juce::int64> { 5000, 20000 }));
    EXPECT_EQ (rangeOf (sameStartId), (std::pair<juce::int64, juce::int64> { 5000, 50000 }));
    EXPECT_EQ (rangeOf (agentId), (std::pair<juce::int64, juce::int64> { 15000, 40000 }));
    EXPECT_EQ (lane->selectedIds.size(), 3u);
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Edit item");

    // One undo brings both edges back, since they were moved in a single step.
    document.undo();
    EXPECT_EQ (rangeOf (userId), (std::pair<juce::int64, juce::int64> { 10000, 20000 }));
    EXPECT_EQ (rangeOf (sameStartId), (std::pair<juce::int64, juce::int64> { 10000, 50000 }));
}
