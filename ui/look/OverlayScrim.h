#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Dims the whole window under a popover and reports a click on it.
class OverlayScrim : public juce::Component
{
public:
    OverlayScrim();

    std::function<void()> onClick;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayScrim)
};
