#pragma once

#include "ui/timeline/SwimLane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A foldable panel above or below the time line: a 36 px header, a resize grip on the edge
// that faces away from the time line, and a viewport that scrolls one swim lane vertically.
// The editor tab shares its height between the two drawers from the heights they ask for.
class Drawer : public juce::Component
{
public:
    static constexpr int headerHeight = 36;
    static constexpr int gripHeight = 6;
    static constexpr int minimumBelow = 91;
    static constexpr int minimumAbove = 97;
    // The time line keeps at least this much of the parent when a grip is dragged.
    static constexpr int parentReserve = 80;
    static constexpr int scrollBarThickness = 11;

    Drawer();

    // The height the drawer wants may have changed; the editor tab lays out again.
    std::function<void()> onLayoutChanged;

    juce::Viewport viewport;
    // 0: below the time line, grip on the top edge; 1: above it, grip on the bottom edge.
    int placement = 0;
    bool expanded = true;
    bool hidden = false;
    // The height of the last resize drag; -1 before the first.
    int userHeight = -1;
    bool resizing = false;
    int lastDark = -1;

    virtual SwimLane* content() = 0;
    virtual const SwimLane* content() const = 0;
    virtual void paintHeaderContent (juce::Graphics&, juce::Rectangle<int> header) = 0;
    // True when the header click was taken by one of the subclass's controls.
    virtual bool handleHeaderClick (juce::Point<float>) { return false; }

    int desiredHeight() const;
    int minimumHeight() const;
    // Expanded or collapsed from the outside: the viewport follows and the tab lays out.
    void setExpanded (bool shouldBeExpanded);
    // Hidden or shown from the outside (only the notes drawer hides).
    void setHidden (bool shouldBeHidden);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

protected:
    // Called by a subclass constructor once its lane exists.
    void attachContent();

    // Asks "Delete <count text>? You can undo this." and, on "Delete", runs onDelete on the
    // drawer if it still exists then.
    void confirmDelete (const juce::String& title, const juce::String& countText, std::function<void()> onDelete);

    bool inGrip (juce::Point<int>) const;

private:
    void applyScrollBarColours();
    void sizeLane();
    void laneHeightChanged();
    void reveal (juce::Rectangle<int> area);

    int resizeStartHeight = 0;
    int resizeStartY = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Drawer)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Drawer)
};
