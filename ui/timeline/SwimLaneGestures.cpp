// The mouse handling of SwimLane: hit testing, selection and the drags, each drag one undo step.
#include "ui/timeline/SwimLane.h"

#include <algorithm>
#include <cmath>

namespace
{
// JUCE's command modifier is the Ctrl key on Windows and Linux.
bool togglesSelection (const juce::MouseEvent& e)
{
    return e.mods.isShiftDown() || e.mods.isCommandDown();
}
} // namespace

// Hit testing --------------------------------------------------------------------------------

std::pair<int, SwimLane::DragMode> SwimLane::edgeHitTest (juce::Point<float> p) const
{
    // Last painted is on top, so the search runs backwards.
    for (auto it = hitRects.rbegin(); it != hitRects.rend(); ++it)
    {
        const auto& box = it->second;
        if (! (box.getX() <= p.x && p.x < box.getRight() && box.getY() <= p.y && p.y < box.getBottom()))
            continue;
        // The boxes date from the last paint, and the item may have gone since.
        const auto* item = findItem (it->first);
        if (item == nullptr)
            return { -1, DragMode::none };
        // Distances use the full span, not the box cut at the gutter, so an item that begins under
        // the gutter cannot be grabbed by its cut side.
        const auto [x0, right] = spanOf (*item);
        const auto dl = std::abs (p.x - x0), dr = std::abs (p.x - right);
        // A tie goes to the left edge. On a span of 100 to 108, x 103 takes the left edge and x
        // 106 the right; an item this narrow has no middle to move it by.
        if (std::min (dl, dr) <= edgeGrab)
            return { it->first, dl <= dr ? DragMode::leftEdge : DragMode::rightEdge };
        return { it->first, DragMode::move };
    }
    return { -1, DragMode::none };
}

// Tops ascend, so the last one at or above y wins: with tops 0, 56 and 84, y 60 gives group 1.
// Above the lane the answer is group 0, below it the last group.
int SwimLane::groupAtY (float y) const
{
    int found = 0;
    for (int g = 0; g < (int) groupTop.size(); ++g)
        if ((float) groupTop[(size_t) g] <= y)
            found = g;
    return found;
}

int SwimLane::itemAtCell (int group, int row) const
{
    for (const auto& item : items)
        if (item.group == group && item.row == row)
            return item.id;
    return -1;
}

std::vector<int> SwimLane::itemsUnderMarquee() const
{
    const auto area = juce::Rectangle<float> (marqueeStart, marqueeEnd);
    // Starts from the selection at the press, not the current one, so an item is dropped again
    // when the marquee shrinks away from it.
    auto result = marqueeAdditive ? marqueeBase : std::vector<int>();
    // A marquee without width or height covers nothing, so only the base remains.
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return result;
    for (const auto& item : items)
    {
        const auto box = itemBounds (item.id).toFloat();
        // Items out of view have empty bounds and cannot be caught.
        if (box.isEmpty())
            continue;
        // The comparisons are strict, so boxes that merely touch the marquee stay out.
        const bool overlaps = box.getX() < area.getRight() && area.getX() < box.getRight() && box.getY() < area.getBottom() && area.getY() < box.getBottom();
        if (overlaps && std::find (result.begin(), result.end(), item.id) == result.end())
            result.push_back (item.id);
    }
    return result;
}

void SwimLane::finishMarquee()
{
    // The selection is set first because it decides primaryId, which is -1 when nothing was
    // caught.
    setSelection (itemsUnderMarquee());
    if (onItemSelected)
        onItemSelected (primaryId);
}

// Pointer feedback ---------------------------------------------------------------------------

