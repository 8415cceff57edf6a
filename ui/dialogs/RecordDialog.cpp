#include "ui/dialogs/RecordDialog.h"

RecordDialog::RecordDialog (const juce::StringArray&, const juce::String&) {}

void RecordDialog::show (const juce::StringArray&, const juce::String& currentDevice,
                         std::function<void (RecordSettings)> onStart)
{
    // Until the dialog has its controls, "Start Recording" is taken at once with the default
    // settings on the current input device. Posted, as a dialog's answer would be.
    RecordSettings settings;
    settings.inputDevice = currentDevice;
    juce::MessageManager::callAsync ([settings, callback = std::move (onStart)]
                                     {
                                         if (callback)
                                             callback (settings); });
}
