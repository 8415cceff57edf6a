#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace btnlnf
{
// The component property that makes a text button the primary (accent-filled) one.
inline const juce::Identifier primaryProperty { "qelPrimary" };

// Text buttons of the panes and dialogs: plain (an inset control with a hairline outline)
// or primary (accent fill, white caption), all colours from the current palette.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
};

// The shared instance, created on first use and kept to process exit.
LookAndFeel& lookAndFeel();

bool isPrimary (const juce::Component&);
} // namespace btnlnf
