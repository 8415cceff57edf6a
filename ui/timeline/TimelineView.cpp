/*
 * Shows an audio document along a horizontal time axis and turns mouse input into selection, zoom,
 * scroll and gutter changes. Two values, viewStart in samples and samplesPerPixel, define the
 * mapping between samples and x; zoom steps, the wheel and document changes clamp them before the
 * content and onViewChanged are told. Document change messages drive whatever depends on the
 * length or the sample rate, and their steps run in a fixed order. Clipping scans run on a pool
 * thread and return to the message thread, where a generation counter sorts out late results.
 */
#include "ui/timeline/TimelineView.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/ClippingScan.h"

#include <cmath>

namespace
{
// Looked up on each call rather than stored, so a new palette shows at the next paint.
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

// 1.5 seconds with one decimal gives "1.5s"; computeTicks picks the decimals to suit the tick
// step.
juce::String tickLabel (double seconds, int decimals)
{
    return juce::String::formatted ("%.*f", decimals, seconds) + "s";
}
} // namespace

// Scans the rendered audio as it was when the request was made. A newer request makes this
// one stale, so it stops between blocks as soon as it is outdated or the pool asks it to.
class TimelineView::ClipScanJob : public juce::ThreadPoolJob
{
public:
    // The job holds a share of the audio, which keeps that version alive for the scan even if the
    // document moves on to another.
    ClipScanJob (TimelineView& owner, int requestGeneration, SourceAudio::SharedVersion renderedAudio,
                 juce::int64 documentLength)
        : juce::ThreadPoolJob ("ClippingScan"), view (&owner), generations (owner.clipGeneration), generation (requestGeneration), audio (std::move (renderedAudio)), length (documentLength)
    {
    }

    JobStatus runJob() override
    {
        // The view's destructor waits for this job, so its generation counter outlives it.
        auto results = ClippingScan::scan (*audio, length, [this]
                                           { return shouldExit() || generations.load() != generation; });
        // Gives up the job's share before the results are posted, so a finished scan does not hold
        // the audio longer than needed.
        audio.reset();
        // The results travel to the message thread, where the view's state may be touched. The
        // view can be gone by then, so the safe pointer is tested there, and the request number
        // goes along for deliverClipResults to compare.
        if (results)
            juce::MessageManager::callAsync ([target = view, requestGeneration = generation, found = std::move (*results)]() mutable
                                             {
                                                 if (auto* owner = target.getComponent())
                                                     owner->deliverClipResults (requestGeneration, std::move (found)); });
        return jobHasFinished;
    }

private:
    juce::Component::SafePointer<TimelineView> view;
    const std::atomic<int>& generations;
    const int generation;
    SourceAudio::SharedVersion audio;
    const juce::int64 length;
};

TimelineView::TimelineView (AudioDocument& doc)
    : document (doc)
{
    // The present values become the baseline: a request counted before this view existed does not
    // open the clip strip, and the first change message is compared with the state seen here.
    seenClipStripRequest = document.clipStripRequests;
    hadAudio = document.getLength() > 0;
    knownSampleRate = document.sampleRate;
    knownLength = document.getLength();
    setWantsKeyboardFocus (false);
    laneScrollBar.setAutoHide (false);
    laneScrollBar.setColour (juce::ScrollBar::thumbColourId, palette().accent);
    addChildComponent (laneScrollBar);
    laneScrollBar.addListener (this);
    document.addChangeListener (this);
}

TimelineView::~TimelineView()
{
    if (fieldEditor != nullptr)
        fieldEditor->onFocusLost = nullptr; // an edit open at the end is dropped
    fieldEditor.reset();
    stopTimer();
    cancelBeatJob();
    beatPool.removeAllJobs (true, 2000);
    // Raising the generation makes a running scan see itself as outdated and stop, which shortens
    // the wait for the pool below.
    ++clipGeneration;
    clipPool.removeAllJobs (true, 2000);
    laneScrollBar.removeListener (this);
    document.removeChangeListener (this);
    if (content != nullptr)
        content->detach();
}

// The old content is detached before the pointer changes, and the new one gets both notifications
// at once so that it can build from the current document and geometry. Setting the same content
// again does nothing, so it cannot serve to force a refresh.
void TimelineView::setContent (TimelineContent* newContent)
{
    if (newContent == content)
        return;
    if (content != nullptr)
        content->detach();
    content = newContent;
    if (content != nullptr)
    {
        content->attach (*this);
        content->documentChanged (*this);
        content->viewChanged (*this);
    }
    // The new content may want another body height, so the scroll range and position are worked
    // out again.
    updateLaneScrollBar();
    repaint();
}

