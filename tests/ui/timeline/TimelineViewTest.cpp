/*
 * Checks how the view maps samples to pixels and turns gestures into changes of selection, zoom
 * and scroll. The fixture builds a view on five seconds of stereo audio and hands it mouse events
 * through press, drag, release and wheel. Reported selections are collected, which tells a gesture
 * that reports from a call of setSelection that doesn't. Most numbers follow from x = 150 + (s -
 * viewStart) / samplesPerPixel, where 150 is the width of the gutter. Where a test reloads or
 * resamples a document, the change message is delivered before the view is checked.
 */
#include "ui/timeline/TimelineView.h"
#include "tests/ui/timeline/TimelineTestSupport.h"

using timelinetest::mouse;

namespace
{
constexpr juce::int64 fiveSeconds = 240000;

class TimelineViewTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        timelinetest::load (document, timelinetest::sine (2, fiveSeconds));
        view = std::make_unique<TimelineView> (document);
        // The audio is already loaded, so this also fits it to the width: 240000 / 850, about
        // 282.4 samples a pixel, until a test sets a mapping of its own.
        view->setSize (1000, 400); // content width 850
        view->onSelectionChanged = [this] (Selection s)
        {
            reported.push_back (s);
        };
    }

    // 100 samples per pixel from sample 0: x = 150 + s / 100.
    void useSimpleMapping()
    {
        view->samplesPerPixel = 100.0;
        view->viewStart = 0.0;
    }

    // The default y of 200 lies below the ruler and the tempo strip, which end at 48, so the press
    // lands on the content. It has to come before drag and release, which take their starting
    // point and height from pressedAt.
    void press (float x, float y = 200.0f, juce::ModifierKeys mods = {})
    {
        view->mouseDown (mouse (*view, { x, y }, mods));
        pressedAt = { x, y };
    }
    void drag (float x) { view->mouseDrag (mouse (*view, { x, pressedAt.y }, {}, pressedAt, true)); }
    void release (float x) { view->mouseUp (mouse (*view, { x, pressedAt.y }, {}, pressedAt, true)); }

    void wheel (float x, float deltaX, float deltaY, juce::ModifierKeys mods = {})
    {
        // The braces clear the remaining fields, so the wheel is neither reversed, smooth nor
        // inertial.
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        view->mouseWheelMove (mouse (*view, { x, 200.0f }, mods), details);
    }

    // Declared before the view so that it is destroyed after it.
    AudioDocument document;
    std::unique_ptr<TimelineView> view;
    std::vector<Selection> reported;
    juce::Point<float> pressedAt;
};

// Counts what the view asks of its content; takes presses when told to.
struct RecordingContent : TimelineContent
{
    void attach (TimelineView& v) override
    {
        // The base class is still called here and in detach, so the counting is added to its
        // behaviour and doesn't replace it.
        TimelineContent::attach (v);
        ++attaches;
    }
    void detach() override
    {
        TimelineContent::detach();
        ++detaches;
    }
    void paintContent (juce::Graphics&, juce::Rectangle<int>, const TimelineView&) override {}
    void documentChanged (const TimelineView&) override { ++documentChanges; }
    void viewChanged (const TimelineView&) override { ++viewChanges; }
    bool mouseDown (const juce::MouseEvent&, TimelineView&) override
    {
        ++presses;
        // The answer decides who gets the rest of the gesture: with true the drags and the release
        // go to the content, with false the view selects.
        return takesPresses;
    }
    void mouseDrag (const juce::MouseEvent&, TimelineView&) override { ++drags; }
    void mouseUp (const juce::MouseEvent&, TimelineView&) override { ++releases; }
    // A wantedHeight of 0 just fills the viewport; anything above the available height makes the
    // view scroll.
    int preferredContentHeight (int available) const override { return juce::jmax (available, wantedHeight); }

    int attaches = 0, detaches = 0, documentChanges = 0, viewChanges = 0, presses = 0, drags = 0, releases = 0;
    int wantedHeight = 0;
    bool takesPresses = false;
};
} // namespace

