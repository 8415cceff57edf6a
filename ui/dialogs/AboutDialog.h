#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's name, version and the licences of what it uses.
class AboutDialog : public juce::Component
{
public:
    AboutDialog();

    // Opens the dialog and returns at once.
    static void show();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
