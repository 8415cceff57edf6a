#pragma once

#include "document/RecordSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// "Record Audio": asks for the input device, rate, channels and depth of a new recording.
// Holds no reference to the engine or a document.
class RecordDialog : public juce::Component
{
public:
    RecordDialog (const juce::StringArray& inputDevices, const juce::String& currentDevice);
    ~RecordDialog() override;

    // Opens the dialog and returns at once; onStart runs after it closed with "Start Recording",
    // never on "Cancel".
    static void show (const juce::StringArray& inputDevices, const juce::String& currentDevice,
                      std::function<void (RecordSettings)> onStart);

    static constexpr const char* title = "Record Audio";

    std::function<void (RecordSettings)> onStart;

    // The choices as they stand.
    RecordSettings currentSettings() const;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void parentHierarchyChanged() override;

    juce::ComboBox& getInputBox() { return inputBox; }
    juce::ComboBox& getRateBox() { return rateBox; }
    juce::ComboBox& getChannelsBox() { return channelsBox; }
    juce::ComboBox& getDepthBox() { return depthBox; }
    juce::TextButton& getStartButton() { return startButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

private:
    void start();

    juce::Label inputLabel { {}, "Input" }, rateLabel { {}, "Sample rate" }, channelsLabel { {}, "Channels" },
        depthLabel { {}, "Bit depth" };
    juce::ComboBox inputBox, rateBox, channelsBox, depthBox;
    juce::TextButton startButton { "Start Recording" }, cancelButton { "Cancel" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordDialog)
};