TEST_F (TimelineViewTest, MapsSamplesToPixelsAroundTheGutter)
{
    useSimpleMapping();
    view->viewStart = 1000.0;
    EXPECT_FLOAT_EQ (view->sampleToX (1000), 150.0f);
    EXPECT_FLOAT_EQ (view->sampleToX (1050), 150.5f);
    EXPECT_EQ (view->xToSample (150.5f), 1050);
    EXPECT_EQ (view->xToSample (150.005f), 1001);                              // 1000.5 rounds away from zero
    // (100 - 150) * 100 + 1000 = -4000: a point in the gutter gives a sample before the document,
    // and callers have to clamp it themselves.
    EXPECT_EQ (view->xToSample (100.0f), -4000);                               // no clamping
    EXPECT_EQ (view->contentArea(), juce::Rectangle<int> (150, 48, 850, 352)); // below the tempo strip
    EXPECT_EQ (view->gutterArea(), juce::Rectangle<int> (0, 0, 150, 400));
}

TEST_F (TimelineViewTest, ClampKeepsZoomAndPositionInsideTheDocument)
{
    struct Case
    {
        double spp, start, expectedSpp, expectedStart;
    };
    // The zoom stays between 0.01 samples a pixel and the whole document in one pixel. The start
    // stays between 0 and the document's length less the visible span, here 240000 - 85000 =
    // 155000. In the last case the span of 850000 is longer than the document, which leaves 0.
    const Case cases[] = {
        { 0.001, 0.0, 0.01, 0.0 },
        { 1.0e9, 5.0, (double) fiveSeconds, 0.0 },
        { 100.0, -50.0, 100.0, 0.0 },
        { 100.0, 1.0e9, 100.0, (double) fiveSeconds - 100.0 * 850.0 },
        { 1000.0, 10.0, 1000.0, 0.0 }, // the whole document fits: no room to scroll
    };
    for (const auto& c : cases)
    {
        view->samplesPerPixel = c.spp;
        view->viewStart = c.start;
        view->clampView();
        EXPECT_DOUBLE_EQ (view->samplesPerPixel, c.expectedSpp) << c.spp << ", " << c.start;
        EXPECT_DOUBLE_EQ (view->viewStart, c.expectedStart) << c.spp << ", " << c.start;
    }
}

TEST_F (TimelineViewTest, WheelZoomKeepsTheSampleUnderThePointer)
{
    for (const float x : { 150.0f, 420.0f, 999.0f })
        for (const float deltaY : { 1.0f, -1.0f })
        {
            view->samplesPerPixel = 100.0;
            // Far enough from both ends that no zoom step in this loop is clamped, which would
            // shift the sample under the pointer.
            view->viewStart = 50000.0;
            const auto before = view->xToSample (x);
            wheel (x, 0.0f, deltaY);
            // One wheel step divides or multiplies by 1.25: 100 / 1.25 = 80 and 100 * 1.25 = 125.
            EXPECT_DOUBLE_EQ (view->samplesPerPixel, deltaY > 0 ? 80.0 : 125.0);
            // One sample of tolerance, as xToSample rounds to whole samples.
            EXPECT_NEAR ((double) view->xToSample (x), (double) before, 1.0) << x << ", " << deltaY;
        }

    // More steps than needed: from 125 down to 0.01 takes 43 of them, and from there up to 240000
    // takes 77. The rest push against the limit and must leave it as it is.
    for (int i = 0; i < 200; ++i)
        wheel (500.0f, 0.0f, 1.0f);
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, 0.01);
    for (int i = 0; i < 200; ++i)
        wheel (500.0f, 0.0f, -1.0f);
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, (double) fiveSeconds);
    EXPECT_DOUBLE_EQ (view->viewStart, 0.0);
}

TEST_F (TimelineViewTest, WheelPansSidewaysOrWithShift)
{
    view->samplesPerPixel = 10.0;
    view->viewStart = 50000.0;
    // The larger delta decides, so the 0.2 doesn't zoom. A full unit pans by 80 px, at 10 samples
    // a pixel 800 samples, and a negative delta goes towards the end.
    wheel (500.0f, -1.0f, 0.2f); // mostly sideways
    EXPECT_DOUBLE_EQ (view->viewStart, 50800.0);
    wheel (500.0f, 0.0f, 1.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (view->viewStart, 50000.0);
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, 10.0);
}

