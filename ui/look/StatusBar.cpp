/*
 * Paints the info text at the left and, when a selection is set, a three-part block at the right.
 * The setters store the strings and request a repaint; paint measures the block each time, so no
 * layout is kept between calls.
 */
#include "ui/look/StatusBar.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

void StatusBar::setInfoText (const juce::String& text)
{
    if (text == infoText)
        return;

    infoText = text;
    repaint();
}

void StatusBar::setSelection (bool shown, const juce::String& text, const juce::String& lengthText)
{
    if (shown == hasSelection && text == selectionText && lengthText == selectionLengthText)
        return;

    hasSelection = shown;
    selectionText = text;
    selectionLengthText = lengthText;
    repaint();
}

void StatusBar::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (p.chrome);
    g.setColour (p.hairline);
    g.fillRect (0, 0, w, 1);

    const juce::Font font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain);
    g.setFont (font);
    g.setColour (p.textSecondary);
    g.drawText (infoText, 14, 0, w - 20, h, juce::Justification::centredLeft, true);

    if (! hasSelection)
        return;

    // Three pieces right-aligned as one block ending 14 px from the right edge.
    const juce::String pieces[] = { "Selection ", selectionText, "  (" + selectionLengthText + ")" };
    const juce::Colour colours[] = { p.textDim, p.accent, p.textDim };
    int widths[3];
    int total = 0;
    // Widths are rounded up so that no piece gets less room than its measured text. With widths of
    // 61, 80 and 50 in an 800 px bar, total is 191, x starts at 595 and the block ends at 786.
    for (int i = 0; i < 3; ++i)
        total += widths[i] = (int) std::ceil (font.getStringWidthFloat (pieces[i]));

    auto x = w - total - 14;
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (colours[i]);
        g.drawText (pieces[i], x, 0, widths[i], h, juce::Justification::centredLeft, false);
        x += widths[i];
    }
}
