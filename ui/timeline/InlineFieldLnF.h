#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of the tempo strip's inline field editor: an inset rounded box outlined in the
// accent while it has the keyboard focus. It reads the palette whenever it draws.
class InlineFieldLnF : public juce::LookAndFeel_V4
{
public:
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    // The one instance every view shares, created on first use.
    static InlineFieldLnF& instance();
};