TEST_F (TimelineViewTest, ZoomButtonsKeepTheCentre)
{
    view->samplesPerPixel = 100.0;
    view->viewStart = 50000.0;
    // The middle of the 850 px is 425 px in, at sample 92500. At 80 samples a pixel the view has
    // to start at 92500 - 34000 = 58500 to keep it there.
    const auto centre = 50000.0 + 425.0 * 100.0;
    view->zoomIn();
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, 80.0);
    EXPECT_DOUBLE_EQ (view->viewStart, centre - 425.0 * 80.0);
    view->zoomOut();
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, 100.0);
    EXPECT_DOUBLE_EQ (view->viewStart, 50000.0);
}

TEST_F (TimelineViewTest, RulerTicksFollowTheZoom)
{
    struct Case
    {
        double spp, start;
        juce::String first, second;
        float firstX, secondX;
    };
    // The step gets finer with the zoom and the label shows just the decimals it needs: 1 s is
    // 48000 / 600 = 80 px, 0.2 s is 9600 / 200 = 48 px and 0.01 s is 480 / 6 = 80 px. In the last
    // case the view starts at 1.04 s, so the first tick is 2 s, which is sample 96000 and 46000 /
    // 600 px into the content.
    const Case cases[] = {
        { 600.0, 0.0, "0s", "1s", 150.0f, 230.0f },
        { 200.0, 0.0, "0.0s", "0.2s", 150.0f, 198.0f },
        { 6.0, 0.0, "0.00s", "0.01s", 150.0f, 230.0f },
        { 600.0, 50000.0, "2s", "3s", 150.0f + 46000.0f / 600.0f, 150.0f + 94000.0f / 600.0f },
    };
    for (const auto& c : cases)
    {
        view->samplesPerPixel = c.spp;
        view->viewStart = c.start;
        const auto ticks = view->computeTicks();
        ASSERT_GE (ticks.size(), 2u) << c.spp;
        EXPECT_EQ (ticks[0].label, c.first);
        EXPECT_EQ (ticks[1].label, c.second);
        EXPECT_NEAR (ticks[0].x, c.firstX, 0.01f);
        EXPECT_NEAR (ticks[1].x, c.secondX, 0.01f);
        for (const auto& tick : ticks)
            EXPECT_LE (tick.x, 1000.0f);
    }

    view->samplesPerPixel = 600.0;
    // With no usable rate there are no seconds to mark, so the list has to come back empty.
    for (const double badRate : { 0.0, -48000.0 })
    {
        document.sampleRate = badRate;
        EXPECT_TRUE (view->computeTicks().empty()) << badRate;
    }
}

