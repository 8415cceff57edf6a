/*
 * Draws buttons and combo text through the shared look objects and compares pixels or label
 * properties with the current palette. Button backgrounds are painted straight into an image, with
 * hover and press passed as arguments, so no window or real mouse is involved. Expected colours
 * are read from palette() after each theme switch, because the same look objects serve both
 * themes.
 */
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/IconButton.h"

namespace
{
class LooksTest : public looktest::ThemedTest
{
protected:
    // The button's background as the look draws it in one state, on the inset colour so
    // that the half-covered edge pixels show the outline alone.
    juce::Image background (juce::TextButton& button, bool highlighted, bool down = false)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        g.fillAll (palette().inset);
        // Red occurs in none of the expected colours, so a look that filled with the colour passed
        // in would fail the checks on the middle pixel.
        btnlnf::lookAndFeel().drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
        return image;
    }

    static bool same (const juce::Image& a, const juce::Image& b)
    {
        // Walks the area of the first image, so both must have the same size; the buttons compared
        // here are all 80 x 26.
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }
};
} // namespace

TEST_F (LooksTest, AMissingOrFalsePrimaryFlagLooksPlain)
{
    juce::TextButton missing ("A"), unset ("A"), primary ("A");
    // A flag that is present but false must count like an absent one, so the look has to read the
    // value and not just find the property.
    unset.getProperties().set (btnlnf::primaryProperty, false);
    primary.getProperties().set (btnlnf::primaryProperty, true);
    for (auto* b : { &missing, &unset, &primary })
        b->setSize (80, 26);

    EXPECT_TRUE (same (background (missing, false), background (unset, false)));
    EXPECT_FALSE (same (background (missing, false), background (primary, false)));
    EXPECT_FALSE (btnlnf::isPrimary (unset));
    EXPECT_TRUE (btnlnf::isPrimary (primary));
}

TEST_F (LooksTest, HoveringAPlainButtonBrightensOnlyInTheDarkTheme)
{
    juce::TextButton button ("Cancel");
    button.setSize (80, 26);
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        const auto rest = background (button, false);
        const auto hover = background (button, true);
        const auto pressed = background (button, false, true);
        // (40, 13) is the middle of the 80 x 26 button and shows the fill; x = 0 below is the
        // outline.
        EXPECT_TRUE (looktest::pixelIs (rest, 40, 13, palette().inset));
        EXPECT_TRUE (looktest::pixelIs (hover, 40, 13, dark ? palette().inset.brighter (0.2f) : palette().inset));
        EXPECT_TRUE (looktest::pixelIs (pressed, 40, 13, palette().inset.darker (0.15f)));
        // In the dark theme the red channel of the inset, 20, under white at alpha 18 gives about
        // 37; the tolerance of 3 takes up rounding and edge smoothing.
        EXPECT_TRUE (looktest::pixelIs (rest, 0, 13, palette().inset.overlaidWith (palette().hairline), 3));
        if (! dark)
        {
            // In the light theme hovering leaves the fill alone and changes the outline from the
            // hairline to the border colour.
            EXPECT_TRUE (looktest::pixelIs (hover, 0, 13, palette().inset.overlaidWith (palette().border), 3));
        }
    }
}

TEST_F (LooksTest, ComboTextFollowsTheTheme)
{
    juce::ComboBox box;
    box.setLookAndFeel (&combolnf::lookAndFeel());
    box.setSize (150, 26);
    juce::Label label;
    combolnf::lookAndFeel().positionComboBoxText (box, label);
    // One pixel is left above and below (26 - 2 = 24), and 150 - 8 - 124 = 18 at the right of the
    // text.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 124, 24));
    EXPECT_EQ (label.findColour (juce::Label::textColourId), palette().text);
    EXPECT_EQ (label.getFont().getHeight(), 12.0f);

    useTheme (false);
    // The label is positioned again after the switch, since it is this call that gives it the new
    // colour.
    combolnf::lookAndFeel().positionComboBoxText (box, label);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), Palette::lightTheme().text);
    box.setLookAndFeel (nullptr);
}

TEST_F (LooksTest, ADisabledIconButtonShowsNoHover)
{
    struct Probe : IconButton
    {
        juce::Image render (bool highlighted)
        {
            juce::Image image (juce::Image::ARGB, 32, 32, true);
            juce::Graphics g (image);
            paintButton (g, highlighted, false);
            return image;
        }
    };
    Probe button;
    button.setSize (32, 32);
    // A filled square from (4, 4) to (20, 20) in the drawing's units, so the button's centre pixel
    // is solid glyph and x = 2 shows the hover background.
    button.glyph = IconButton::glyphFromSvg ("M4 4h16v16H4Z");

    const auto hovered = button.render (true);
    EXPECT_TRUE (looktest::pixelIs (hovered, 2, 16, palette().inset.withAlpha (0.6f), 2));
    EXPECT_TRUE (looktest::pixelIs (hovered, 16, 16, palette().text));

    button.setEnabled (false);
    const auto disabled = button.render (true);
    // The image starts transparent, so alpha 0 means no hover background was painted although
    // highlighted was passed as true.
    EXPECT_EQ (disabled.getPixelAt (2, 16).getAlpha(), 0);
    EXPECT_TRUE (looktest::pixelIs (disabled, 16, 16, palette().textSecondary.withMultipliedAlpha (0.4f), 2));
}
