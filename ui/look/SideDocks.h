#pragma once

#include "ui/look/SidePanel.h"
#include "ui/look/SidebarResizer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class AppSettings;

// The two docks of the main window with their handles: which pane sits in which dock, the
// docks' widths and collapsed states, all remembered in the layout settings, and the rule that
// lays them out at the sides of the work area. The owner adds the docks and handles as its
// children, registers its panes, calls restore() once, and lays out again on onLayoutChanged.
class SideDocks
{
public:
    using Side = SidePanel::Side;

    static constexpr int minimumWidth = 240;
    static constexpr int maximumSavedWidth = 900;
    static constexpr int documentReserve = 306; // the document area's 300 px and the handle
    static constexpr int defaultLeftWidth = 300;
    static constexpr int defaultRightWidth = 376;

    explicit SideDocks (AppSettings& settings);

    // Called whenever the docks need laying out again.
    std::function<void()> onLayoutChanged;

    // Makes a pane known by name; restore() places known panes in registration order, and
    // every other name is ignored.
    void registerPane (const juce::String& name, juce::Component& content);

    // Places the panes, widths, collapsed states and current panes from the settings, then
    // starts remembering what the user changes. Nothing is written while restoring.
    void restore();

    // Moves a known pane into a dock and makes it current there (expanding the dock);
    // `remember` stores the side for the next start.
    void assignPane (const juce::String& name, Side side, bool remember);
    // Expands the dock holding the pane and makes the pane current there.
    void revealPane (const juce::String& name);
    // Sets and stores a dock's width, at least the minimum.
    void setDockWidth (Side side, int width);

    // Takes the docks' strips from the sides of the work area, the right dock first, and
    // returns what is left for the documents.
    juce::Rectangle<int> layout (juce::Rectangle<int> workArea);

    SidePanel& dock (Side side) { return side == Side::left ? leftDock : rightDock; }
    SidebarResizer& resizer (Side side) { return side == Side::left ? leftResizer : rightResizer; }
    int getWidth (Side side) const { return side == Side::left ? leftWidth : rightWidth; }
    bool isCollapsed (Side side) const { return (side == Side::left ? leftDock : rightDock).isCollapsed(); }

    // A saved width as read back: within 240 .. 900.
    static int clampSavedWidth (int width);

private:
    struct KnownPane
    {
        juce::String name;
        juce::Component* content;
    };

    static juce::String sideName (Side side) { return side == Side::left ? "left" : "right"; }
    static Side otherSide (Side side) { return side == Side::left ? Side::right : Side::left; }
    juce::Component* paneComponent (const juce::String& name) const;
    int& widthOf (Side side) { return side == Side::left ? leftWidth : rightWidth; }
    int& dragStartOf (Side side) { return side == Side::left ? leftDragStartWidth : rightDragStartWidth; }
    void installCallbacks (Side side);
    void layoutDock (juce::Rectangle<int>& area, Side side);
    void layoutChanged();

    AppSettings& settings;
    std::vector<KnownPane> knownPanes;
    SidePanel leftDock { Side::left };
    SidePanel rightDock { Side::right };
    SidebarResizer leftResizer;
    SidebarResizer rightResizer;
    int leftWidth = defaultLeftWidth;
    int leftDragStartWidth = defaultLeftWidth;
    int rightWidth = defaultRightWidth;
    int rightDragStartWidth = defaultRightWidth;

    JUCE_DECLARE_NON_COPYABLE (SideDocks)
};