TEST_F (TimelineViewTest, ClickDragAndShiftClickSelect)
{
    useSimpleMapping();
    press (400.0f);
    ASSERT_EQ (reported.size(), 1u);
    EXPECT_EQ (reported[0].start, 25000); // a plain click reports an empty selection there
    EXPECT_EQ (reported[0].end, 25000);
    // The second drag stays on the same spot on purpose: it still has to report.
    drag (300.0f);
    drag (300.0f);
    release (300.0f);
    EXPECT_EQ (reported.size(), 3u); // every drag reports, changed or not
    EXPECT_EQ (view->selection.start, 15000);
    EXPECT_EQ (view->selection.end, 25000);

    // Shift-click moves the nearer edge; exactly between the edges the start moves.
    press (450.0f, 200.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (view->selection.start, 15000);
    EXPECT_EQ (view->selection.end, 30000);
    press (375.0f, 200.0f, juce::ModifierKeys::shiftModifier); // 22500: 7500 from each edge
    EXPECT_EQ (view->selection.start, 22500);
    EXPECT_EQ (view->selection.end, 30000);

    // Dragging left of the document clamps to its start.
    press (200.0f);
    // x 10 would be sample -14000. The press at x 200, sample 5000, stays the fixed edge.
    drag (10.0f);
    EXPECT_EQ (view->selection.start, 0);
    EXPECT_EQ (view->selection.end, 5000);
}

TEST_F (TimelineViewTest, PressNearAnEdgeGrabsIt)
{
    useSimpleMapping();
    view->setSelection ({ 20000, 40000 }); // x 350 to 550
    EXPECT_TRUE (reported.empty());        // setting it from outside reports nothing

    struct Case
    {
        float x;
        TimelineView::Edge edge;
    };
    // An edge can be grabbed from up to 4 px away on either side: 346 and 354 are 4 px from 350,
    // 355 is 5 px away, and 545.5 is 4.5 px from 550.
    const Case cases[] = { { 346.0f, TimelineView::Edge::start }, { 354.0f, TimelineView::Edge::start }, { 355.0f, TimelineView::Edge::none }, { 554.0f, TimelineView::Edge::end }, { 545.5f, TimelineView::Edge::none }, { 100.0f, TimelineView::Edge::none } };
    for (const auto& c : cases)
        EXPECT_EQ (view->selectionEdgeAt (c.x), c.edge) << c.x;

    press (553.0f);
    EXPECT_TRUE (reported.empty()); // a grab changes nothing until the drag
    // The edge jumps to the pointer: x 600 gives 45000, and the 3 px by which the press missed the
    // edge aren't kept.
    drag (600.0f);
    EXPECT_EQ (view->selection.start, 20000);
    EXPECT_EQ (view->selection.end, 45000);

    // Edges 6 px apart: a press 3 px from both takes the start.
    view->setSelection ({ 20000, 20600 });
    EXPECT_EQ (view->selectionEdgeAt (353.0f), TimelineView::Edge::start);
    EXPECT_EQ (view->selectionEdgeAt (354.0f), TimelineView::Edge::end);

    // Shift never grabs: it extends from the farther edge.
    view->setSelection ({ 20000, 40000 });
    // x 551 is within reach of the end, yet this is an extension: the end goes to 40100 at the
    // press, without waiting for a drag.
    press (551.0f, 200.0f, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (view->selection.start, 20000);
    EXPECT_EQ (view->selection.end, 40100);
}

TEST_F (TimelineViewTest, FirstAudioFitsTheDocumentOnce)
{
    AudioDocument empty;
    TimelineView fresh (empty);
    fresh.setSize (1000, 400);
    EXPECT_DOUBLE_EQ (fresh.samplesPerPixel, 1.0);
    int pressesReported = 0;
    fresh.onSelectionChanged = [&] (Selection)
    {
        ++pressesReported;
    };
    fresh.mouseDown (mouse (fresh, { 400.0f, 200.0f })); // an empty document ignores presses
    EXPECT_EQ (pressesReported, 0);

    // 85000 samples over 850 px give exactly 100 samples a pixel.
    timelinetest::load (empty, timelinetest::sine (1, 85000));
    EXPECT_DOUBLE_EQ (fresh.samplesPerPixel, 100.0);

    fresh.zoomBy (0.5);
    // An annotation sends a change message too, so this shows that only the first audio fits the
    // view and a later message leaves the user's zoom alone.
    empty.addAnnotation (0, 100, "later changes keep the zoom", "user");
    timelinetest::flush (empty);
    EXPECT_DOUBLE_EQ (fresh.samplesPerPixel, 50.0);
}

TEST_F (TimelineViewTest, ResizingRefitsOnlyAnUntouchedView)
{
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, (double) fiveSeconds / 850.0);

    TimelineView untouched (document);
    untouched.setSize (400, 300);
    EXPECT_DOUBLE_EQ (untouched.samplesPerPixel, (double) fiveSeconds / 250.0);
    EXPECT_DOUBLE_EQ (untouched.viewStart, 0.0);

    // Writing the fields is enough for the view to count as changed, so the resize below doesn't
    // fit the document again.
    view->samplesPerPixel = 100.0;
    view->viewStart = 230000.0;
    // 350 px now show 35000 samples, so the start can't go beyond 205000 and is pulled back from
    // 230000.
    view->setSize (500, 400); // only re-clamped
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, 100.0);
    EXPECT_DOUBLE_EQ (view->viewStart, (double) fiveSeconds - 100.0 * 350.0);
}

