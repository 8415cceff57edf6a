#pragma once

#include "ui/look/Palette.h"

#include <juce_events/juce_events.h>

// The one holder of the process's current palette. Listeners hear a change message after the
// palette is replaced as a whole; views read `palette` directly at paint time.
// Message thread only, apart from the first-use creation.
class ThemeManager : public juce::ChangeBroadcaster
{
public:
    static ThemeManager& getInstance();

    // Switches to the dark or light palette; asking for the variant already current does nothing.
    void setDark (bool dark);

    Palette palette = Palette::darkTheme();

private:
    ThemeManager() = default;

    JUCE_DECLARE_NON_COPYABLE (ThemeManager)
};
