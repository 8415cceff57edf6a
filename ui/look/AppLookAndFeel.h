#pragma once

#include "ui/look/ComboLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace applook
{
// The look of everything that brings none of its own: JUCE's message boxes, its own file
// chooser window (where the desktop has no chooser), and popup menus opened without a look.
// Its colours come from the current palette and follow theme switches.
class LookAndFeel : public combolnf::LookAndFeel,
                    private juce::ChangeListener
{
public:
    static constexpr int alertIconSize = 28;
    static constexpr int alertMargin = 24;

    LookAndFeel();
    ~LookAndFeel() override;

    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Where a box draws its icon and its title and message; they never overlap.
    static juce::Rectangle<int> alertIconArea (const juce::AlertWindow&);
    static juce::Point<int> alertTextOrigin (const juce::AlertWindow&);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void applyPalette();

    JUCE_DECLARE_NON_COPYABLE (LookAndFeel)
};

// Makes the look JUCE's default, with the interface's font family, for as long as it lives.
// Windows that used the default must be gone before it goes.
class ScopedDefault
{
public:
    ScopedDefault();
    ~ScopedDefault();

    LookAndFeel look;

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedDefault)
};
} // namespace applook
