#include "ui/dialogs/RecordDialog.h"

RecordDialog::RecordDialog (const juce::StringArray&, const juce::String&) {}

void RecordDialog::show (const juce::StringArray&, const juce::String&, std::function<void (RecordSettings)>) {}
