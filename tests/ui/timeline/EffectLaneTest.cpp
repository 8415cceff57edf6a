/*
 * Drives an effect lane with simulated mouse gestures and checks both sides of the result: the
 * boxes, selection and highlight bands in the view, and the regions, channels, stack order and
 * undo steps in the document. A fixture loads stereo audio, places three effects and builds a lane
 * on the shared document and view. Edits reach the lane through change messages, so tests flush
 * the document before reading packed rows, and they paint before using check boxes, which are
 * recorded during painting. Expected numbers follow from the fixture's scale of 100 samples per
 * pixel, a 150 px gutter and rows of 28 px.
 */
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "effects/Reverb.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "tests/ui/timeline/LaneTestSupport.h"
#include "ui/look/RichTooltip.h"
#include "ui/timeline/EffectLaneView.h"

using looktest::pixelIs;

namespace
{
// A stereo document with three effects: gain on both channels over 10000 .. 30000 (group "All",
// row 0), reverb on both over 20000 .. 60000 (row 1, below the gain it overlaps) and a second
// gain on the left channel over 40000 .. 70000 (group "L").
class EffectLaneTest : public lanetest::LaneTest
{
protected:
    // The order matters: the base fixture and the audio come first because effects need a document
    // to sit in. The lane is built after the flush, so the change messages of these three
    // placements are delivered before it exists and no test sees them as new effects.
    void SetUp() override
    {
        LaneTest::SetUp();
        loadAudio (2);
        Gain gain;
        gain.gainDb = -6.0f;
        gainId = lanetest::place (document, gain, { 10000, 30000 }, {});
        reverbId = lanetest::place (document, Reverb(), { 20000, 60000 }, {});
        leftGainId = lanetest::place (document, gain, { 40000, 70000 }, { 0 });
        timelinetest::flush (document);
        lane = std::make_unique<EffectLaneView> (document, view);
        lane->setSize (1000, 200);
        // Painting records the check boxes and hit areas that presses are tested against. The
        // history is marked last, so newSteps() counts from here and leaves out the steps of the
        // setup.
        paint (*lane);
        markHistory();
    }

    // The lane was built on the document and view of the base fixture, so it goes before the base
    // cleans up.
    void TearDown() override
    {
        lane.reset();
        LaneTest::TearDown();
    }

    // Copies the bounds into a pair, so a value taken before a gesture stays valid for comparison
    // after later edits. The id must belong to an effect in the document, because the result of
    // find is used without a null check.
    std::pair<juce::int64, juce::int64> regionOf (int id) const
    {
        const auto& region = document.find (id)->region;
        return { region.start, region.end };
    }

    // The middle of an item's box, and a point on its bar's vertical middle at x.
    juce::Point<float> centreOf (int id) const { return lane->itemBounds (id).toFloat().getCentre(); }
    // The height is read from the lane's current packing at each call. After an undo that may move
    // rows, flush first or the point can miss the bar.
    juce::Point<float> at (int id, float x) const { return { x, centreOf (id).y }; }

    int gainId = 0, reverbId = 0, leftGainId = 0;
    std::unique_ptr<EffectLaneView> lane;
};

} // namespace

// Groups, rows and geometry ------------------------------------------------------------------

TEST_F (EffectLaneTest, AStereoDocumentGroupsByChannelInStackOrder)
{
    // Rows are 28 px high, so the group tops follow from the row counts: two rows for "All" put
    // "L" at 56, one more puts "R" at 84, and the total is 112.
    EXPECT_EQ (lane->groupCount, 3);
    EXPECT_EQ (lane->groupLabel (0), "All");
    EXPECT_EQ (lane->groupLabel (1), "L");
    EXPECT_EQ (lane->groupLabel (2), "R");
    EXPECT_EQ (lane->groupRows, (std::vector<int> { 2, 1, 1 })); // the empty right group keeps a row
    EXPECT_EQ (lane->groupTop, (std::vector<int> { 0, 56, 84 }));
    EXPECT_EQ (lane->contentHeight, 112);

    // A box starts at the gutter plus start / 100 and is 4 px below its row's top: the gain is at
    // 150 + 10000 / 100 = 250 with a width of 20000 / 100 = 200. The reverb overlaps it in time
    // and therefore sits one row lower, at 28 + 4 = 32.
    EXPECT_EQ (lane->itemBounds (gainId), juce::Rectangle<int> (250, 4, 200, 20));
    EXPECT_EQ (lane->itemBounds (reverbId), juce::Rectangle<int> (350, 32, 400, 20));
    EXPECT_EQ (lane->itemBounds (leftGainId), juce::Rectangle<int> (550, 60, 300, 20));
    // An unknown id gives an empty box rather than an error.
    EXPECT_TRUE (lane->itemBounds (99).isEmpty());

    // No channels means all of them, and a list naming both channels is the same group. A channel
    // the document does not have also falls back to "All".
    EXPECT_EQ (lane->groupOfChannels ({}), 0);
    EXPECT_EQ (lane->groupOfChannels ({ 1 }), 2);
    EXPECT_EQ (lane->groupOfChannels ({ 0, 1 }), 0);
    EXPECT_EQ (lane->groupOfChannels ({ 5 }), 0);
}

