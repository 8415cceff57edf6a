#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// A dock at one side of the main window: named panes under a strip of tabs, one shown at a
// time. It can collapse to a thin strip, and its current pane can be sent to the other dock.
// It only reports what the user does; its owner places panes and remembers the state.
class SidePanel : public juce::Component
{
public:
    enum class Side
    {
        left = 0,
        right = 1
    };

    struct Pane
    {
        juce::String name;
        juce::Component* content = nullptr; // owned by whoever added the pane
    };

    static constexpr int tabStripHeight = 36;
    static constexpr int buttonsWidth = 60; // the right end of the strip, for the two buttons
    static constexpr int collapsedWidth = 30;

    explicit SidePanel (Side side);
    ~SidePanel() override;

    std::function<void (const juce::String& paneName)> onMovePane;
    std::function<void (bool collapsed)> onCollapsedChanged;
    std::function<void (const juce::String& paneName)> onActivePaneChanged;

    // Appends a pane and makes it the current one. No callback fires.
    void addPane (const juce::String& name, juce::Component* content);
    // Removes the first pane of that name; an unknown name does nothing. No callback fires.
    void removePane (const juce::String& name);

    void setCollapsed (bool shouldBeCollapsed);
    // Clamps the index to the panes, expands a collapsed dock and reports the current pane.
    void setActiveIndex (int index);

    Side getSide() const { return side; }
    bool isCollapsed() const { return collapsed; }
    int getActiveIndex() const { return activeIndex; }
    int getHoveredTab() const { return hoveredTab; }
    const std::vector<Pane>& getPanes() const { return panes; }
    int indexOf (const juce::String& name) const;
    juce::String getActivePaneName() const;

    // The tab under a position in the strip, or -1.
    int tabAt (juce::Point<int> position) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The header buttons, for the owner's tests and focus order.
    IconButton& getMoveButton() { return moveButton; }
    IconButton& getCollapseButton() { return collapseButton; }
    IconButton& getExpandButton() { return expandButton; }

private:
    void updateGlyphs();
    void updateVisibility();

    Side side;
    std::vector<Pane> panes;
    int activeIndex = -1;
    int hoveredTab = -1;
    bool collapsed = false;
    IconButton moveButton;
    IconButton collapseButton;
    IconButton expandButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidePanel)
};