//==============================================================================
// Geometry

float TimelineView::sampleToX (juce::int64 sample) const
{
    // The subtraction is done in double and only the result is narrowed, as a float cannot hold
    // every sample number above 16777216. With a gutter of 100, a start of 1000 and 10 samples per
    // pixel, sample 3000 lies at x 300.
    return (float) gutterWidth + (float) (((double) sample - viewStart) / samplesPerPixel);
}

juce::int64 TimelineView::xToSample (float x) const
{
    // Rounds to the nearest sample and does not clamp. Left of the gutter the result can be
    // negative, and past the end it can exceed the length, so the selection code clamps what it
    // gets from here.
    return (juce::int64) std::llround ((double) (x - (float) gutterWidth) * samplesPerPixel + viewStart);
}

float TimelineView::contentWidth() const
{
    // At least 1 even when the gutter fills the view, so a span computed from it is not zero;
    // contentArea, in contrast, may be empty.
    return (float) juce::jmax (getWidth() - gutterWidth, 1);
}

int TimelineView::contentTop() const
{
    return tempoStripVisible ? rulerHeight + tempoStripHeight : rulerHeight;
}

juce::Rectangle<int> TimelineView::contentArea() const
{
    const int top = contentTop();
    return { gutterWidth, top, juce::jmax (getWidth() - gutterWidth, 0), juce::jmax (getHeight() - top, 0) };
}

juce::Rectangle<int> TimelineView::gutterArea() const
{
    return { 0, 0, gutterWidth, getHeight() };
}

double TimelineView::sampleRate() const
{
    return document.sampleRate;
}

//==============================================================================
// Zoom, scroll, selection and play position

void TimelineView::clampView()
{
    const auto length = (double) documentLength();
    // Zoom is settled first since the scroll limit depends on it. The coarsest zoom puts the whole
    // document in one pixel, the finest is 0.01 samples per pixel, and an empty document counts as
    // length 1.
    samplesPerPixel = juce::jmax (juce::jmin (juce::jmax (length, 1.0), samplesPerPixel), 0.01);
    // For 48000 samples at 30 per pixel over 1000 pixels, the last allowed start is 18000. When
    // the document is shorter than the view the limit is 0, which pins the start to the left edge.
    viewStart = juce::jmin (juce::jmax (length - samplesPerPixel * (double) contentWidth(), 0.0), viewStart);
    if (viewStart < 0.0)
        viewStart = 0.0;
}

// The content is told first, so it has already been notified when an outside listener reacts.
void TimelineView::notifyViewChanged()
{
    if (content != nullptr)
        content->viewChanged (*this);
    repaint();
    if (onViewChanged)
        onViewChanged();
}

// Does not go finer than 1 sample per pixel, so 500 samples in 1000 pixels fill half the width. An
// empty document, or a view no wider than its gutter, also gets 1; resized relies on that to fit
// the document once there is room.
void TimelineView::zoomToFit()
{
    const auto length = documentLength();
    viewStart = 0.0;
    samplesPerPixel = (length >= 1 && getWidth() > gutterWidth)
        ? juce::jmax ((double) length / (double) (getWidth() - gutterWidth), 1.0)
        : 1.0;
    notifyViewChanged();
}

void TimelineView::zoomIn()
{
    zoomBy (0.8);
}

// 1.25 is the inverse of 0.8, so one step out undoes the scale of one step in, unless a limit was
// hit.
void TimelineView::zoomOut()
{
    zoomBy (1.25);
}

// Keeps the sample in the middle of the content in place. At 100 samples per pixel, 1000 pixels
// and start 0, the centre is sample 50000; a factor of 0.8 gives 80 per pixel and a start of 50000
// - 500 * 80 = 10000. Near either end clampView may still shift it.
void TimelineView::zoomBy (double factor)
{
    if (isEmptyDocument())
        return;
    const double centreOffset = 0.5 * (double) contentWidth();
    const auto centreSample = (double) std::llround (centreOffset * samplesPerPixel + viewStart);
    // The zoom is limited before the start is computed from it; left to clampView, the start would
    // belong to a zoom that is not used.
    samplesPerPixel = juce::jlimit (0.01, juce::jmax ((double) documentLength(), 1.0), factor * samplesPerPixel);
    viewStart = centreSample - centreOffset * samplesPerPixel;
    clampView();
    notifyViewChanged();
}