TEST_F (TimelineViewTest, PlayheadOutsideTheSpanMovesTheView)
{
    useSimpleMapping();
    int viewChanges = 0;
    view->onViewChanged = [&]
    {
        ++viewChanges;
    };
    view->setPlayheadSample (50000); // inside 0 .. 85000
    EXPECT_DOUBLE_EQ (view->viewStart, 0.0);
    view->setPlayheadSample (100000);
    // The view puts the playhead a tenth of its span in from the left: a tenth of 85000 is 8500.
    EXPECT_DOUBLE_EQ (view->viewStart, 100000.0 - 8500.0);
    EXPECT_EQ (viewChanges, 1);
    // A tenth in would start the view at 231499, beyond the last possible start of 155000.
    view->setPlayheadSample (239999); // following is clamped at the end
    EXPECT_DOUBLE_EQ (view->viewStart, (double) fiveSeconds - 85000.0);
}

TEST_F (TimelineViewTest, GutterDragStaysWithinItsLimits)
{
    // The pointer's x becomes the gutter's width, held between 90 and 260.
    const std::pair<float, int> cases[] = { { 50.0f, 90 }, { 200.0f, 200 }, { 900.0f, 260 } };
    for (const auto& [x, expected] : cases)
    {
        // Put back for each case, so that the press at 152 is again close enough to the gutter's
        // edge to grab it.
        view->gutterWidth = 150;
        press (152.0f);
        drag (x);
        release (x);
        EXPECT_EQ (view->gutterWidth, expected) << x;
        EXPECT_FALSE (view->draggingGutter);
    }
    EXPECT_TRUE (reported.empty());
}

TEST_F (TimelineViewTest, ContentGetsOnlyTheGesturesItTakes)
{
    RecordingContent content;
    view->setContent (&content);
    EXPECT_EQ (content.attaches, 1);
    EXPECT_EQ (content.documentChanges, 1);
    EXPECT_EQ (content.viewChanges, 1);
    EXPECT_EQ (content.view, view.get());
    view->setContent (&content); // already shown: nothing
    EXPECT_EQ (content.attaches, 1);
    EXPECT_EQ (content.detaches, 0);

    // The content is asked once and declines, so the view makes the selection itself: one report
    // for the press, one for the drag and none for the release.
    press (400.0f);
    drag (450.0f);
    release (450.0f);
    EXPECT_EQ (content.presses, 1);
    EXPECT_EQ (content.drags + content.releases, 0);
    EXPECT_EQ (reported.size(), 2u);

    content.takesPresses = true;
    press (400.0f);
    drag (450.0f);
    release (450.0f);
    EXPECT_EQ (content.drags, 1);
    EXPECT_EQ (content.releases, 1);
    // Still two: while the content owns the gesture the view selects nothing.
    EXPECT_EQ (reported.size(), 2u);
    EXPECT_FALSE (view->contentOwnsGesture);

    // y 10 is above the content, which begins at 48, so the content isn't even asked.
    press (400.0f, 10.0f); // the ruler selects instead
    EXPECT_EQ (content.presses, 2);
    EXPECT_EQ (reported.size(), 3u);

    // The content is a local, so it has to be detached before it goes out of scope, ahead of the
    // view.
    view->setContent (nullptr);
    EXPECT_EQ (content.detaches, 1);
    EXPECT_EQ (content.view, nullptr);
}

TEST_F (TimelineViewTest, TallContentScrollsFromTheGutter)
{
    RecordingContent content;
    content.wantedHeight = 640; // the viewport is 352 px
    view->setContent (&content);
    const auto spp = view->samplesPerPixel;
    EXPECT_TRUE (view->laneScrollBar.isVisible());
    EXPECT_EQ (view->laneScrollBar.getBounds(), juce::Rectangle<int> (990, 48, 10, 352));

    wheel (50.0f, 0.0f, -1.0f);
    // One wheel step scrolls by 80 px. Six steps would make 480, but the scroll ends where the
    // bottom of the content meets the viewport, at 288.
    EXPECT_EQ (view->laneScroll, 80);
    for (int i = 0; i < 5; ++i)
        wheel (50.0f, 0.0f, -1.0f);
    EXPECT_EQ (view->laneScroll, 640 - 352);
    EXPECT_DOUBLE_EQ (view->samplesPerPixel, spp); // over the gutter the wheel scrolls, never zooms

    content.wantedHeight = 0;
    // The content doesn't tell the view that its wanted height has changed, so the test has the
    // bar worked out again. With nothing left to scroll, the offset must return to 0 or the
    // content would stay shifted.
    view->updateLaneScrollBar();
    EXPECT_FALSE (view->laneScrollBar.isVisible());
    EXPECT_EQ (view->laneScroll, 0);
    view->setContent (nullptr);
}

