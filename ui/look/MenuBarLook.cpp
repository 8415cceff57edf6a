/*
 * Paints the menu bar's titles and measures them. Drawing and measuring take their font from the
 * same method, so a font change keeps the item widths in step with the text.
 */
#include "ui/look/MenuBarLook.h"
#include "ui/look/ThemeManager.h"

int MenuBarLook::barWidth (juce::MenuBarComponent& bar, const juce::StringArray& names)
{
    // Asks the look set on the bar, so this look must already be installed there for the sum to
    // match what it draws.
    int width = 0;
    for (int i = 0; i < names.size(); ++i)
        width += bar.getLookAndFeel().getMenuBarItemWidth (bar, i, names[i]);
    return width;
}

void MenuBarLook::drawMenuBarBackground (juce::Graphics&, int, int, bool, juce::MenuBarComponent&)
{
    // The title bar behind shows through.
}

void MenuBarLook::drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText,
                                   bool isMouseOverItem, bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    const auto& palette = ThemeManager::getInstance().palette;
    if (isMenuOpen || isMouseOverItem)
    {
        // An open title keeps the stronger wash even while hovered.
        g.setColour (palette.inset.withAlpha (isMenuOpen ? 0.9f : 0.6f));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (1.0f, 4.0f), 6.0f);
    }

    g.setColour (isMenuOpen || isMouseOverItem ? palette.text : palette.textSecondary);
    g.setFont (getMenuBarFont (bar, itemIndex, itemText));
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Font MenuBarLook::getMenuBarFont (juce::MenuBarComponent&, int, const juce::String&)
{
    return juce::Font (fontHeight);
}

int MenuBarLook::getMenuBarItemWidth (juce::MenuBarComponent& bar, int itemIndex, const juce::String& itemText)
{
    // Rounded up so the text is not squeezed: 41.3 becomes 42, plus 20 gives 62, about 10 of space
    // on either side of the centred title.
    return (int) std::ceil (getMenuBarFont (bar, itemIndex, itemText).getStringWidthFloat (itemText)) + 20;
}
