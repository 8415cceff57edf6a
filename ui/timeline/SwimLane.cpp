/*
 * Turns the items a subclass collects into rows of boxes and draws them, keeping the lane's
 * selection and the time line's highlight in step. A document change leads to refresh, where
 * rebuild collects the items, packs them into rows, drops selected ids that no longer exist and
 * reports a new height or a new item. Painting then works from those rows and records the boxes
 * and widgets that the mouse handling tests against, so hits match what was last drawn. Zoom is
 * the exception to packing at once: old rows stay in use until a timer finds that the zoom has
 * rested.
 */
#include "ui/timeline/SwimLane.h"

#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>

// No rebuild happens here: collectItems is pure virtual, and the subclass does not exist yet while
// this constructor runs. The lane stays empty until the first refresh.
SwimLane::SwimLane (AudioDocument& d, TimelineView& v) : doc (d), view (v)
{
    doc.addChangeListener (this);
}

SwimLane::~SwimLane()
{
    // Unsubscribe first. The subclass part is already gone, so a refresh from here on would call
    // its missing collectItems.
    doc.removeChangeListener (this);
    gesture.reset();
    // A lane without a selection leaves the view's highlight as it stands.
    if (! selectedIds.empty())
        view.setHighlightRegion ({}, juce::Colours::transparentBlack, {});
}

void SwimLane::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

// Created at the first live edit and kept for the rest of the drag; commitGesture or the
// destructor lets it go.
GestureRecorder& SwimLane::liveGesture()
{
    if (gesture == nullptr)
        gesture = std::make_unique<GestureRecorder> (doc, "Edit item");
    return *gesture;
}

// Rebuild ------------------------------------------------------------------------------------

void SwimLane::refresh()
{
    rebuild();
    repaint();
}

void SwimLane::repackNow()
{
    // Without this, layOutItems would find the same keys and keep the old rows.
    packingValid = false;
    refresh();
}

void SwimLane::repaintPlayheadMove (juce::int64 from)
{
    for (const auto sample : { from, view.playheadSample })
    {
        // Off the lane's width the column is not drawn, and the cast below would overflow.
        const auto px = view.sampleToX (sample);
        // The column is one pixel wide at (int) px, with one pixel spare on each side: px 200.7
        // redraws 199 to 201.
        if (px > gutter() - 2.0f && px <= (float) getWidth() + 2.0f)
            repaint ((int) px - 1, 0, 3, getHeight());
    }
}

void SwimLane::ZoomSettle::timerCallback()
{
    // A JUCE timer repeats, so it is stopped here to fire once per rest.
    stopTimer();
    // A zoom that came back to the packed scale needs no new packing.
    if (lane.packedSamplesPerPixel != lane.view.samplesPerPixel)
        lane.repackNow();
}

void SwimLane::rebuild()
{
    groupCount = std::max (numGroups(), 1);
    items = collectItems();
    // The group indexes groupTop and groupRows without a further check, so a value out of range is
    // pulled to the nearest group.
    for (auto& item : items)
        item.group = std::clamp (item.group, 0, groupCount - 1);

    // The order matters: the height and the reveal need the new rows, and the reveal must still
    // see the ids of the previous build, which are replaced last.
    layOutItems();
    pruneSelection();
    updateContentHeight();
    revealNewItem();

    builtOnce = true;
    knownIds.clear();
    for (const auto& item : items)
        knownIds.push_back (item.id);
}

LanePacking::Mode SwimLane::packingMode() const
{
    if (! stacksByOverlap())
        return LanePacking::Mode::rowPerItem;
    return packsInListOrder() ? LanePacking::Mode::listOrder : LanePacking::Mode::firstFit;
}

