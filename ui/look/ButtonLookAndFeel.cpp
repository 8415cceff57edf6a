/*
 * Draws text buttons in a plain or a primary style, chosen by a property set on the button itself.
 * The background and the caption both ask isPrimary, so they agree on the style. Colours are read
 * from the current palette at each paint, so a theme switch needs only a repaint.
 */
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ThemeManager.h"

namespace btnlnf
{
bool isPrimary (const juce::Component& button)
{
    return (bool) button.getProperties().getWithDefault (primaryProperty, false);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto& p = ThemeManager::getInstance().palette;
    const bool primary = isPrimary (button);
    const auto base = primary ? p.accent : p.inset;

    auto fill = base;
    // The order decides: a disabled button is faded whatever the mouse does, and a press wins over
    // a hover.
    if (! button.isEnabled())
        fill = base.withMultipliedAlpha (0.4f);
    else if (down)
        fill = base.darker (0.15f);
    else if (highlighted)
        fill = primary ? p.accent.brighter (0.08f) : (p.isDark ? p.inset.brighter (0.2f) : p.inset);

    // Moved half a pixel so the one-pixel outline lands on whole pixels.
    const juce::Rectangle<float> r (0.5f, 0.5f, juce::jmax ((float) button.getWidth() - 1.0f, 0.0f),
                                    juce::jmax ((float) button.getHeight() - 1.0f, 0.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (r, 5.0f);

    // In the light theme a hovered plain button keeps its inset fill, so this outline is the only
    // sign of the hover.
    g.setColour (primary ? p.accent : (highlighted ? p.border : p.hairline));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return juce::Font (12.0f, juce::Font::plain);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = ThemeManager::getInstance().palette;
    auto colour = isPrimary (button) ? juce::Colours::white : p.textSecondary;
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

LookAndFeel& lookAndFeel()
{
    static LookAndFeel instance;
    return instance;
}
} // namespace btnlnf
