#pragma once

#include "document/RecordSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// "Record Audio": asks for the input device, rate, channels and depth of a new recording.
class RecordDialog : public juce::Component
{
public:
    RecordDialog (const juce::StringArray& inputDevices, const juce::String& currentDevice);

    // Opens the dialog and returns at once; onStart runs after it closed with "Start Recording",
    // never on "Cancel".
    static void show (const juce::StringArray& inputDevices, const juce::String& currentDevice,
                      std::function<void (RecordSettings)> onStart);

    std::function<void (RecordSettings)> onStart;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordDialog)
};