// Does not call onSelectionChanged, unlike a selection made by dragging, so a listener that sets
// the selection back does not trigger itself again.
void TimelineView::setSelection (Selection newSelection)
{
    newSelection.clampTo (documentLength());
    if (newSelection.start == selection.start && newSelection.end == selection.end)
        return;
    selection = newSelection;
    repaint();
}

// A playhead that leaves the visible span turns the page instead of scrolling along. With 1000
// pixels at 100 samples each the span is 100000, so a jump to sample 250000 moves the start to
// 240000, a tenth of the width before the playhead.
void TimelineView::setPlayheadSample (juce::int64 sample)
{
    if (sample == playheadSample)
        return;
    playheadSample = sample;
    const double span = samplesPerPixel * (double) contentWidth();
    if (! isEmptyDocument() && span > 0.0 && ((double) sample < viewStart || (double) sample > viewStart + span))
    {
        viewStart = (double) sample - 0.1 * span;
        clampView();
        if (content != nullptr)
            content->viewChanged (*this);
        if (onViewChanged)
            onViewChanged();
    }
    repaint();
}

// The tooltip is taken before the early returns, so a new callback replaces the old one even when
// range and colour stay the same. An empty range removes the bands.
void TimelineView::setHighlightRegion (juce::Range<juce::int64> range, juce::Colour colour, std::function<juce::String()> tooltip)
{
    highlightTooltip = std::move (tooltip);
    if (range.isEmpty())
    {
        if (highlightBands.empty())
            return;
        highlightBands.clear();
    }
    else
    {
        if (highlightBands.size() == 1 && highlightBands.front().range == range && highlightBands.front().colour == colour)
            return;
        highlightBands = { { range, colour } };
    }
    repaint();
}

void TimelineView::setHighlightRegions (std::vector<HighlightBand> bands)
{
    // A callback left over from setHighlightRegion would describe a band that is no longer shown.
    highlightTooltip = nullptr;
    const auto same = [] (const HighlightBand& a, const HighlightBand& b)
    {
        return a.range == b.range && a.colour == b.colour;
    };
    if (std::equal (bands.begin(), bands.end(), highlightBands.begin(), highlightBands.end(), same))
        return;
    highlightBands = std::move (bands);
    repaint();
}

std::vector<TimelineView::Tick> TimelineView::computeTicks() const
{
    const double rate = sampleRate();
    if (! (rate > 0.0))
        return {};
    // The time covered by 80 pixels is the spacing aimed for: 0.4 s at 48000 Hz and 240 samples
    // per pixel.
    const double target = samplesPerPixel / rate * 80.0;
    if (! std::isnormal (target) || target <= 0.0)
        return {};

    // Rounds the spacing to 1, 2, 5 or 10 times a power of ten. For 0.4 s the base is 0.1 and the
    // ratio 4, which gives a step of 0.5 s, or 100 pixels. The thresholds keep ticks roughly 46 to
    // 114 pixels apart.
    const double base = std::pow (10.0, std::floor (std::log10 (target)));
    const double ratio = target / base;
    const double step = base * (ratio < 1.5 ? 1.0 : ratio < 3.5 ? 2.0
                                    : ratio < 7.5               ? 5.0
                                                                : 10.0);
    // Enough decimals to tell neighbouring ticks apart for steps down to 0.001 s; a step of 0.5 s
    // gets one.
    const int decimals = step >= 1.0 ? 0 : step >= 0.1 ? 1
        : step >= 0.01                                 ? 2
                                                       : 3;

    // Ticks are counted from a whole multiple of the step, so rounding never piles up; the
    // tolerance keeps the last tick when it falls exactly on the right edge.
    const double last = ((double) contentWidth() * samplesPerPixel + viewStart) / rate + step * 1.0e-9;
    std::vector<Tick> ticks;
    for (auto n = std::ceil ((viewStart / rate) / step);; n += 1.0)
    {
        const double t = n * step;
        if (t > last)
            break;
        // The tick's time is rounded to a whole sample first, so the line sits where sampleToX
        // puts that sample.
        const double x = (double) gutterWidth + ((double) std::llround (rate * t) - viewStart) / samplesPerPixel;
        if (x >= (double) gutterWidth - 1.0 && x <= (double) getWidth())
            ticks.push_back ({ (float) x, tickLabel (t, decimals) });
    }
    return ticks;
}

