#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The glyph button of the whole interface: an SVG-path glyph on a 24-unit grid, drawn in one of
// three styles. Owners set the fields directly and repaint; colours come from the current
// palette at paint time.
class IconButton : public juce::Button
{
public:
    enum Style
    {
        plain = 0,        // hover wash and a hairline outline
        filledAccent = 1, // accent fill, white glyph
        toggle = 2        // plain until toggledOn, then accent wash, outline and glyph
    };

    explicit IconButton (const juce::String& name = {});

    // The path of an SVG "d" attribute, for the glyph field.
    static juce::Path glyphFromSvg (const juce::String& svgPathData);

    juce::Path glyph;
    bool stroked = false;
    int style = plain;
    bool toggledOn = false;
    bool hasCustomColour = false;
    juce::Colour customColour;
    float cornerRadius = 9.0f;
    float glyphScale = 0.42f; // share of the smaller side the glyph fills
    float strokeWidth = 1.8f;

protected:
    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