// Packing costs up to the square of the items, so it is redone only when they change; a
// zoom keeps the rows while it runs and repacks once it has settled.
void SwimLane::layOutItems()
{
    std::vector<PackKey> keys;
    keys.reserve (items.size());
    for (const auto& item : items)
        keys.push_back ({ item.id, item.start, item.end, item.group });

    // Keys are compared in order, so a changed label keeps the packing, while a changed range,
    // group, sequence or group count discards it.
    const bool sameItems = packingValid && keys == packedKeys && (int) packed.groupRows.size() == groupCount;
    if (! sameItems)
    {
        std::vector<LanePacking::Span> spans;
        spans.reserve (items.size());
        for (const auto& item : items)
        {
            // The widened span is packed, so short items drawn at the minimum width still count at
            // their drawn size.
            const auto [x0, right] = spanOf (item);
            spans.push_back ({ item.group, x0, right });
        }
        packed = LanePacking::pack (spans, groupCount, packingMode());
        packedKeys = std::move (keys);
        packedSamplesPerPixel = view.samplesPerPixel;
        packingValid = true;
        ++packings;
        // These rows already fit the current zoom, so a pending repack is dropped.
        zoomSettle.stopTimer();
    }
    else if (packedSamplesPerPixel != view.samplesPerPixel)
    {
        // Each call restarts the countdown, so it runs out only after 150 ms without another zoom
        // step.
        zoomSettle.startTimer (zoomSettleMs);
    }

    // Rows come back in the order of the spans, and equal keys mean an equal order, so cached rows
    // fit the fresh items by index.
    for (size_t i = 0; i < items.size(); ++i)
        items[i].row = packed.rows[i];
    groupRows = packed.groupRows;
    groupTop.assign ((size_t) groupCount, 0);
    // With 2, 1 and 3 rows of 28 pixels, the groups start at 0, 56 and 84.
    for (int g = 1; g < groupCount; ++g)
        groupTop[(size_t) g] = groupTop[(size_t) g - 1] + groupRows[(size_t) g - 1] * rowHeight;
}

void SwimLane::pruneSelection()
{
    if (selectedIds.empty())
        return;

    std::vector<int> kept;
    for (auto id : selectedIds)
        if (findItem (id) != nullptr)
            kept.push_back (id);
    const bool dropped = kept.size() != selectedIds.size();
    if (dropped)
    {
        selectedIds = std::move (kept);
        // After a loss the first remaining id becomes primary, even if the old primary survived.
        primaryId = selectedIds.empty() ? -1 : selectedIds.front();
    }
    // Pushed even when nothing was dropped, as a selected item may have changed its range.
    pushHighlights();
    if (dropped && onSelectionChanged)
        onSelectionChanged();
}

void SwimLane::updateContentHeight()
{
    // Calling back() relies on groupCount being at least 1. Tops 0, 56, 84 with 3 rows in the last
    // group give 84 + 84 = 168.
    const auto height = std::max (groupTop.back() + groupRows.back() * rowHeight, rowHeight);
    if (height == contentHeight)
        return;
    contentHeight = height;
    if (onContentHeightChanged)
        onContentHeightChanged();
}

void SwimLane::revealNewItem()
{
    // On the first build each item would count as new, so nothing is revealed.
    if (! builtOnce || ! onRevealArea || items.empty())
        return;
    // Searched from the back: of several new items, only the last in the list is revealed.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (std::find (knownIds.begin(), knownIds.end(), it->id) == knownIds.end())
        {
            // The rectangle is empty when the item lies outside the visible width.
            onRevealArea (itemBounds (it->id));
            return;
        }
}

// Lookup and geometry --------------------------------------------------------------------------

const SwimLane::Item* SwimLane::findItem (int id) const
{
    const auto it = std::find_if (items.begin(), items.end(), [id] (const Item& item)
                                  { return item.id == id; });
    return it != items.end() ? &*it : nullptr;
}

std::pair<float, float> SwimLane::spanOf (const Item& item) const
{
    const auto x0 = view.sampleToX (item.start);
    const auto x1 = view.sampleToX (item.end);
    const auto minWidth = minSegmentWidth();
    // With a minimum of 3, an item from x 100 to 101 becomes 100 to 103; the start never moves.
    return { x0, x1 - x0 >= minWidth ? x1 : x0 + minWidth };
}

juce::Rectangle<int> SwimLane::itemBounds (int id) const
{
    const auto* item = findItem (id);
    if (item == nullptr)
        return {};
    const auto [x0, right] = spanOf (*item);
    const auto left = gutter();
    if (! (right > left && x0 < (float) getWidth()))
        return {};
    // Cut at the gutter but not at the right border: a span of 60 to 180 with a gutter of 100
    // gives x 100 and width 80.
    const auto x = std::max (x0, left);
    const auto y = groupTop[(size_t) item->group] + item->row * rowHeight + itemInset;
    return { (int) std::lround (x), y, (int) std::lround (right - x), itemHeight };
}

void SwimLane::addWidget (int itemId, int widget, juce::Rectangle<float> bounds)
{
    // Only the part right of the gutter shows, and only what shows takes presses.
    const auto shown = bounds.withLeft (std::max (bounds.getX(), gutter()));
    // withLeft keeps the right edge and stops at zero width, so a box wholly under the gutter is
    // dropped here.
    if (shown.getWidth() > 0.0f)
        widgets.push_back ({ itemId, widget, shown });
}

// Selection --------------------------------------------------------------------------------------

bool SwimLane::isSelected (int id) const
{
    return std::find (selectedIds.begin(), selectedIds.end(), id) != selectedIds.end();
}

