#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The narrow handle between a dock and the document area. It reports the drag; the owner
// sets the dock's width.
class SidebarResizer : public juce::Component
{
public:
    static constexpr int width = 6;

    SidebarResizer();

    std::function<void()> onDragStart;
    // The horizontal distance from where the drag started, in pixels.
    std::function<void (int delta)> onDrag;

    void paint (juce::Graphics&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidebarResizer)
};
