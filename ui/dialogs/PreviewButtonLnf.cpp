/*
 * Draws a button's caption with a play triangle or two pause bars before it, chosen by a boolean
 * property of the button. Setting that property does not repaint the button, so the code that
 * changes it has to ask for a repaint.
 */
#include "ui/dialogs/PreviewButtonLnf.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

void PreviewButtonLnf::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.setColour (button.isEnabled() ? p.textSecondary : p.textSecondary.withMultipliedAlpha (0.5f));
    const juce::Font font (12.0f, juce::Font::plain);
    g.setFont (font);

    const auto text = button.getButtonText();
    const float textWidth = std::ceil (font.getStringWidthFloat (text));
    const float glyph = 11.0f;
    // The 18 px are the 11 px glyph and a 7 px gap. In a 100 px button with 40 px of text, x0 is
    // (100 - 40 - 18) / 2 = 21 and the caption starts at 39.
    const float x0 = ((float) button.getWidth() - textWidth - 18.0f) / 2.0f;
    const float y0 = (float) button.getHeight() / 2.0f - 5.5f;

    if ((bool) button.getProperties().getWithDefault (playingProperty, false))
    {
        const float bar = 3.74f;
        g.fillRect (x0, y0, bar, glyph);
        g.fillRect (x0 + glyph - bar, y0, bar, glyph);
    }
    else
    {
        juce::Path triangle;
        triangle.addTriangle (x0, y0, x0, y0 + glyph, x0 + glyph, y0 + glyph / 2.0f);
        g.fillPath (triangle);
    }

    g.drawText (text, juce::Rectangle<float> ((float) (int) x0 + 18.0f, 0.0f, textWidth + 4.0f, (float) button.getHeight()),
                juce::Justification::centredLeft, false);
}

PreviewButtonLnf& PreviewButtonLnf::instance()
{
    static PreviewButtonLnf look;
    return look;
}
