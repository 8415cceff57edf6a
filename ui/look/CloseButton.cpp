/*
 * Paints a 15 px cross centred in the button, over a disc that appears on hover or press.
 */
#include "ui/look/CloseButton.h"
#include "ui/look/ThemeManager.h"

CloseButton::CloseButton()
    : juce::Button ("close")
{
    setWantsKeyboardFocus (false);
    // Refusing focus is not enough: without this a click could still hand the focus to a parent.
    setMouseClickGrabsKeyboardFocus (false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void CloseButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto& p = ThemeManager::getInstance().palette;
    // A 20 px wide button puts the disc's left edge at 2.5.
    const auto bx = (float) (getWidth() - 15) / 2.0f;
    const auto by = (float) (getHeight() - 15) / 2.0f;

    if (isHighlighted || isDown)
    {
        g.setColour (p.text.withAlpha (isDown ? 0.25f : 0.12f));
        g.fillEllipse (bx, by, 15.0f, 15.0f);
    }

    g.setColour (isHighlighted ? p.text : p.textDim);
    g.drawLine (bx + 4.5f, by + 4.5f, bx + 10.5f, by + 10.5f, 1.5f);
    g.drawLine (bx + 4.5f, by + 10.5f, bx + 10.5f, by + 4.5f, 1.5f);
}