// Never less than the viewport, so the scroll range taken from the difference cannot be negative.
int TimelineView::bodyHeight (int viewportHeight) const
{
    return content != nullptr ? juce::jmax (viewportHeight, content->preferredContentHeight (viewportHeight)) : viewportHeight;
}

void TimelineView::updateLaneScrollBar()
{
    const int viewportHeight = juce::jmax (getHeight() - contentTop(), 0);
    const int body = bodyHeight (viewportHeight);
    // Limited before the visibility test, so a body that shrinks pulls the scroll position back
    // even if the bar is then hidden. With a body of 600 and a viewport of 400 it stays within 0
    // to 200.
    laneScroll = juce::jlimit (0, juce::jmax (body - viewportHeight, 0), laneScroll);

    const bool visible = ! isEmptyDocument() && body > viewportHeight;
    laneScrollBar.setVisible (visible);
    if (! visible)
        return;
    laneScrollBar.setBounds (getWidth() - 10, contentTop(), 10, viewportHeight);
    const juce::ScopedValueSetter<bool> updating (updatingScrollBar, true);
    laneScrollBar.setRangeLimits (0.0, (double) body, juce::sendNotificationAsync);
    laneScrollBar.setCurrentRange ((double) laneScroll, (double) viewportHeight, juce::sendNotificationAsync);
}

// The asynchronous notifications sent by updateLaneScrollBar can arrive after updatingScrollBar is
// back to false. They then carry the position already stored and end at the equality test.
void TimelineView::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (updatingScrollBar || bar != &laneScrollBar)
        return;
    const int scroll = juce::roundToInt (newRangeStart);
    if (scroll == laneScroll)
        return;
    laneScroll = scroll;
    repaint();
}

void TimelineView::resized()
{
    // Start 0 with 1 sample per pixel is the state zoomToFit leaves while the view has no width
    // yet, so the document is fitted now. Coarser zooms keep their scale and are merely clamped.
    if (! isEmptyDocument() && samplesPerPixel <= 1.0 && viewStart == 0.0)
        zoomToFit();
    clampView();
    updateLaneScrollBar();
    if (content != nullptr)
        content->viewChanged (*this);
    if (onViewChanged)
        onViewChanged();
}

//==============================================================================
// Following the document

void TimelineView::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Must come first: it converts selection, playhead and view to sample numbers of the new rate.
    // Clamping to the new length before that would cut positions still counted in the old one.
    followSampleRate();
    if (content != nullptr)
        content->documentChanged (*this);

    const auto length = documentLength();
    clampView();
    if (selection.end > length)
        selection.clampTo (length);

    // Fits the view when the document goes from empty to having audio; later edits keep the user's
    // zoom. hadAudio is updated only after this test, since followSampleRate and this line both
    // need its earlier value.
    if (length > 0 && ! hadAudio)
        zoomToFit();
    hadAudio = length > 0;

    // documentChanged went out before the view was clamped or fitted, so this call gives the
    // content the final geometry.
    if (content != nullptr)
        content->viewChanged (*this);

    reactToBeatGrid();
    reactToClipStripRequests();

    updateLaneScrollBar();
    if (onViewChanged)
        onViewChanged();
    repaint();
}

void TimelineView::followSampleRate()
{
    const RateChange change { knownSampleRate, document.sampleRate, knownLength, documentLength() };
    // Stored before the early return, so that a change with nothing to convert still becomes the
    // baseline for the next one.
    knownSampleRate = change.newRate;
    knownLength = change.newLength;
    // Frames of the old rate would point at other audio now. A view that had no audio has no
    // position to keep.
    if (! hadAudio || change.newLength < 1 || ! change.changesRate())
        return;

    selection = change.follow (selection);
    playheadSample = change.follow (playheadSample);
    // The same stretch of time stays in view.
    viewStart *= change.ratio();
    samplesPerPixel *= change.ratio();
    if (onSampleRateFollowed)
        onSampleRateFollowed (change);
}

//==============================================================================
// Clipping analysis

