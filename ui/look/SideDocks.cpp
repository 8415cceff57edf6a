/*
 * Keeps two side panels, their drag handles and their widths in step with the layout settings.
 * restore() reads the settings and only then connects the panel and handle callbacks, which write
 * later changes back. Pane moves, collapsing and width changes end in layoutChanged(), upon which
 * the owner is expected to call layout() with its work area. layout() cuts the strips off that
 * area and returns the rest. Panes must be registered before restore(), because it places only the
 * names it knows.
 */
#include "ui/look/SideDocks.h"
#include "services/AppSettings.h"

SideDocks::SideDocks (AppSettings& appSettings)
    : settings (appSettings)
{
}

int SideDocks::clampSavedWidth (int width)
{
    return juce::jlimit (minimumWidth, maximumSavedWidth, width);
}

// Keeps only a pointer, so the component must outlive its use here. If a name is registered twice,
// lookups find the first.
void SideDocks::registerPane (const juce::String& name, juce::Component& content)
{
    knownPanes.push_back ({ name, &content });
}

juce::Component* SideDocks::paneComponent (const juce::String& name) const
{
    for (const auto& pane : knownPanes)
        if (pane.name == name)
            return pane.content;
    return nullptr;
}

void SideDocks::restore()
{
    for (const auto& pane : knownPanes)
    {
        const auto saved = settings.getLayoutString ("paneSide." + pane.name, "right");
        // Each assignment makes its pane current, so the saved current pane can be chosen only
        // after this loop. Passing false keeps the side from being written back.
        assignPane (pane.name, saved == "left" ? Side::left : Side::right, false);
    }

    leftWidth = clampSavedWidth (settings.getLayoutInt ("dockWidth.left", defaultLeftWidth));
    rightWidth = clampSavedWidth (settings.getLayoutInt ("dockWidth.right", defaultRightWidth));
    const auto leftCollapsed = settings.getLayoutInt ("dockCollapsed.left", 0) != 0;
    const auto rightCollapsed = settings.getLayoutInt ("dockCollapsed.right", 0) != 0;

    for (auto side : { Side::left, Side::right })
    {
        const auto saved = settings.getLayoutString ("dockPane." + sideName (side), side == Side::right ? "Agent" : "");
        const auto index = dock (side).indexOf (saved);
        // A saved name that is not in this dock is ignored, which leaves the pane placed last as
        // the current one.
        if (saved.isNotEmpty() && index >= 0)
            dock (side).setActiveIndex (index);
    }

    // Last, so a dock saved as collapsed shows its saved pane when it is expanded.
    leftDock.setCollapsed (leftCollapsed);
    rightDock.setCollapsed (rightCollapsed);

    // Connected only now, because the calls above would otherwise fire these callbacks and
    // overwrite the settings being read.
    installCallbacks (Side::left);
    installCallbacks (Side::right);
    layoutChanged();
}

// The lambdas capture `this`; the panels and handles are members, so they do not outlive it.
void SideDocks::installCallbacks (Side side)
{
    auto& panel = dock (side);
    panel.onMovePane = [this, side] (const juce::String& name)
    {
        assignPane (name, otherSide (side), true);
    };
    panel.onCollapsedChanged = [this, side] (bool collapsed)
    {
        settings.setLayoutInt ("dockCollapsed." + sideName (side), collapsed ? 1 : 0);
        layoutChanged();
    };
    panel.onActivePaneChanged = [this, side] (const juce::String& name)
    {
        settings.setLayoutString ("dockPane." + sideName (side), name);
    };

    auto& handle = resizer (side);
    handle.onDragStart = [this, side]
    {
        // Drag deltas count from the start of the drag, so the width at that moment is kept as the
        // base; adding them to the current width would count movement twice.
        dragStartOf (side) = widthOf (side);
    };
    handle.onDrag = [this, side] (int delta)
    {
        // The right dock's handle is on its left edge, so dragging left widens it.
        const auto start = dragStartOf (side);
        // With a start width of 376 on the right, a delta of -50 gives 426.
        setDockWidth (side, side == Side::left ? start + delta : start - delta);
    };
}

void SideDocks::assignPane (const juce::String& name, Side side, bool remember)
{
    auto* content = paneComponent (name);
    if (content == nullptr)
        return;

    // Leaves the other dock first, so a pane is never listed in both. removePane() ignores a name
    // it does not hold.
    dock (otherSide (side)).removePane (name);
    auto& target = dock (side);
    if (target.indexOf (name) < 0)
        target.addPane (name, content);
    // Needed even after addPane(), which selects the pane but does not expand a collapsed dock.
    target.setActiveIndex (target.indexOf (name));

    if (remember)
        settings.setLayoutString ("paneSide." + name, sideName (side));

    layoutChanged();
}

void SideDocks::revealPane (const juce::String& name)
{
    for (auto side : { Side::left, Side::right })
    {
        auto& panel = dock (side);
        const auto index = panel.indexOf (name);
        if (index < 0)
            continue;

        panel.setCollapsed (false);
        panel.setActiveIndex (index);
        return;
    }
}

void SideDocks::setDockWidth (Side side, int width)
{
    // Only the lower bound here; the layout applies the upper one for the window's size.
    widthOf (side) = juce::jmax (width, minimumWidth);
    // Runs for each drag step, so the setting follows the drag without a separate step at its end.
    settings.setLayoutInt ("dockWidth." + sideName (side), widthOf (side));
    layoutChanged();
}

juce::Rectangle<int> SideDocks::layout (juce::Rectangle<int> workArea)
{
    // Right first: its bound is measured against the whole work area, the left dock's
    // against what the right dock left.
    layoutDock (workArea, Side::right);
    layoutDock (workArea, Side::left);
    return workArea;
}

void SideDocks::layoutDock (juce::Rectangle<int>& area, Side side)
{
    auto& panel = dock (side);
    auto& handle = resizer (side);

    if (panel.getPanes().empty())
    {
        panel.setVisible (false);
        handle.setVisible (false);
        return;
    }

    panel.setVisible (true);
    // Cuts a strip from the outer side of `area`, which is captured by reference, so each call
    // starts where the previous one stopped.
    const auto takeOuter = [&area, side] (int width)
    {
        width = juce::jmin (width, area.getWidth());
        return side == Side::left ? area.removeFromLeft (width) : area.removeFromRight (width);
    };

    if (panel.isCollapsed())
    {
        handle.setVisible (false);
        panel.setBounds (takeOuter (SidePanel::collapsedWidth));
        return;
    }

    handle.setVisible (true);
    // A work area of 1000 allows 1000 - 306 = 694. In one of 500 the result would be 194, so the
    // minimum of 240 wins over the document reserve.
    const auto largest = juce::jmax (minimumWidth, area.getWidth() - documentReserve);
    auto& width = widthOf (side);
    // `width` refers to the member, so getWidth() and the next drag start from the width shown.
    // The stored setting is not touched here.
    width = width < minimumWidth ? minimumWidth : juce::jmin (width, largest);
    panel.setBounds (takeOuter (width));
    // Taken after the panel, which puts the handle on the panel's inner edge, next to the
    // documents.
    handle.setBounds (takeOuter (SidebarResizer::width));
}

void SideDocks::layoutChanged()
{
    if (onLayoutChanged)
        onLayoutChanged();
}
