#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

namespace combolnf
{
namespace
{
    constexpr float cornerRadius = 5.0f;

    juce::Rectangle<float> outlineArea (int width, int height)
    {
        return { 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) };
    }
} // namespace

LookAndFeel::LookAndFeel()
{
    // Below full alpha so menu windows are made non-opaque; the visible fill, with its
    // rounded corners, comes from drawPopupMenuBackground.
    setColour (juce::PopupMenu::backgroundColourId, ThemeManager::getInstance().palette.surface.withAlpha (0.98f));
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& p = ThemeManager::getInstance().palette;
    // The item drawing of the base look reads these, so they follow the theme here.
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, p.text);

    // Without a compositor JUCE makes the menu window opaque and fills it white first: the
    // menu then covers every pixel itself, with square corners.
    if (! juce::Desktop::canUseSemiTransparentWindows())
    {
        g.fillAll (p.surface);
        g.setColour (p.hairline);
        g.drawRect (0, 0, width, height, 1);
        return;
    }

    const auto area = outlineArea (width, height);
    g.setColour (p.surface);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (p.hairline);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f, juce::Font::plain);
}

int LookAndFeel::getMenuWindowFlags()
{
    return 0;
}

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto area = outlineArea (width, height);
    g.setColour (p.inset);
    g.fillRoundedRectangle (area, cornerRadius);
    g.setColour (box.isMouseOver (true) ? p.border : p.hairline);
    g.drawRoundedRectangle (area, cornerRadius, 1.0f);

    const auto w = (float) width;
    const auto midY = (float) height / 2.0f;
    juce::Path arrow;
    arrow.addTriangle (w - 15.5f, midY - 2.0f, w - 8.5f, midY - 2.0f, w - 12.0f, midY + 2.0f);
    g.setColour (box.isEnabled() ? p.textSecondary : p.textDim);
    g.fillPath (arrow);
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (12.0f, juce::Font::plain);
}

void LookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (8, 1, box.getWidth() - 26, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, ThemeManager::getInstance().palette.text);
}

LookAndFeel& lookAndFeel()
{
    static LookAndFeel instance;
    return instance;
}
} // namespace combolnf