// With a single channel there is nothing to split by, so even an effect restricted to channel 0
// lands in "All", and moving it to group 1 is refused. One group with one row gives the height of
// 28.
TEST_F (EffectLaneTest, AMonoDocumentHasOneGroupAndRefusesRegrouping)
{
    lane.reset();
    AudioDocument mono;
    timelinetest::load (mono, timelinetest::sine (1, 240000));
    lanetest::place (mono, Gain(), { 0, 1000 }, { 0 });
    TimelineView monoView (mono);
    EffectLaneView monoLane (mono, monoView);
    EXPECT_EQ (monoLane.groupCount, 1);
    EXPECT_EQ (monoLane.groupLabel (0), "All");
    EXPECT_EQ (monoLane.items.front().group, 0);
    EXPECT_FALSE (monoLane.reassignGroup (monoLane.items.front().id, 1, false));
    EXPECT_EQ (monoLane.contentHeight, 28);
}

// The kept packing -----------------------------------------------------------------------------

TEST_F (EffectLaneTest, AViewChangeKeepsThePackingAndAChangedItemRepacks)
{
    // Scrolling and resizing the gutter shift every box alike, so they cannot create or remove an
    // overlap and the rows can stay. The gain's left edge becomes 180 + (10000 - 5000) / 100 =
    // 230.
    const auto packs = lane->packCount();
    view.viewStart = 5000.0;
    lane->refresh();
    view.gutterWidth = 180;
    lane->refresh();
    EXPECT_EQ (lane->packCount(), packs);
    EXPECT_EQ (lane->itemBounds (gainId).getX(), 180 + 50);

    // Halving the samples per pixel doubles the width: 20000 / 50 = 400. The geometry is read from
    // the view at once, while the row assignment waits for the zoom to settle.
    view.samplesPerPixel = 50.0;
    for (int step = 0; step < 10; ++step)
        lane->refresh(); // a zoom drag: no repacking while it runs
    EXPECT_EQ (lane->packCount(), packs);
    EXPECT_EQ (lane->itemBounds (gainId).getWidth(), 400); // the boxes follow at once

    document.setEffectEnabled (reverbId, false, false); // the items stay the same
    timelinetest::flush (document);
    EXPECT_EQ (lane->packCount(), packs);
    // Moving an effect in time can change what overlaps, so this edit has to repack, and exactly
    // once for its one flush.
    document.setEffectRegion (reverbId, 0, 5000, true, document.find (reverbId)->region, false);
    timelinetest::flush (document);
    EXPECT_EQ (lane->packCount(), packs + 1);
}

TEST_F (EffectLaneTest, ASettledZoomRepacksOnce)
{
    lane.reset();
    // Declared in the order document, view, lane, so that they are destroyed in reverse and the
    // lane never outlives what it was built on.
    AudioDocument notes;
    timelinetest::load (notes, timelinetest::sine (1, 240000));
    TimelineView wide (notes);
    wide.setSize (1000, 300);
    wide.samplesPerPixel = 100.0;
    // Two effects 2 px apart are one row; zoomed out past the minimum width they overlap.
    lanetest::place (notes, Gain(), { 10000, 10100 }, {});
    // At 100 samples per pixel the first box starts at pixel 100 and is widened from 1 px to the 3
    // px minimum, ending at 103, just where this one starts. At 1000 the starts are 0.3 px apart,
    // so the widened boxes must overlap.
    lanetest::place (notes, Gain(), { 10300, 10400 }, {});
    EffectLaneView zoomed (notes, wide);
    EXPECT_EQ (zoomed.groupRows.front(), 1);
    const auto packs = zoomed.packCount();

    wide.samplesPerPixel = 1000.0;
    zoomed.refresh();
    EXPECT_EQ (zoomed.groupRows.front(), 1); // kept while the zoom runs
    // The repack is deferred, so the test lets time pass until the count rises. The exact count
    // afterwards proves that one zoom causes one repack, not one for each refresh.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return zoomed.packCount() > packs; }));
    EXPECT_EQ (zoomed.packCount(), packs + 1);
    EXPECT_EQ (zoomed.groupRows.front(), 2);
    EXPECT_EQ (zoomed.contentHeight, 56);

    wide.samplesPerPixel = 100.0;
    // Repacks immediately instead of waiting for the zoom to settle, so the row count can be
    // checked on the next line.
    zoomed.repackNow(); // zooming back in reduces the rows again
    EXPECT_EQ (zoomed.groupRows.front(), 1);
}

