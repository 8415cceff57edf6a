#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace combolnf
{
// The flat, palette-coloured look of every combo box and popup menu. It reads the current
// palette whenever it draws, so it follows theme switches without being told.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
};

// The shared instance, created on first use and kept to process exit.
LookAndFeel& lookAndFeel();
} // namespace combolnf