void TimelineView::reactToClipStripRequests()
{
    // The counter is compared for inequality, so several requests between two change messages act
    // as one. Without a new request, a visible strip is still scanned again, because the audio may
    // have changed.
    if (document.clipStripRequests != seenClipStripRequest)
    {
        seenClipStripRequest = document.clipStripRequests;
        if (! clipStripVisible)
        {
            setClipStripVisible (true); // starts the analysis itself
            return;
        }
        analyzeClipping();
    }
    else if (clipStripVisible)
    {
        analyzeClipping();
    }
}

void TimelineView::setClipStripVisible (bool shouldBeVisible)
{
    if (shouldBeVisible == clipStripVisible)
        return;
    clipStripVisible = shouldBeVisible;
    if (clipStripVisible)
    {
        analyzeClipping();
    }
    else
    {
        // A scan still under way must not bring back results of a hidden strip.
        ++clipGeneration;
        clipPool.removeAllJobs (false, 0);
        clipResults.clear();
    }
    updateLaneScrollBar();
    notifyViewChanged();
}

void TimelineView::analyzeClipping()
{
    // Older requests that have not started would only produce results that are dropped.
    const int generation = ++clipGeneration;
    // Drops waiting jobs only: with no interruption and no timeout, a running scan is left to
    // notice the new generation itself, and the message thread does not block.
    clipPool.removeAllJobs (false, 0);

    // A recording grows with every block; its audio is scanned once, when the take ends.
    if (isEmptyDocument() || document.isRecording())
    {
        // The generation has already been raised, so a scan still under way cannot fill the list
        // again.
        clipResults.clear();
        repaint();
        return;
    }
    auto audio = document.getRenderedShare();
    // Remembers which version the scan reads, so that deliverClipResults can pair it with the
    // results. This has to happen before the local share is moved into the job.
    clipScanFrom = audio;
    clipPool.addJob (new ClipScanJob (*this, generation, std::move (audio), documentLength()), true);
}

// The job compared generations while scanning, but a newer request may have come between posting
// and arrival, so the check is repeated here. A match also means that clipScanFrom still belongs
// to this scan, since a later analyzeClipping would have raised the counter before replacing it.
void TimelineView::deliverClipResults (int generation, std::vector<Analysis::ClippingAnalysis> results)
{
    if (generation != clipGeneration.load())
        return;
    clipResults = std::move (results);
    clipResultsFrom = clipScanFrom;
    repaint();
}

// Tells whether the results describe the audio the document holds now. The locked pointer must
// stay alive during the comparison: the address of a freed version could be reused by a newer one
// and match by chance.
bool TimelineView::clipResultsAreCurrent() const
{
    const auto from = clipResultsFrom.lock();
    return from != nullptr && document.isRenderCurrent() && from.get() == &document.getRendered();
}

//==============================================================================
// Mouse

void TimelineView::mouseDown (const juce::MouseEvent& e)
{
    // A press beside an open field commits the edit and does nothing else, so it does not disturb
    // the selection.
    if (fieldEditor != nullptr && fieldEditor->isVisible())
    {
        commitFieldEdit (true);
        return;
    }
    // Tested before the check for an empty document, so the menu can be opened there too.
    if (e.mods.isPopupMenu())
    {
        showContextMenu (e);
        return;
    }
    if (isEmptyDocument())
        return;

    const auto x = e.position.x;
    const auto y = e.position.y;
    const bool onGutterEdge = std::abs (x - (float) gutterWidth) <= (float) edgeGrabPixels;

    // The gutter edge is left out here, so the gutter can be resized from the strip row as well.
    if (tempoStripVisible && isInTempoStripRow (y) && ! onGutterEdge)
    {
        pressTempoStrip (e.position);
        return;
    }

    if (onGutterEdge)
    {
        draggingGutter = true;
        return;
    }

    // Asked after the gutter edge, so a content cannot block resizing, but before the selection
    // edges, so it can claim a press close to one.
    if (content != nullptr && x >= (float) gutterWidth && y >= (float) contentTop() && content->mouseDown (e, *this))
    {
        contentOwnsGesture = true;
        return;
    }

    beginSelectionGesture (e);
}

// Takes the nearer edge within edgeGrabPixels; at equal distance the start wins.
TimelineView::Edge TimelineView::selectionEdgeAt (float x) const
{
    if (selection.isEmpty() || x < (float) gutterWidth)
        return Edge::none;
    const auto toStart = std::abs (x - sampleToX (selection.start));
    const auto toEnd = std::abs (x - sampleToX (selection.end));
    const auto grab = (float) edgeGrabPixels;
    if (toStart > grab && toEnd > grab)
        return Edge::none;
    return toStart <= toEnd ? Edge::start : Edge::end;
}

