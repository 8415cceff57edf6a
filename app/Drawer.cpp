/*
 * Lays out and paints a foldable header over a scrolled lane, and turns clicks and drags into a
 * fold state or a wanted height. The drawer never sets its own height: it changes its state and
 * calls onLayoutChanged, and whoever lays it out reads desiredHeight and sets the bounds, after
 * which resized fits the viewport and lane. Changes in the lane's content height take the same
 * road.
 */
#include "app/Drawer.h"

#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

Drawer::Drawer()
{
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    addAndMakeVisible (viewport);
}

// Cannot run in Drawer's own constructor, since content() is pure virtual until the subclass is
// built.
void Drawer::attachContent()
{
    applyScrollBarColours();
    auto* lane = content();
    // With false the viewport does not delete the lane.
    viewport.setViewedComponent (lane, false);
    lane->onContentHeightChanged = [this]
    {
        laneHeightChanged();
    };
    lane->onRevealArea = [this] (juce::Rectangle<int> area)
    {
        reveal (area);
    };
}

void Drawer::applyScrollBarColours()
{
    const auto& palette = ThemeManager::getInstance().palette;
    lastDark = palette.isDark ? 1 : 0;
    auto& bar = viewport.getVerticalScrollBar();
    bar.setColour (juce::ScrollBar::thumbColourId, palette.textSecondary);
    bar.setColour (juce::ScrollBar::trackColourId, palette.text.withAlpha (0.06f));
}

int Drawer::desiredHeight() const
{
    if (hidden)
        return 0;
    if (! expanded)
        return headerHeight;
    // Once dragged, the height no longer follows the content; folding keeps it, so unfolding
    // returns to it.
    if (userHeight >= 0)
        return userHeight;
    // Above the time line the grip has a strip of its own, below it the grip lies over the header.
    // A lane of 100 thus asks for 142 above and 136 below.
    return content()->contentHeight + headerHeight + (placement == 1 ? gripHeight : 0);
}

int Drawer::minimumHeight() const
{
    if (hidden)
        return 0;
    if (! expanded)
        return headerHeight;
    return placement == 1 ? minimumAbove : minimumBelow;
}

void Drawer::setExpanded (bool shouldBeExpanded)
{
    expanded = shouldBeExpanded;
    viewport.setVisible (expanded);
    if (onLayoutChanged)
        onLayoutChanged();
    repaint();
}

void Drawer::setHidden (bool shouldBeHidden)
{
    // expanded is left alone, so a drawer shown again is folded or open as before.
    hidden = shouldBeHidden;
    setVisible (! hidden);
    if (onLayoutChanged)
        onLayoutChanged();
}

bool Drawer::inGrip (juce::Point<int> p) const
{
    if (! expanded)
        return false;
    const int h = getHeight();
    // Half-open ranges: at height 200 the bottom grip covers y 194 to 199, the top one 0 to 5.
    return placement == 0 ? (p.y >= 0 && p.y < gripHeight) : (p.y >= h - gripHeight && p.y < h);
}

void Drawer::paint (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    // The drawers hear no theme changes: the main component repaints everything instead.
    if ((palette.isDark ? 1 : 0) != lastDark)
        applyScrollBarColours();

    const int w = getWidth();
    g.fillAll (palette.background);
    g.setColour (palette.hairline);
    g.fillRect (0, headerHeight - 1, w, 1);

    paintHeaderContent (g, { 0, 0, w, juce::jmin (getHeight(), headerHeight) });

    const auto cx = (float) w - 16.0f;
    juce::Path chevron;
    // y grows downwards, so the chevron points up while expanded and down while folded.
    const float tip = expanded ? 16.25f : 19.75f;
    const float ends = expanded ? 19.75f : 16.25f;
    chevron.startNewSubPath (cx - 5.0f, ends);
    chevron.lineTo (cx, tip);
    chevron.lineTo (cx + 5.0f, ends);
    g.setColour (palette.textSecondary);
    g.strokePath (chevron, juce::PathStrokeType (1.6f));

    if (expanded)
    {
        // Centres the 3 px handle in the 6 px grip, 1.5 px from either side.
        const float y = placement == 0 ? 1.5f : (float) getHeight() - 4.5f;
        g.setColour (palette.textDim.withAlpha (0.55f));
        g.fillRoundedRectangle ((float) w / 2.0f - 13.0f, y, 26.0f, 3.0f, 1.5f);
    }
}