// Selection ------------------------------------------------------------------------------------

TEST_F (EffectLaneTest, ClicksShiftAndCtrlSelectWithoutAnyUndoStep)
{
    std::vector<int> picked;
    int changes = 0;
    lane->onItemSelected = [&] (int id)
    {
        picked.push_back (id);
    };
    lane->onSelectionChanged = [&]
    {
        ++changes;
    };

    // Shift and Ctrl both toggle: a click on an unselected effect adds it and makes it primary, a
    // click on a selected one removes it. The callback reports the primary effect after each
    // click, so removing the gain reports the reverb again, and removing the last effect reports
    // -1.
    click (*lane, centreOf (gainId));
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId }));
    click (*lane, centreOf (reverbId), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId, reverbId }));
    EXPECT_EQ (lane->primaryId, reverbId);
    click (*lane, centreOf (gainId), juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { reverbId }));
    click (*lane, centreOf (reverbId), juce::ModifierKeys::shiftModifier);
    EXPECT_TRUE (lane->selectedIds.empty());
    EXPECT_EQ (lane->primaryId, -1);
    EXPECT_EQ (picked, (std::vector<int> { gainId, reverbId, reverbId, -1 }));
    EXPECT_EQ (changes, 4);
    EXPECT_EQ (newSteps(), 0);

    // Empty space: a plain click clears, a Shift click keeps.
    click (*lane, centreOf (gainId));
    // The point lies in the row of "R", which spans 84 to 112 and holds no effect in this fixture.
    click (*lane, { 900.0f, 100.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId }));
    click (*lane, { 900.0f, 100.0f });
    EXPECT_TRUE (lane->selectedIds.empty());
    EXPECT_EQ (picked.back(), -1);
    EXPECT_EQ (newSteps(), 0);
}

// The view draws one band per selected effect, spanning its region in samples rather than pixels.
// The bands must follow each way of changing the selection, including clearing it with -1.
TEST_F (EffectLaneTest, TheSelectionIsMirroredAsHighlightBands)
{
    lane->setSelected (gainId);
    ASSERT_EQ (view.highlightBands.size(), 1u);
    EXPECT_EQ (view.highlightBands.front().range, juce::Range<juce::int64> (10000, 30000));
    EXPECT_EQ (view.highlightBands.front().colour, palette().laneHue ("Gain"));

    lane->setSelection ({ gainId, leftGainId });
    ASSERT_EQ (view.highlightBands.size(), 2u);
    EXPECT_EQ (view.highlightBands[1].range, juce::Range<juce::int64> (40000, 70000));

    lane->setSelected (-1);
    EXPECT_TRUE (view.highlightBands.empty());
}

TEST_F (EffectLaneTest, AMarqueeCatchesWhatItTouchesAndAShiftMarqueeOnlyAdds)
{
    // The drag starts above and left of the gain's box, at y 2 against the box's 4, so it begins
    // on empty space and not as a move. It ends at y 26, short of the reverb's box at 32, although
    // it crosses the reverb's time range.
    dragAlong (*lane, { 200.0f, 2.0f }, { 600.0f, 26.0f });
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId }));
    EXPECT_FALSE (lane->marqueeActive);

    // Starting in the empty "R" row and going up and right, the rectangle spans x 700 to 800 and y
    // 40 to 110. It touches the reverb (up to x 750) and the left gain (up to x 850). The gain
    // lies outside it and stays selected because of Shift.
    dragAlong (*lane, { 700.0f, 110.0f }, { 800.0f, 40.0f }, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId, reverbId, leftGainId }));
    EXPECT_EQ (newSteps(), 0);
}

TEST_F (EffectLaneTest, SelectedEffectsThatDisappearLeaveTheSelectionOnce)
{
    int changes = 0;
    lane->setSelection ({ gainId, leftGainId });
    // Attached after the selection is made, so the counter sees just the notification caused by
    // the removal.
    lane->onSelectionChanged = [&]
    {
        ++changes;
    };
    document.removeEffect (leftGainId);
    timelinetest::flush (document);
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { gainId }));
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (view.highlightBands.size(), 1u);
}

