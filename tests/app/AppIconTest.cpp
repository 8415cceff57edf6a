// The program's icon is a well-formed SVG drawn edge to edge of a rounded square; the rendering
// is kept in screens/ for a reviewer.

#include "tests/ui/look/LookTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

TEST (AppIcon, ParsesAndFillsARoundedSquare)
{
    const juce::File icon (juce::String (DOREZ_SOURCE_DIR) + "/resources/dorez.svg");
    const auto xml = juce::parseXML (icon);
    ASSERT_NE (xml, nullptr);
    const auto drawable = juce::Drawable::createFromSVG (*xml);
    ASSERT_NE (drawable, nullptr);

    juce::Image image (juce::Image::ARGB, 256, 256, true);
    {
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 256.0f, 256.0f }, juce::RectanglePlacement::centred, 1.0f);
    }
    looktest::keep (image, "app-icon");

    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "the corners stay transparent";
    EXPECT_EQ (image.getPixelAt (30, 128).getAlpha(), 255) << "the face is opaque";
    // The middle bar of the waveform is drawn in the blue-to-violet wave colour.
    const auto middle = image.getPixelAt (128, 128);
    EXPECT_GT (middle.getBlue(), middle.getGreen());
    EXPECT_GT (middle.getBlue(), 150);
}