void Drawer::resized()
{
    // The limits keep sizes from going negative in a drawer shorter than its header. At 200 px
    // above the time line: header 36, grip 6, viewport 158.
    const int h = juce::jmin (getHeight(), headerHeight);
    const int rest = getHeight() - h;
    const int grip = placement == 1 ? juce::jmin (rest, gripHeight) : 0;
    viewport.setBounds (0, h, getWidth(), rest - grip);
    viewport.setVisible (expanded);
    sizeLane();
}

void Drawer::sizeLane()
{
    if (viewport.getWidth() <= 0 || viewport.getHeight() <= 0)
        return;
    auto* lane = content();
    const int laneHeight = juce::jmax (lane->contentHeight, 1);
    // A lane taller than the viewport leaves room for the scroll bar on its right; its left
    // edge, and so its alignment with the time line, stays.
    const int bar = laneHeight > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    lane->setSize (juce::jmax (viewport.getWidth() - bar, 1), laneHeight);
}

void Drawer::laneHeightChanged()
{
    // The lane is fitted even if the layout then leaves the drawer's height as it is, as after a
    // resize drag, when resized would not run.
    sizeLane();
    if (onLayoutChanged)
        onLayoutChanged();
}

void Drawer::reveal (juce::Rectangle<int> area)
{
    // Scrolls no further than needed. With 100 to 200 in view, an area from 180 to 230 moves the
    // top to 130, one starting at 50 moves it to 50, and one already in view moves nothing.
    const auto visible = viewport.getViewArea();
    if (! expanded || visible.getHeight() <= 0)
        return;
    // An item outside the visible time range comes as an empty rectangle: the top.
    const int top = area.isEmpty() ? 0 : area.getY();
    const int bottom = area.isEmpty() ? 0 : area.getBottom();
    int newTop = visible.getY();
    if (top < visible.getY())
        newTop = top;
    else if (bottom > visible.getBottom())
        newTop = bottom - visible.getHeight();
    else
        return;
    viewport.setViewPosition (visible.getX(), juce::jmax (newTop, 0));
}

void Drawer::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (inGrip (p))
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (p.y < headerHeight ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void Drawer::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    // The grip is tested before the header because below the time line it covers the header's top
    // 6 px; a press there must resize, not fold.
    if (inGrip (p))
    {
        resizing = true;
        resizeStartHeight = getHeight();
        // Screen coordinates, because the drawer's own top edge may move under the mouse during
        // the drag.
        resizeStartY = e.getScreenY();
        return;
    }
    if (p.y > headerHeight - 1)
        return;
    // The subclass's controls come first; only a click they leave alone folds the drawer.
    if (handleHeaderClick (e.position))
        return;
    setExpanded (! expanded);
}

void Drawer::mouseDrag (const juce::MouseEvent& e)
{
    if (! resizing)
        return;
    const int dy = e.getScreenY() - resizeStartY;
    // The grip faces away from the time line: down grows a drawer above it, up one below it.
    const int h = placement == 1 ? resizeStartHeight + dy : resizeStartHeight - dy;
    const int minimum = placement == 1 ? minimumAbove : minimumBelow;
    // A parent 800 high allows 720. The maximum never drops below the minimum, which jlimit needs
    // for a valid range.
    const int maximum = getParentComponent() != nullptr ? juce::jmax (getParentHeight() - parentReserve, minimum)
                                                        : minimum + 4000;
    userHeight = juce::jlimit (minimum, maximum, h);
    if (onLayoutChanged)
        onLayoutChanged();
}

void Drawer::mouseUp (const juce::MouseEvent&)
{
    resizing = false;
}

void Drawer::confirmDelete (const juce::String& title, const juce::String& countText, std::function<void()> onDelete)
{
    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::QuestionIcon;
    box.title = title;
    box.message = "Delete " + countText + "? You can undo this.";
    box.buttons = { "Delete", "Cancel" };
    box.associatedComponent = this;
    MessageBoxes::show (box, [drawer = juce::WeakReference<Drawer> (this), onDelete = std::move (onDelete)] (int button)
                        {
                            // Button 0 is "Delete", the first in box.buttons. The answer may come
                            // after the drawer has gone, hence the weak reference.
                            if (button == 0 && drawer != nullptr)
                                onDelete(); });
}
