#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A pill-shaped row of equal-width text segments acting as one switch: exactly one segment is
// chosen, and choosing another reports its index.
class SegmentedControl : public juce::Component
{
public:
    explicit SegmentedControl (const juce::StringArray& labels);

    // Called with the new index when the chosen segment changes.
    std::function<void (int index)> onChange;

    // Chooses a segment (an index past the last chooses the last); reports through onChange
    // only when the choice changes.
    void setSelected (int index);
    int getSelected() const { return selected; }
    int getHovered() const { return hovered; }

    // The segment under a horizontal position, clamped to the segments.
    int segmentAt (float x) const;

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::StringArray labels;
    int selected = 0;
    int hovered = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SegmentedControl)
};