TEST_F (EffectLaneTest, ANewEffectIsRevealed)
{
    std::vector<juce::Rectangle<int>> revealed;
    lane->onRevealArea = [&] (juce::Rectangle<int> r)
    {
        revealed.push_back (r);
    };
    const auto shown = lanetest::place (document, Gain(), { 0, 3000 }, { 1 });
    // Its box would start at 150 + 200000 / 100 = 2150, far right of the 1000 px lane, so the area
    // passed to the callback is empty.
    const auto hidden = lanetest::place (document, Gain(), { 200000, 210000 }, {});
    timelinetest::flush (document);
    ASSERT_EQ (revealed.size(), 1u); // one change message for both: the last new one
    EXPECT_TRUE (revealed.front().isEmpty());
    juce::ignoreUnused (shown, hidden);

    // Covers the same samples on the same channel as the earlier one, so it must take a second row
    // in "R".
    lanetest::place (document, Gain(), { 0, 3000 }, { 1 });
    timelinetest::flush (document);
    ASSERT_EQ (revealed.size(), 2u);
    EXPECT_EQ (revealed.back().getY(), 84 + 28 + 4); // second row of the right channel
}

// Gestures: one "Edit item" step each ------------------------------------------------------------

TEST_F (EffectLaneTest, EveryDragIsOneEditItemStepThatUndoRestores)
{
    struct DragCase
    {
        const char* name;
        int* id;
        float fromX, toX; // on the effect's own row
        std::pair<juce::int64, juce::int64> after;
    };
    // A move adds the pointer's distance: 50 px is 5000 samples. A trim puts the edge at the
    // pointer's own position, (500 - 150) * 100 = 35000, so grabbing 1 px inside the edge adds no
    // error. An edge dragged past the other swaps roles with it: 70000 stays and becomes the
    // start. A move beyond the end is clamped with its length kept, so 30000 samples end at
    // 240000.
    const DragCase cases[] = {
        { "move", &gainId, 300.0f, 350.0f, { 15000, 35000 } },
        { "trim the right edge", &gainId, 449.0f, 500.0f, { 10000, 35000 } },
        { "trim the left edge", &gainId, 251.0f, 200.0f, { 5000, 30000 } },
        { "left edge past the right", &leftGainId, 551.0f, 900.0f, { 70000, 75000 } },
        { "move stops at the end", &leftGainId, 700.0f, 3000.0f, { 210000, 240000 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = regionOf (*c.id);
        // Marks the history anew for each case, so the count is 1 after the release and back to 0
        // after the undo, whatever earlier cases did.
        markHistory();
        dragAlong (*lane, at (*c.id, c.fromX), at (*c.id, c.toX));
        EXPECT_EQ (regionOf (*c.id), c.after);
        EXPECT_EQ (newSteps(), 1);
        EXPECT_EQ (document.history.getUndoName(), "Edit item");
        EXPECT_FALSE (document.history.isInTransaction());
        waitForRenders();
        document.undo();
        EXPECT_EQ (regionOf (*c.id), before);
        EXPECT_EQ (newSteps(), 0);
        // Brings the lane up to date with the undone region, because the next case reads its press
        // point from the lane's boxes.
        timelinetest::flush (document);
    }
}

TEST_F (EffectLaneTest, ALiveDragRecordsNothingUntilTheRelease)
{
    paint (*lane);
    press (*lane, at (gainId, 300.0f));
    drag (*lane, at (gainId, 301.0f)); // under the threshold: nothing moves
    EXPECT_EQ (regionOf (gainId), (std::pair<juce::int64, juce::int64> { 10000, 30000 }));
    drag (*lane, at (gainId, 330.0f));
    // The offset is measured from the press, not from the last event or from where the threshold
    // was crossed: 360 - 300 = 60 px, or 6000 samples. The document and the highlight band follow
    // live, but no undo step exists yet.
    drag (*lane, at (gainId, 360.0f));
    EXPECT_EQ (regionOf (gainId), (std::pair<juce::int64, juce::int64> { 16000, 36000 }));
    EXPECT_EQ (newSteps(), 0);
    EXPECT_EQ (view.highlightBands.front().range, juce::Range<juce::int64> (16000, 36000));
    drag (*lane, at (gainId, 300.0f)); // back where it began: nothing to record
    release (*lane, at (gainId, 300.0f));
    EXPECT_EQ (newSteps(), 0);
}

// Undo with the bar still held takes the drag so far back as its own step; the release then
// changes nothing, so the drag stays undone and the redo stays. Moving on after the undo is a
// drag of its own.
TEST_F (EffectLaneTest, AnUndoWhileABarIsHeldStaysUndoneAtTheRelease)
{
    using Region = std::pair<juce::int64, juce::int64>;
    const Region before { 10000, 30000 };
    press (*lane, at (gainId, 300.0f));
    drag (*lane, at (gainId, 330.0f));
    drag (*lane, at (gainId, 360.0f));
    EXPECT_EQ (regionOf (gainId), (Region { 16000, 36000 }));
    // The button is still down here. The undo has to close the running drag as a step of its own
    // first, or there would be nothing to take back and nothing to redo.
    document.undo();
    EXPECT_EQ (regionOf (gainId), before);
    release (*lane, at (gainId, 360.0f));
    EXPECT_EQ (regionOf (gainId), before);
    EXPECT_EQ (newSteps(), 0);
    ASSERT_TRUE (document.history.canRedo());
    waitForRenders();
    // The redo restores the last position of the drag before the undo, which shows that the
    // interrupted gesture was recorded in full.
    document.redo();
    EXPECT_EQ (regionOf (gainId), (Region { 16000, 36000 }));
    waitForRenders();
    document.undo();
    timelinetest::flush (document);
    paint (*lane);

    press (*lane, at (gainId, 300.0f));
    drag (*lane, at (gainId, 330.0f));
    document.undo();
    // The distance still counts from the original press at 300, so 40 px give 14000 and not the
    // 11000 that counting from 330 would give. Recording this new step discards the redo of the
    // interrupted drag.
    drag (*lane, at (gainId, 340.0f));
    release (*lane, at (gainId, 340.0f));
    EXPECT_EQ (regionOf (gainId), (Region { 14000, 34000 }));
    EXPECT_EQ (newSteps(), 1);
    EXPECT_FALSE (document.history.canRedo());
    waitForRenders();
    document.undo();
    EXPECT_EQ (regionOf (gainId), before);
}

TEST_F (EffectLaneTest, DraggingOntoAChannelGroupRestrictsTheEffectInOneStep)
{
    // Straight onto "R", so that no row on the way reorders the stack.
    const auto from = centreOf (gainId);
    paint (*lane);
    press (*lane, from);
    // 98 is the middle of the "R" row, 84 to 112. The x stays the same, so the channels change and
    // the region must not.
    drag (*lane, { from.x, 98.0f });
    release (*lane, { from.x, 98.0f });
    EXPECT_EQ (document.find (gainId)->channels, (std::vector<int> { 1 }));
    EXPECT_EQ (regionOf (gainId), (std::pair<juce::int64, juce::int64> { 10000, 30000 }));
    EXPECT_EQ (lane->findItem (gainId)->group, 2);
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Edit item");
    waitForRenders();
    document.undo();
    EXPECT_TRUE (document.find (gainId)->channels.empty());
}

TEST_F (EffectLaneTest, DraggingOntoAnEarlierEffectsRowMovesItUpTheStackInOneStep)
{
    // 14 is the middle of the first row. The reverb's centre is at x 550 and the gain's bar ends
    // at 450, so the row under the pointer decides the new place in the stack, not the bar itself.
    dragAlong (*lane, centreOf (reverbId), { centreOf (reverbId).x, 14.0f });
    EXPECT_EQ (document.indexOfEffect (reverbId), 0);
    EXPECT_EQ (document.indexOfEffect (gainId), 1);
    EXPECT_EQ (lane->findItem (reverbId)->row, 0);
    EXPECT_EQ (lane->findItem (gainId)->row, 1);
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Edit item");
    waitForRenders();
    document.undo();
    EXPECT_EQ (document.indexOfEffect (gainId), 0);
    EXPECT_EQ (document.indexOfEffect (reverbId), 1);
}

TEST_F (EffectLaneTest, AMultiItemMoveKeepsTheEffectsTogetherInOneStep)
{
    click (*lane, centreOf (gainId));
    click (*lane, centreOf (reverbId), juce::ModifierKeys::shiftModifier);
    // Far to the left: the gain reaches sample 0 first and both stop there.
    dragAlong (*lane, at (gainId, 300.0f), at (gainId, 100.0f));
    EXPECT_EQ (regionOf (gainId), (std::pair<juce::int64, juce::int64> { 0, 20000 }));
    EXPECT_EQ (regionOf (reverbId), (std::pair<juce::int64, juce::int64> { 10000, 50000 }));
    EXPECT_EQ (newSteps(), 1);
    EXPECT_EQ (document.history.getUndoName(), "Edit item");
    waitForRenders();
    document.undo();
    EXPECT_EQ (regionOf (gainId), (std::pair<juce::int64, juce::int64> { 10000, 30000 }));
    EXPECT_EQ (regionOf (reverbId), (std::pair<juce::int64, juce::int64> { 20000, 60000 }));
}

TEST_F (EffectLaneTest, AClickWithoutDragOnAMultiSelectionKeepsOnlyThatEffect)
{
    lane->setSelection ({ gainId, reverbId });
    std::vector<int> picked;
    lane->onItemSelected = [&] (int id)
    {
        picked.push_back (id);
    };
    // A press on a selected effect may be the start of a group move, so the selection cannot
    // shrink before it is clear that no drag follows. The callback then fires once, for the effect
    // that remains.
    click (*lane, centreOf (reverbId));
    EXPECT_EQ (lane->selectedIds, (std::vector<int> { reverbId }));
    EXPECT_EQ (picked, (std::vector<int> { reverbId }));
    EXPECT_EQ (newSteps(), 0);
}

TEST_F (EffectLaneTest, TrimmingToNothingOrphansTheEffectAndUndoBringsItBack)
{
    // Pixel 250 is sample 10000, the gain's own start, so the region becomes empty. The effect is
    // kept in the document but marked orphaned and disabled, all within the same undo step.
    dragAlong (*lane, at (gainId, 449.0f), at (gainId, 250.0f));
    const auto* instance = document.find (gainId);
    EXPECT_TRUE (instance->orphaned);
    EXPECT_FALSE (instance->enabled);
    EXPECT_EQ (newSteps(), 1);
    waitForRenders();
    paint (*lane);
    for (const auto& widget : lane->widgets)
        EXPECT_NE (widget.itemId, gainId); // an orphan cannot be switched on

    document.undo();
    EXPECT_FALSE (document.find (gainId)->orphaned);
    EXPECT_TRUE (document.find (gainId)->enabled);
}

// Check box ------------------------------------------------------------------------------------

TEST_F (EffectLaneTest, TheCheckBoxSwitchesTheEffectWithoutSelectingOrHistory)
{
    const auto box = lane->itemBounds (gainId).toFloat();
    // The check box covers 6 to 19 px from the bar's left edge, so 12 is well inside it. A press
    // there must not count as a press on the bar: nothing is selected and dragId stays at -1.
    click (*lane, { box.getX() + 12.0f, box.getCentreY() });
    EXPECT_FALSE (document.find (gainId)->enabled);
    EXPECT_TRUE (lane->selectedIds.empty());
    EXPECT_EQ (newSteps(), 0);
    EXPECT_EQ (lane->dragId, -1);

    lane->toggleEffect (gainId);
    EXPECT_TRUE (document.find (gainId)->enabled);
    lane->toggleEffect (99); // unknown: nothing
}

TEST_F (EffectLaneTest, ACheckBoxNeedsA43PxBarAndIsThereWhereverThePaintIsClipped)
{
    const auto hasCheckBox = [this] (int id)
    {
        return std::any_of (lane->widgets.begin(), lane->widgets.end(), [id] (const SwimLane::Widget& w)
                            { return w.itemId == id; });
    };
    // At 100 samples per pixel, 4200 samples make a 42 px bar and 4300 one of 43 px, the two sides
    // of the limit. The paint in each round is needed because the widget list is filled there.
    for (const auto& [end, expected] : { std::pair<juce::int64, bool> { 44200, false }, { 44300, true } })
    {
        document.setEffectRegion (leftGainId, 40000, end, true, document.find (leftGainId)->region, false);
        timelinetest::flush (document);
        paint (*lane);
        EXPECT_EQ (lane->itemBounds (leftGainId).getWidth(), (int) (end - 40000) / 100);
        EXPECT_EQ (hasCheckBox (leftGainId), expected);
    }

    // A repaint of a strip below the bars still knows where every check box is.
    juce::Image image (juce::Image::ARGB, 1000, 200, true);
    juce::Graphics g (image);
    // The strip lies below the content height of 112, so no bar needs drawing. The lists must
    // still be complete, or the next click after a partial repaint would miss its target. The
    // gain's check box is at 250 + 6 = 256 and, centred in the 20 px bar, at 4 + (20 - 13) / 2 =
    // 7.5.
    g.reduceClipRegion (0, 150, 1000, 10);
    lane->paintEntireComponent (g, false);
    EXPECT_TRUE (std::any_of (lane->widgets.begin(), lane->widgets.end(), [this] (const SwimLane::Widget& w)
                              { return w.itemId == gainId && w.bounds == juce::Rectangle<float> (256.0f, 7.5f, 13.0f, 13.0f); }));
    EXPECT_TRUE (hasCheckBox (leftGainId));
    EXPECT_EQ (lane->hitRects.size(), 3u);
}

TEST_F (EffectLaneTest, PressesInTheGutterNeverReachACheckBoxScrolledUnderIt)
{
    // The gain bar starts left of the view: its box begins under the gutter at x0 and its check
    // box sits at x0 + 6 .. x0 + 19.
    struct Case
    {
        double viewStart;
        float pressX;
        bool switches;
    };
    // At a view start of 12000 the bar begins at 150 - 20 = 130 and the check box covers 136 to
    // 149, all under the gutter. At 10800 the bar begins at 142 and the check box covers 148 to
    // 161, so it is cut at 150: a press at 149 hits the gutter, one at 155 the check box.
    const Case cases[] = {
        { 12000.0, 140.0f, false }, // the whole check box is under the gutter, on the "All" label
        { 10800.0, 149.0f, false }, // its part under the gutter
        { 10800.0, 155.0f, true },  // its part that shows
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pressX);
        // Switches the gain on again for each case, since a case that hits the check box leaves it
        // off.
        document.setEffectEnabled (gainId, true, false);
        timelinetest::flush (document);
        view.viewStart = c.viewStart;
        lane->refresh();
        paint (*lane);
        const float y = centreOf (gainId).y;
        click (*lane, { c.pressX, y });
        EXPECT_EQ (document.find (gainId)->enabled, ! c.switches);
        // The recorded areas themselves are cut at the gutter's edge, so hit testing needs no
        // extra check for it.
        for (const auto& widget : lane->widgets)
            EXPECT_GE (widget.bounds.getX(), 150.0f);
    }
}

// Bar states and tooltips ----------------------------------------------------------------------

TEST_F (EffectLaneTest, EachStateHasItsFillAndItsTooltip)
{
    // A disabled gain, an orphaned one, an effect this build cannot make and a plug-in that is
    // not installed, each 200 px wide on a row of its own.
    document.setEffectEnabled (gainId, false, false);
    // An empty region orphans the left gain, which also frees its row for the plug-in placed on
    // the same channel below.
    document.setEffectRegion (leftGainId, 50000, 50000, true, document.find (leftGainId)->region, false);
    UnresolvedEffect unresolved ({}, "Warp", "warp", "No effect named \"warp\" exists in this version.");
    const auto unresolvedId = lanetest::place (document, unresolved, { 10000, 30000 }, { 1 });

    const auto folder = juce::File::createTempFile ("lanes");
    // The inner block ends the life of the settings file and the plug-in manager before the folder
    // is deleted. The plug-in effect was built with that manager, so it has to leave the document
    // before the block ends.
    folder.createDirectory();
    {
        juce::PropertiesFile settings (folder.getChildFile ("DOR EZ.settings"), juce::PropertiesFile::Options());
        PluginManager manager (
            settings, [] (juce::AudioPluginFormatManager&) {}, folder.getChildFile ("crash"));
        juce::PluginDescription description;
        description.name = "Spacey";
        description.version = "1.2";
        description.manufacturerName = "Acme";
        description.pluginFormatName = "LV2";
        auto plugin = std::make_unique<PluginEffect> (manager, description);
        plugin->unavailable = true;
        EffectInstance instance;
        instance.id = document.nextEffectId++;
        instance.effect = std::move (plugin);
        instance.region = { false, 10000, 30000 };
        instance.channels = { 0 };
        const auto pluginId = instance.id;
        // Goes straight into the list, past the document's editing methods, so the lane has to be
        // refreshed by hand. The id comes from the document's own counter, which keeps it distinct
        // from those of the other effects.
        document.effects.push_back (std::move (instance));
        lane->refresh();

        const auto image = paint (*lane);
        const auto& p = palette();
        const auto fillAt = [&] (int id)
        {
            const auto box = lane->itemBounds (id);
            // Sampled near the right end of the bar, away from the check box at its left.
            return juce::Point<int> (box.getRight() - 12, box.getCentreY());
        };
        const auto expectFill = [&] (int id, juce::Colour fill)
        {
            const auto point = fillAt (id);
            EXPECT_TRUE (pixelIs (image, point.x, point.y, p.background.overlaidWith (fill), 2)) << lane->nameOf (id);
        };
        // A disabled effect loses its hue for a faint neutral tint, white on a dark theme and
        // black on a light one. The unresolved effect and the missing plug-in share one warning
        // colour.
        expectFill (gainId, p.isDark ? juce::Colour (0x0dffffff) : juce::Colour (0x0d000000));
        expectFill (reverbId, p.laneHue ("Reverb").withAlpha (0.15f));
        expectFill (unresolvedId, juce::Colour (0x33ffb020));
        expectFill (pluginId, juce::Colour (0x33ffb020));
        EXPECT_EQ (lane->itemBounds (leftGainId).getWidth(), 3); // drawn at the minimum width
        EXPECT_TRUE (document.find (leftGainId)->orphaned);

        EXPECT_EQ (lane->tooltipFor (pluginId),
                   apptooltip::encodeTitle ("Spacey  v1.2  (Acme, LV2)",
                                            "Plugin not installed on this computer. Its settings are preserved; install the plugin and click Rescan in the inspector to restore it."));
        // The lane goes first, so that it never refers to an effect that has been removed behind
        // its back. pop_back relies on the plug-in still being the last effect.
        lane.reset();
        document.effects.pop_back();
    }
    folder.deleteRecursively();

    lane = std::make_unique<EffectLaneView> (document, view);
    EXPECT_EQ (lane->tooltipFor (unresolvedId), apptooltip::encodeTitle ("Warp", "No effect named \"warp\" exists in this version."));
    EXPECT_EQ (lane->tooltipFor (gainId), apptooltip::encodeTitle ("Gain", "Gain: -6.00 dB"));
    EXPECT_EQ (lane->tooltipFor (-1), "");
    EXPECT_EQ (lane->tooltipFor (99), "");
}

// A change of an effect whose render finds no room in memory or on disk says so on its bar and
// in its tooltip, until a render lands.
TEST_F (EffectLaneTest, AChangeThatFoundNoRoomToRenderSaysSoOnItsBar)
{
    {
        // Both overrides last until the block closes. The failure has to be recorded during the
        // edit itself, because the checks below run without waiting for a render.
        const AudioBudget::ScopedMachine machine (2);
        const AudioDiskCache::ScopedFreeSpace full (0);
        document.setEffectRegion (reverbId, 20000, 50000, true, document.find (reverbId)->region, false);
    }
    ASSERT_EQ (document.effectLeftUnrendered(), reverbId);
    EXPECT_EQ (lane->unrenderedNote (reverbId), "  (not rendered: no room)");
    EXPECT_EQ (lane->unrenderedNote (gainId), "");
    const auto why = document.getRenderPipeline().getFailure().why;
    EXPECT_TRUE (why.startsWith ("The disk is full: ")) << why;
    // The reason replaces the usual list of settings in the reverb's tooltip, while the gain keeps
    // its own text.
    EXPECT_EQ (lane->tooltipFor (reverbId), apptooltip::encodeTitle ("Reverb", why));
    EXPECT_EQ (lane->tooltipFor (gainId), apptooltip::encodeTitle ("Gain", "Gain: -6.00 dB"));

    // The overrides are gone, so this change can render. The edit is to another effect, yet it
    // clears the reverb's note.
    document.setEffectEnabled (gainId, false, false);
    EXPECT_EQ (lane->unrenderedNote (reverbId), "");
}

TEST_F (EffectLaneTest, AChoiceShowsItsNameAndAFadeShowsItsDirection)
{
    Fade fadeOut (1);
    const auto fadeId = lanetest::place (document, fadeOut, { 0, 40000 }, { 1 });
    timelinetest::flush (document);
    EXPECT_EQ (lane->tooltipFor (fadeId), apptooltip::encodeTitle ("Fade Out", "Direction: Out\nCurve: Linear"));

    // Written directly into the effect, without a message or a refresh: the tooltip is built from
    // the current values at each call.
    dynamic_cast<Fade&> (*document.find (fadeId)->effect).curve = 7; // beyond the choices: the number
    EXPECT_EQ (lane->tooltipFor (fadeId), apptooltip::encodeTitle ("Fade Out", "Direction: Out\nCurve: 7"));

    // The fade's transparency falls across the bar.
    const auto image = paint (*lane);
    const auto box = lane->itemBounds (fadeId);
    const auto hue = palette().laneHue ("Fade Out");
    const auto y = box.getY() + 3;
    // The bar is 40000 / 100 = 400 px wide, so 30 px in is 0.075 of the way and 0.925 of the full
    // 0.28 opacity is left. 30 px before the right end the two shares are exchanged.
    EXPECT_TRUE (pixelIs (image, box.getX() + 30, y, palette().background.overlaidWith (hue.withAlpha (0.28f * 0.925f)), 3));
    EXPECT_TRUE (pixelIs (image, box.getRight() - 30, y, palette().background.overlaidWith (hue.withAlpha (0.28f * 0.075f)), 3));
}

// Context menu -----------------------------------------------------------------------------------

TEST_F (EffectLaneTest, TheSnippetMenuActsOnTheSelectionOnlyWhenItHoldsTheEffect)
{
    lane->setSelection ({ gainId, reverbId });
    // An effect outside the selection is acted on alone and the selection is ignored, so the menu
    // never touches effects the user did not point at. Inside the selection, the whole selection
    // is taken.
    EXPECT_EQ (lane->snippetTargets (leftGainId), (std::vector<int> { leftGainId }));
    EXPECT_EQ (lane->snippetTargets (reverbId), (std::vector<int> { gainId, reverbId }));
    // The number of effects appears in the text from two upwards.
    EXPECT_EQ (EffectLaneView::snippetItemText (1), "Create Snippet");
    EXPECT_EQ (EffectLaneView::snippetItemText (2), "Create Snippet (2 effects)");
}
