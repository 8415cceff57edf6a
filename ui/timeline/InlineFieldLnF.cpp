/*
 * Draws the background and outline of a text field as one rounded box, with colours taken from the
 * current palette at each paint.
 */
#include "ui/timeline/InlineFieldLnF.h"
#include "ui/look/ThemeManager.h"

namespace
{
juce::Rectangle<float> boxOf (int width, int height)
{
    // Half a pixel in on each side, so the one-pixel outline stays inside the component: a width
    // of 100 spans 0.5 to 99.5.
    return { 0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f };
}
} // namespace

void InlineFieldLnF::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (ThemeManager::getInstance().palette.inset);
    g.fillRoundedRectangle (boxOf (width, height), 5.0f);
}

void InlineFieldLnF::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.setColour (editor.hasKeyboardFocus (true) ? p.accent : p.hairline);
    g.drawRoundedRectangle (boxOf (width, height), 5.0f, 1.0f);
}

InlineFieldLnF& InlineFieldLnF::instance()
{
    static InlineFieldLnF shared;
    return shared;
}