void SwimLane::selectionChanged()
{
    pushHighlights();
    if (onSelectionChanged)
        onSelectionChanged();
    repaint();
}

void SwimLane::setSelected (int id)
{
    selectedIds.clear();
    // A negative id leaves the selection empty, which is how a caller clears it.
    if (id >= 0)
        selectedIds.push_back (id);
    primaryId = id;
    selectionChanged();
}

void SwimLane::setSelection (std::vector<int> ids)
{
    selectedIds = std::move (ids);
    primaryId = selectedIds.empty() ? -1 : selectedIds.front();
    selectionChanged();
}

void SwimLane::selectAt (int id)
{
    setSelected (id);
    if (onItemSelected)
        onItemSelected (id);
}

void SwimLane::pushHighlights()
{
    if (selectedIds.empty())
    {
        view.setHighlightRegion ({}, juce::Colours::transparentBlack, {});
        return;
    }
    if (selectedIds.size() == 1)
    {
        const auto id = selectedIds.front();
        // The view keeps this callback and may call it after the lane is gone, hence the
        // SafePointer and the empty text.
        view.setHighlightRegion (highlightRangeFor (id), highlightColourFor (id),
                                 [safe = juce::Component::SafePointer<SwimLane> (this), id]
                                 { return safe != nullptr ? safe->highlightTooltipFor (id) : juce::String(); });
        return;
    }
    std::vector<TimelineView::HighlightBand> bands;
    for (auto id : selectedIds)
        bands.push_back ({ highlightRangeFor (id), highlightColourFor (id) });
    view.setHighlightRegions (std::move (bands));
}

// Painting -----------------------------------------------------------------------------------

void SwimLane::paint (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    g.fillAll (palette.background);
    // Both lists are refilled by the paint steps, in drawing order; the hit tests read them
    // backwards to find the topmost box.
    hitRects.clear();
    widgets.clear();
    paintGroups (g);
    paintItems (g);
    paintOverlays (g);
}

void SwimLane::paintGroups (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto left = view.gutterWidth;
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    for (int group = 0; group < groupCount; ++group)
    {
        const auto y = groupTop[(size_t) group];
        const auto h = groupRows[(size_t) group] * rowHeight;
        g.setColour (palette.hairline);
        g.fillRect (0, y + h - 1, getWidth(), 1);
        g.setColour (palette.inset);
        // Drawn after the hairline, so the group separator shows only right of the gutter.
        g.fillRect (0, y, left, h);
        g.setColour (palette.textSecondary);
        g.drawText (groupLabel (group), 14, y, left - 18, h, juce::Justification::centredLeft, true);
    }
    g.setColour (palette.hairline);
    g.fillRect (left - 1, 0, 1, getHeight());
}

void SwimLane::paintItems (juce::Graphics& g)
{
    // Restores the clip at the end, so that the overlays are not cut to the item area.
    const juce::Graphics::ScopedSaveState state (g);
    const auto left = gutter();
    const auto width = (float) getWidth();
    g.reduceClipRegion (view.gutterWidth, 0, std::max (getWidth() - view.gutterWidth, 0), getHeight());
    for (const auto& item : items)
    {
        const auto [x0, right] = spanOf (item);
        if (! (right > left && x0 < width))
            continue;
        const auto y = (float) (groupTop[(size_t) item.group] + item.row * rowHeight + itemInset);
        const auto clippedX = std::max (x0, left);
        // Presses count only on the visible part, while paintItem gets the full box, so its
        // content slides under the gutter instead of being squeezed.
        hitRects.push_back ({ item.id, { clippedX, y, right - clippedX, (float) itemHeight } });
        paintItem (g, item, { x0, y, right - x0, (float) itemHeight }, isSelected (item.id));
    }
}

void SwimLane::paintOverlays (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto px = view.sampleToX (view.playheadSample);
    if (px > gutter() && px <= (float) getWidth())
    {
        g.setColour (palette.accent.withAlpha (0.4f));
        g.fillRect ((int) px, 0, 1, getHeight());
    }
    if (marqueeActive)
    {
        // The two corners may come in either order; the rectangle sorts them.
        const auto area = juce::Rectangle<float> (marqueeStart, marqueeEnd);
        g.setColour (palette.accent.withAlpha (0.15f));
        g.fillRect (area);
        g.setColour (palette.accent.withAlpha (0.7f));
        g.drawRect (area, 1.0f);
    }
}

juce::String SwimLane::getTooltip()
{
    // Over empty space hoverId is -1, so tooltipFor must accept an id that names no item.
    return tooltipFor (hoverId);
}