void SwimLane::mouseMove (const juce::MouseEvent& e)
{
    const auto [id, mode] = edgeHitTest (e.position);
    hoverId = id;
    const bool onEdge = mode == DragMode::leftEdge || mode == DragMode::rightEdge;
    setMouseCursor (onEdge ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void SwimLane::mouseExit (const juce::MouseEvent&)
{
    hoverId = -1;
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

// Press --------------------------------------------------------------------------------------

void SwimLane::mouseDown (const juce::MouseEvent& e)
{
    // Paths below that return early leave dragId at -1, so the moves that follow them drag no
    // item.
    dragId = -1;
    dragMoved = false;
    groupDrag.clear();
    marqueeArmed = marqueeActive = false;

    const auto [id, mode] = edgeHitTest (e.position);
    // Tested before the widgets, so a menu click on a check box does not press it. The id is -1
    // over empty space.
    if (e.mods.isPopupMenu())
    {
        showItemContextMenu (id, e);
        return;
    }
    // Widgets lie inside items and are tried first; otherwise a press on one would start a drag.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    {
        const auto& box = it->bounds;
        if (box.getX() <= e.position.x && e.position.x < box.getRight() && box.getY() <= e.position.y && e.position.y < box.getBottom())
        {
            handleWidget (it->itemId, it->widget);
            return;
        }
    }
    if (id < 0)
    {
        // Only armed: it becomes a marquee once the pointer has moved far enough, and otherwise
        // the release counts as a click on empty space.
        marqueeArmed = true;
        marqueeAdditive = togglesSelection (e);
        marqueeStart = marqueeEnd = e.position;
        marqueeBase = selectedIds;
        return;
    }
    if (togglesSelection (e))
    {
        toggleInSelection (id);
        return;
    }
    pressOnItem (id, mode, e);
}

void SwimLane::toggleInSelection (int id)
{
    const auto found = std::find (selectedIds.begin(), selectedIds.end(), id);
    if (found == selectedIds.end())
        selectedIds.push_back (id);
    else
        selectedIds.erase (found);
    // The last remaining id becomes primary, so a newly added item takes over; setSelection picks
    // the first instead.
    primaryId = selectedIds.empty() ? -1 : selectedIds.back();
    selectionChanged();
    if (onItemSelected)
        onItemSelected (primaryId);
}

void SwimLane::pressOnItem (int id, DragMode mode, const juce::MouseEvent& e)
{
    // A press on one of several selected items keeps them together for a group drag; if no drag
    // follows, releaseItem narrows the selection to the pressed one.
    const bool multi = selectedIds.size() >= 2 && isSelected (id);
    if (! multi)
    {
        selectedIds = { id };
        primaryId = id;
        selectionChanged();
        if (onItemSelected)
            onItemSelected (id);
    }

    // Looked up after the callbacks, since they may cause a rebuild, which replaces the items and
    // would leave an earlier pointer dangling.
    const auto* item = findItem (id);
    if (item == nullptr)
        return;
    dragId = id;
    dragMode = mode;
    dragOrigin = dragCurrent = { item->start, item->end };
    dragOriginGroup = dragGroup = item->group;
    // Keeps the grabbed point under the pointer: an item at 1000 pressed at 1300 has offset 300,
    // so a pointer at 2300 puts its start at 2000.
    grabOffset = view.xToSample (e.position.x) - item->start;
    if (multi)
        buildGroupDrag (mode);
    // JUCE 7.0.5 decodes its X11 dragging hand from a GIF with a read before the buffer: the
    // four-way arrow, a cursor of the X server's own, stands in for it.
    if (mode == DragMode::move)
        setMouseCursor (juce::MouseCursor::UpDownLeftRightResizeCursor);
}

// Needs dragId to be set already, as edge drags compare the others with the pressed item.
void SwimLane::buildGroupDrag (DragMode mode)
{
    groupDrag.clear();
    const auto* pressed = findItem (dragId);
    if (pressed == nullptr)
        return;
    for (auto id : selectedIds)
    {
        const auto* item = findItem (id);
        if (item == nullptr)
            continue;
        // An edge drag takes along only the selected items that share that exact edge. If the
        // pressed item starts at 1000, one starting at 1001 stays put.
        if ((mode == DragMode::leftEdge && item->start != pressed->start) || (mode == DragMode::rightEdge && item->end != pressed->end))
            continue;
        groupDrag.push_back ({ id, item->start, item->end, item->start, item->end });
    }
}

// Drag ---------------------------------------------------------------------------------------

void SwimLane::mouseDrag (const juce::MouseEvent& e)
{
    if (marqueeArmed || marqueeActive)
    {
        dragMarquee (e);
        return;
    }
    if (dragId >= 0)
        dragItem (e);
}

void SwimLane::dragMarquee (const juce::MouseEvent& e)
{
    if (! marqueeActive)
    {
        // The threshold keeps a slightly shaky click from turning into a marquee.
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        marqueeActive = true;
        marqueeArmed = false;
    }
    const auto left = gutter(), right = (float) getWidth();
    // The upper limit is at least the gutter, because jlimit needs ordered bounds even when the
    // lane is narrower than its gutter.
    marqueeStart.x = juce::jlimit (left, std::max (left, right), marqueeStart.x);
    marqueeEnd = { juce::jlimit (left, std::max (left, right), e.position.x), juce::jlimit (0.0f, (float) getHeight(), e.position.y) };
    setSelection (itemsUnderMarquee());
}

void SwimLane::dragItem (const juce::MouseEvent& e)
{
    if (! dragMoved)
    {
        if (e.getDistanceFromDragStart() < dragThreshold)
            return;
        dragMoved = true;
        // The recorder must exist before the hooks and the first live edit, so that it covers the
        // whole drag.
        liveGesture();
        if (groupDrag.empty())
            beginItemDrag (dragId);
        else
            for (const auto& entry : groupDrag)
                beginItemDrag (entry.id);
    }

    const auto length = doc.getLength();
    const auto sample = std::clamp<juce::int64> (view.xToSample (e.position.x), 0, length);
    if (! groupDrag.empty())
    {
        applyGroupDrag (sample, length);
        // Rebuilt within the same mouse step, so the next step's row and cell tests see the
        // current places.
        rebuild();
        pushHighlights();
        repaint();
        return;
    }

    dragSingle (sample, length);
    if (dragMode == DragMode::move)
        dragVertically (e.position.y);
    rebuild();
    pushDraggedHighlight();
    repaint();
}

// Works from the range at the press, not the last applied one, so clamping at a border does not
// build up an offset.
void SwimLane::dragSingle (juce::int64 s, juce::int64 length)
{
    const auto [o1, o2] = dragOrigin;
    juce::int64 start = o1, end = o2;
    if (dragMode == DragMode::move)
    {
        const auto len = o2 - o1;
        // The length is kept at both ends. In a document of 10000, an item from 8000 to 9000
        // grabbed at offset 200 with the pointer at 9900 would start at 9700 and is held at 9000.
        // An item longer than the document starts at 0.
        start = std::clamp<juce::int64> (s - grabOffset, 0, std::max<juce::int64> (length - len, 0));
        end = start + len;
    }
    else if (dragMode == DragMode::leftEdge)
    {
        // An edge may cross the fixed one, and the range then turns over: for 1000 to 2000, the
        // left edge dragged to 2500 gives 2000 to 2500, so start never exceeds end.
        start = std::min (s, o2);
        end = std::max (s, o2);
    }
    else if (dragMode == DragMode::rightEdge)
    {
        start = std::min (s, o1);
        end = std::max (s, o1);
    }
    dragCurrent = { start, end };
    applyItemRange (dragId, start, end, false);
}

void SwimLane::dragVertically (float y)
{
    const auto g = groupAtY (y);
    if (g != dragGroup)
    {
        // dragGroup follows only if the subclass accepts the group; a refused one is asked for
        // again at the next move.
        if (reassignGroup (dragId, g, false))
            dragGroup = g;
        // Reordering waits for the next move, because the rows here still describe the item in its
        // old group.
        return;
    }
    if (g >= (int) groupTop.size())
        return;
    const auto rows = groupRows[(size_t) g];
    // With a group top of 56, y 90 is 34 pixels down, so row 1. Beyond the group's rows the
    // nearest one counts.
    const auto row = juce::jlimit (0, rows - 1, (int) std::floor ((y - (float) groupTop[(size_t) g]) / (float) rowHeight));
    const auto other = itemAtCell (g, row);
    // An empty cell or the item's own cell changes nothing.
    if (other >= 0 && other != dragId)
        reorderLive (dragId, other);
}

void SwimLane::applyGroupDrag (juce::int64 s, juce::int64 length)
{
    const auto pressed = std::find_if (groupDrag.begin(), groupDrag.end(), [this] (const GroupItem& entry)
                                       { return entry.id == dragId; });
    if (dragMode == DragMode::move)
    {
        // The outermost edges of the group before the drag limit how far it can move as a whole.
        juce::int64 lowest = length, highest = 0;
        for (const auto& entry : groupDrag)
        {
            lowest = std::min (lowest, entry.startBefore);
            highest = std::max (highest, entry.endBefore);
        }
        const auto pressedStart = pressed != groupDrag.end() ? pressed->startBefore : dragOrigin.first;
        // One shift for the whole group keeps the gaps between its items. With 1000 to 2000 and
        // 6000 to 8000 in a document of 10000, it stays between -1000 and 2000. The inner max
        // keeps the bounds ordered if an item ends past the document.
        const auto delta = std::clamp<juce::int64> (s - grabOffset - pressedStart, -lowest, std::max<juce::int64> (length - highest, -lowest));
        for (auto& entry : groupDrag)
        {
            entry.start = entry.startBefore + delta;
            entry.end = entry.endBefore + delta;
        }
    }
    else
    {
        for (auto& entry : groupDrag)
        {
            // The edge not held stays at its value from before the drag, and crossing it turns the
            // range over as in dragSingle.
            const auto fixed = dragMode == DragMode::leftEdge ? entry.endBefore : entry.startBefore;
            entry.start = std::min (s, fixed);
            entry.end = std::max (s, fixed);
        }
    }
    for (const auto& entry : groupDrag)
    {
        applyItemRange (entry.id, entry.start, entry.end, false);
        if (entry.id == dragId)
            dragCurrent = { entry.start, entry.end };
    }
}

void SwimLane::pushDraggedHighlight()
{
    const auto id = dragId;
    view.setHighlightRegion (highlightRangeFor (id), highlightColourFor (id),
                             [safe = juce::Component::SafePointer<SwimLane> (this), id]
                             { return safe != nullptr ? safe->highlightTooltipFor (id) : juce::String(); });
}

// Release ------------------------------------------------------------------------------------

void SwimLane::mouseUp (const juce::MouseEvent&)
{
    if (marqueeActive)
    {
        // Must run before marqueeBase is cleared, as an additive marquee still builds on it.
        finishMarquee();
        marqueeActive = marqueeArmed = false;
        marqueeBase.clear();
        repaint();
        return;
    }
    if (marqueeArmed)
    {
        marqueeArmed = false;
        // A click on empty space clears the selection, but with Shift or Ctrl held it leaves it
        // alone.
        if (! marqueeAdditive)
        {
            setSelected (-1);
            if (onItemSelected)
                onItemSelected (-1);
            itemClicked (-1);
        }
        marqueeBase.clear();
        return;
    }
    // releaseItem reads the drag state that resetGesture wipes, so it comes first.
    if (dragId >= 0)
        releaseItem();
    resetGesture();
}

void SwimLane::releaseItem()
{
    if (dragMoved)
    {
        commitGesture();
        return;
    }
    // A click without movement on one of several selected items selects that one alone and is not
    // reported through itemClicked.
    if (! groupDrag.empty())
    {
        selectAt (dragId);
        return;
    }
    itemClicked (dragId);
}

// Every change of the drag was made live without history; the recorder now records each one
// from its value before the drag, and the transaction makes them one step.
void SwimLane::commitGesture()
{
    // An undo or redo while the bar was held recorded the drag and ended it there: the release
    // then changes nothing, so the redo stays.
    if (gesture != nullptr && ! gesture->isActive())
    {
        gesture.reset();
        return;
    }
    const auto id = dragId;
    {
        // The inner block sets the transaction's extent: the committed edits and the recorder's
        // end fall inside it, and it closes before the recorder is destroyed.
        const HistoryStack::ScopedTransaction transaction (doc.history, "Edit item");
        if (! groupDrag.empty())
        {
            // These are the values last applied live, so the commit moves nothing further.
            for (const auto& entry : groupDrag)
                applyItemRange (entry.id, entry.start, entry.end, true);
        }
        else
        {
            applyItemRange (id, dragCurrent.first, dragCurrent.second, true);
            // A group left and entered again during the drag needs no record.
            if (dragGroup != dragOriginGroup)
                reassignGroup (id, dragGroup, true);
            // Called even if no row was swapped, so the subclass must cope with an unchanged
            // order.
            commitReorder (id);
        }
        if (gesture != nullptr)
            gesture->end();
    }
    gesture.reset();
}

// Leaves the recorder alone, since commitGesture has already dropped it. It also runs after
// presses that started no drag, where it only restores the idle state.
void SwimLane::resetGesture()
{
    dragMoved = false;
    dragId = -1;
    dragMode = DragMode::none;
    groupDrag.clear();
    setMouseCursor (juce::MouseCursor::NormalCursor);
}
