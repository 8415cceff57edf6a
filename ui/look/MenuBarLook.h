#pragma once

#include "ui/look/ComboLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The menu bar at the left end of the title bar: plain palette text on the bar itself, a soft
// inset wash under the open or hovered title, and the shared popup-menu look for the menus.
class MenuBarLook : public combolnf::LookAndFeel
{
public:
    static constexpr float fontHeight = 13.0f;

    // The width the bar needs for its titles at its current height.
    static int barWidth (juce::MenuBarComponent& bar, const juce::StringArray& names);

    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar, juce::MenuBarComponent&) override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    int getMenuBarItemWidth (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
};
