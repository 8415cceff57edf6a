#pragma once

#include "services/AppSettings.h"
#include "ui/look/Palette.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace looktest
{
// Every test here starts in the dark theme with the interface's font family, and leaves
// the process-wide theme dark again with no change message pending.
class ThemedTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Switches the theme and delivers its change message at once.
    static void useTheme (bool dark);
    static const Palette& palette();
};

// A settings file in a temporary folder of the test's own, removed with this object.
class TempSettingsFile
{
public:
    explicit TempSettingsFile (const juce::String& prefix);
    ~TempSettingsFile();

    // Settings read from the file as it is now, as a new start of the program would read them.
    std::unique_ptr<AppSettings> open() const;

private:
    juce::File folder;
};

// A mouse event at a position in the component, as JUCE would deliver it.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool wasDragged = false,
                          juce::Point<float> downPosition = {});

// Lets the message loop run until the condition holds or the time is up. The default is
// generous because a loaded CI machine runs the sanitizer build's workers many times slower;
// a wait that must time out passes its own limit.
bool runUntil (std::function<bool()> condition, int timeoutMs = 10000);

// Renders a component as the screen would show it and keeps a copy as
// screens/<name>.png beside the test program, for a reviewer to look at.
juce::Image snapshot (juce::Component& component, const juce::String& name);
// Keeps an image drawn by hand in the same folder.
void keep (const juce::Image& image, const juce::String& name);

// The folder of kept images.
juce::File screensFolder();

// "dark" or "light", for file names.
juce::String themeName();

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 0);
} // namespace looktest
