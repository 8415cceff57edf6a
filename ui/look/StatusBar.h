#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The row at the bottom of the main window: the document's format and length at the left,
// the selection at the right. It paints only what its owner sets.
class StatusBar : public juce::Component
{
public:
    static constexpr int height = 30;

    StatusBar() = default;

    // Each setter repaints only when its value changed.
    void setInfoText (const juce::String& text);
    void setSelection (bool hasSelection, const juce::String& selectionText, const juce::String& lengthText);

    const juce::String& getInfoText() const { return infoText; }
    bool hasSelectionShown() const { return hasSelection; }
    const juce::String& getSelectionText() const { return selectionText; }
    const juce::String& getSelectionLengthText() const { return selectionLengthText; }

    void paint (juce::Graphics&) override;

private:
    juce::String infoText;
    juce::String selectionText;
    juce::String selectionLengthText;
    bool hasSelection = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBar)
};