void TimelineView::beginSelectionGesture (const juce::MouseEvent& e)
{
    const bool shift = e.mods.isShiftDown();
    if (! shift && e.position.y >= (float) contentTop())
    {
        const auto edge = selectionEdgeAt (e.position.x);
        if (edge != Edge::none)
        {
            // The opposite end becomes the anchor, so a drag moves the grabbed edge and may carry
            // it past the other one. The press alone leaves the selection as it is.
            dragAnchor = edge == Edge::start ? selection.end : selection.start;
            return;
        }
    }

    const auto s = xToSample (e.position.x);
    // Shift extends from the end farther from the press: with 100 to 200 selected, a press at 120
    // keeps 200 as the anchor and gives 120 to 200. Without shift the anchor is the press itself,
    // which starts with an empty range.
    if (! shift || selection.isEmpty())
        dragAnchor = s;
    else
        dragAnchor = std::abs (s - selection.start) > std::abs (s - selection.end) ? selection.start : selection.end;
    setSelectionFromDrag (s, dragAnchor);
}

// Sorts the two positions, so dragging to the left of the anchor works as well. The listener gets
// the clamped range at every step, even if it has not changed.
void TimelineView::setSelectionFromDrag (juce::int64 sample, juce::int64 anchor)
{
    Selection dragged { juce::jmin (sample, anchor), juce::jmax (sample, anchor) };
    dragged.clampTo (documentLength());
    selection = dragged;
    repaint();
    if (onSelectionChanged)
        onSelectionChanged (selection);
}

void TimelineView::mouseDrag (const juce::MouseEvent& e)
{
    if (isEmptyDocument())
        return;
    if (contentOwnsGesture && content != nullptr)
        content->mouseDrag (e, *this);
    else if (draggingGutter)
        dragGutter (e);
    else
        setSelectionFromDrag (xToSample (e.position.x), dragAnchor);
}

void TimelineView::dragGutter (const juce::MouseEvent& e)
{
    // The widest gutter depends on the view: 260 for widths of 340 and up, 90 for 170 and below.
    // Holding the width at 170 or more keeps the upper bound from falling under the lower one,
    // which jlimit does not allow.
    const int widest = juce::jlimit (170, 340, getWidth()) - 80;
    gutterWidth = juce::jlimit (90, widest, juce::roundToInt (e.position.x));
    clampView();
    notifyViewChanged();
}

void TimelineView::mouseUp (const juce::MouseEvent& e)
{
    // The flag is cleared even if the content was removed during the gesture; otherwise the next
    // drag would still count as the content's.
    if (contentOwnsGesture)
    {
        if (content != nullptr)
            content->mouseUp (e, *this);
        contentOwnsGesture = false;
    }
    else
    {
        draggingGutter = false;
    }
}

void TimelineView::mouseMove (const juce::MouseEvent& e)
{
    if (isEmptyDocument())
        return;
    const auto x = e.position.x;
    const auto y = e.position.y;
    const bool onGutterEdge = std::abs (x - (float) gutterWidth) <= (float) edgeGrabPixels;
    const bool inContent = y >= (float) contentTop() && x >= (float) gutterWidth;

    auto shown = juce::MouseCursor (juce::MouseCursor::NormalCursor);
    if (tempoStripVisible && isInTempoStripRow (y))
    {
        const auto hit = stripHitAt (e.position);
        if (onGutterEdge)
            shown = juce::MouseCursor::LeftRightResizeCursor;
        else if (hit != StripHit::none && hit != StripHit::badge)
            shown = juce::MouseCursor::PointingHandCursor;
    }
    else
    {
        if (content != nullptr && inContent && ! onGutterEdge)
            shown = content->getContentCursor (e, *this);
        // The resize cursor shows only where the content kept the normal one, matching mouseDown,
        // which offers the press to the content before the selection edges.
        if (shown == juce::MouseCursor::NormalCursor && (onGutterEdge || (inContent && selectionEdgeAt (x) != Edge::none)))
            shown = juce::MouseCursor::LeftRightResizeCursor;
    }
    setMouseCursor (shown);
}

