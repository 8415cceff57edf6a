#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The main window's content: it will own the long-lived services and panels.
class MainComponent : public juce::Component
{
public:
    static constexpr int defaultWidth = 1360;
    static constexpr int defaultHeight = 864;

    MainComponent();

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
