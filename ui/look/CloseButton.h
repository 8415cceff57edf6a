#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The small round cross of a document tab. It never takes keyboard focus.
class CloseButton : public juce::Button
{
public:
    CloseButton();

protected:
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CloseButton)
};