TEST_F (TimelineViewTest, SelectionFollowsAShorterDocument)
{
    view->setSelection ({ 100000, 200000 });
    // The start still lies inside the new length and stays; only the end is pulled in to 150000.
    // The change comes from the document and not from a gesture, so it isn't reported.
    timelinetest::load (document, timelinetest::sine (2, 150000));
    EXPECT_EQ (view->selection.start, 100000);
    EXPECT_EQ (view->selection.end, 150000);
    EXPECT_TRUE (reported.empty());
}

// A minute and 7 frames at 48 kHz: at 44.1 kHz the resampled length (rounded up) is one frame
// past the nearest frame of the old end, so a whole-file selection shows whether it stays whole.
TEST_F (TimelineViewTest, SelectionPlayheadAndViewKeepTheirTimeAcrossARateChangeItsUndoAndRedo)
{
    // 2880007 * 0.91875 is about 2646006.43, which rounds to 2646006 but up to 2646007. An end
    // that was merely scaled and rounded would miss the last frame.
    constexpr juce::int64 length48k = 60 * 48000 + 7;
    constexpr juce::int64 length44k = 2646007; // ceil (length48k * 44100 / 48000)
    struct Case
    {
        const char* name;
        double startSeconds, endSeconds; // a negative end: the end of the file
        double playheadSeconds;
    };
    const Case cases[] = {
        { "ten to twenty seconds", 10.0, 20.0, 30.0 },
        { "whole file", 0.0, -1.0, 0.0 },
        { "to the end, playhead at the end", 50.0, -1.0, -1.0 },
        { "empty selection", 15.0, 15.0, 45.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AudioDocument minute;
        timelinetest::load (minute, timelinetest::sine (1, length48k));
        TimelineView timeline (minute);
        timeline.setSize (1000, 400);
        std::vector<double> followedRatios;
        timeline.onSampleRateFollowed = [&] (const RateChange& change)
        {
            followedRatios.push_back (change.ratio());
        };

        // Reads the rate and length at the time of the call, so the same seconds give the expected
        // frame before and after each change: 10 s is 480000 at 48 kHz and 441000 at 44.1 kHz.
        const auto frameAt = [&] (double seconds)
        {
            return seconds < 0.0 ? minute.getLength() : (juce::int64) std::llround (seconds * minute.sampleRate);
        };
        const auto expectSameTime = [&] (juce::int64 expectedLength)
        {
            // ASSERT leaves only this lambda, not the test, so the next step still runs after a
            // wrong length.
            ASSERT_EQ (minute.getLength(), expectedLength);
            EXPECT_EQ (timeline.selection.start, frameAt (c.startSeconds));
            EXPECT_EQ (timeline.selection.end, frameAt (c.endSeconds));
            EXPECT_EQ (timeline.playheadSample, frameAt (c.playheadSeconds));
            // The start and the zoom are compared as time: 240000 and 480 at 48 kHz must become
            // 220500 and 441 at 44.1 kHz.
            EXPECT_NEAR (timeline.viewStart / minute.sampleRate, 5.0, 1e-9);
            EXPECT_NEAR (timeline.samplesPerPixel / minute.sampleRate, 0.01, 1e-12);
        };

        timeline.setSelection ({ frameAt (c.startSeconds), frameAt (c.endSeconds) });
        // Written to the field, since setPlayheadSample would also scroll the view to a playhead
        // outside it.
        timeline.playheadSample = frameAt (c.playheadSeconds);
        timeline.samplesPerPixel = 480.0; // 10 ms a pixel from 5 s on
        timeline.viewStart = 240000.0;

        minute.resampleTo (44100.0);
        timelinetest::flush (minute);
        expectSameTime (length44k);
        minute.undo();
        timelinetest::flush (minute);
        expectSameTime (length48k);
        minute.redo();
        timelinetest::flush (minute);
        expectSameTime (length44k);
        // One report each for the resampling, the undo and the redo.
        EXPECT_EQ (followedRatios.size(), 3u);
    }
}
