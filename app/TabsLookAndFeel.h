#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The look of the document tab bar: a rounded front tab joined to the page, a hover wash on the
// others, a status dot that shows unsaved changes, and the name. Colours are read from the
// current palette at paint time, so a theme switch needs only a repaint.
class TabsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr float nameFontHeight = 12.5f;
    static constexpr int minTabWidth = 120;
    static constexpr int maxTabWidth = 260;

    // True when the tab at this index shows a document with unsaved changes.
    std::function<bool (int tabIndex)> isTabDirty;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    juce::Rectangle<int> getTabButtonExtraComponentBounds (const juce::TabBarButton&, juce::Rectangle<int>& textArea,
                                                           juce::Component& extraComp) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int w, int h) override;
};