void TimelineView::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TimelineView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (isEmptyDocument())
        return;
    const bool shift = e.mods.isShiftDown();

    // Over the gutter the wheel scrolls the lanes when they overflow. A deltaY of 0.25 moves them
    // by 20 pixels, and a positive value moves towards the top.
    if (laneScrollBar.isVisible() && ! shift && e.position.x < (float) gutterWidth && wheel.deltaY != 0.0f)
    {
        const int viewportHeight = juce::jmax (getHeight() - contentTop(), 0);
        const int scrollable = juce::jmax (bodyHeight (viewportHeight) - viewportHeight, 0);
        laneScroll = juce::jlimit (0, scrollable, laneScroll - juce::roundToInt (wheel.deltaY * 80.0f));
        updateLaneScrollBar();
        repaint();
        return;
    }

    // Some systems report a shifted wheel as horizontal movement, so deltaX is preferred and
    // deltaY fills in when it is zero.
    if (shift || std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        const float delta = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
        viewStart -= samplesPerPixel * (double) delta * 80.0;
    }
    else
    {
        // The sample under the pointer stays in place: it is read at the old zoom, and the start
        // is then solved for the new one.
        const auto anchor = (double) xToSample (e.position.x);
        const double factor = wheel.deltaY > 0.0f ? 0.8 : 1.25;
        samplesPerPixel = juce::jlimit (0.01, juce::jmax ((double) documentLength(), 1.0), factor * samplesPerPixel);
        viewStart = anchor - (double) (e.position.x - (float) gutterWidth) * samplesPerPixel;
    }
    clampView();
    notifyViewChanged();
}

juce::String TimelineView::getTooltip()
{
    const auto pointer = getMouseXYRelative().toFloat();
    if (auto strip = tempoStripTooltip (pointer); strip.isNotEmpty())
        return strip;
    if (highlightBands.size() != 1 || ! highlightTooltip)
        return {};
    // The band is tested in pixels at the present zoom and scroll, so the tooltip area follows
    // what is painted.
    const auto& band = highlightBands.front().range;
    if (pointer.y >= (float) contentTop() && pointer.x >= sampleToX (band.getStart()) && pointer.x <= sampleToX (band.getEnd()))
        return highlightTooltip();
    return {};
}

//==============================================================================
// Painting

void TimelineView::paint (juce::Graphics& g)
{
    const auto& p = palette();
    // The scroll bar keeps its own copy of the colour, so a changed accent has to be handed to it
    // again.
    if (laneScrollBar.findColour (juce::ScrollBar::thumbColourId) != p.accent)
        laneScrollBar.setColour (juce::ScrollBar::thumbColourId, p.accent);

    if (isEmptyDocument())
    {
        paintEmptyDocument (g);
        return;
    }

    // Worked out once for both the vertical lines and the ruler labels, so the two cannot
    // disagree.
    const auto ticks = computeTicks();
    const int top = contentTop();
    g.fillAll (p.inset);
    g.setColour (p.hairline);
    for (const auto& tick : ticks)
        g.fillRect (tick.x, (float) top, 1.0f, (float) (getHeight() - top));

    if (content != nullptr)
    {
        // A content clips to its own area; restoring the state keeps that clip from cutting off
        // what is painted next.
        juce::Graphics::ScopedSaveState state (g);
        content->paintContent (g, contentArea(), *this);
    }

    if (dropOnDocument)
    {
        const auto area = contentArea().toFloat();
        g.setColour (p.accent.withAlpha (0.15f));
        g.fillRect (area);
        g.setColour (p.accent.withAlpha (0.8f));
        g.drawRect (area, 1.5f);
    }

    paintSelection (g);
    paintBands (g);

    if (content != nullptr)
    {
        juce::Graphics::ScopedSaveState state (g);
        content->paintGutter (g, gutterArea(), *this);
    }

    g.setColour (p.hairline);
    g.fillRect ((float) gutterWidth - 1.0f, 0.0f, 1.0f, (float) getHeight());

    // gutterArea spans the full height, so the ruler and strip rows are painted after the gutter
    // to cover it there. The playhead comes last and crosses all of them.
    paintRuler (g, ticks);
    if (tempoStripVisible)
        paintTempoStrip (g, { 0, rulerHeight, getWidth(), tempoStripHeight });
    paintDropMarker (g);
    paintPlayhead (g);
}

void TimelineView::paintEmptyDocument (juce::Graphics& g)
{
    const auto& p = palette();
    g.fillAll (p.canvas);
    const auto bounds = getLocalBounds();
    g.setFont (juce::Font (13.0f, juce::Font::plain));
    if (dropOnDocument)
    {
        g.setColour (p.accent.withAlpha (0.15f));
        g.fillAll();
        g.setColour (p.accent.withAlpha (0.8f));
        g.drawRect (bounds.toFloat(), 1.5f);
        g.setColour (p.accent);
        g.drawText ("Drop to insert", bounds, juce::Justification::centred);
        return;
    }
    g.setColour (p.hairline);
    g.fillRect (0.0f, (float) (getHeight() / 2), (float) getWidth(), 1.0f);
    g.setColour (p.textDim);
    g.drawText (juce::String::fromUTF8 ("Empty document \xe2\x80\x94 paste, or drag a snippet here"), bounds,
                juce::Justification::centred);
}

void TimelineView::paintSelection (juce::Graphics& g)
{
    if (selection.isEmpty())
        return;
    const auto& p = palette();
    const auto top = (float) contentTop();
    const auto height = (float) getHeight() - top;
    // Both ends are held at the gutter, so a selection that begins left of the view does not fill
    // over it.
    const auto xs = juce::jmax (sampleToX (selection.start), (float) gutterWidth);
    const auto xe = juce::jmax (sampleToX (selection.end), (float) gutterWidth);

    g.setColour (dropOnSelection ? p.accent.withAlpha (0.28f) : p.text.withAlpha (p.isDark ? 0.12f : 0.16f));
    g.fillRect (xs, top, xe - xs, height);
    g.setColour (dropOnSelection ? p.accent : p.text.withAlpha (0.85f));
    g.fillRect (xs - 1.0f, top, 2.0f, height);
    g.fillRect (xe - 1.0f, top, 2.0f, height);
}

void TimelineView::paintBands (juce::Graphics& g)
{
    const auto top = (float) contentTop();
    const auto height = (float) getHeight() - top;
    for (const auto& band : highlightBands)
    {
        // setHighlightRegions stores bands as given, so empty ones are passed over here.
        if (band.range.getStart() >= band.range.getEnd())
            continue;
        // A fully transparent colour stands for the theme's accent.
        const auto colour = band.colour.isTransparent() ? palette().accent : band.colour;
        const auto x0 = juce::jmax (sampleToX (band.range.getStart()), (float) gutterWidth);
        const auto x1 = juce::jmax (sampleToX (band.range.getEnd()), (float) gutterWidth);
        const juce::Rectangle<float> area (x0, top, x1 - x0, height);
        g.setColour (colour.withAlpha (0.1f));
        g.fillRect (area);
        g.setColour (colour.withAlpha (0.55f));
        g.drawRect (area, 1.0f);
    }
}

void TimelineView::paintRuler (juce::Graphics& g, const std::vector<Tick>& ticks)
{
    const auto& p = palette();
    g.setColour (p.inset);
    g.fillRect (0, 0, getWidth(), rulerHeight);
    g.setColour (p.hairline);
    g.fillRect (0.0f, (float) rulerHeight - 1.0f, (float) getWidth(), 1.0f);
    g.fillRect ((float) gutterWidth - 1.0f, 0.0f, 1.0f, (float) contentTop());

    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::plain));
    for (const auto& tick : ticks)
    {
        g.setColour (p.hairline);
        g.fillRect (tick.x, 20.0f, 1.0f, 6.0f);
        g.setColour (p.textDim);
        g.drawText (tick.label, juce::Rectangle<float> (tick.x + 4.0f, 0.0f, 50.0f, (float) rulerHeight),
                    juce::Justification::centredLeft, false);
    }
}

void TimelineView::paintPlayhead (juce::Graphics& g)
{
    // The playhead may stand at the document length itself, just past the last sample; a negative
    // position hides it.
    if (playheadSample < 0 || playheadSample > documentLength())
        return;
    const auto x = sampleToX (playheadSample);
    if (x < (float) gutterWidth || x > (float) getWidth())
        return;
    // Centres the line on a pixel column: x 312.7 becomes 312.5, so a line one pixel wide fills
    // column 312 instead of blurring over two.
    const auto px = std::floor (x) + 0.5f;
    g.setColour (palette().accent);
    g.drawLine (px, 0.0f, px, (float) getHeight(), 1.0f);
    juce::Path head;
    head.addTriangle (px - 5.0f, 0.0f, px + 5.0f, 0.0f, px, 8.0f);
    g.fillPath (head);
}
