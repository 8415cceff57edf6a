/*
 * Sizes and paints the document tabs when JUCE's tab bar calls its look-and-feel. The width picked
 * for a button and the text drawn in it share one font height and fixed margins, so a change to
 * one must be matched in the other. Painting keeps nothing between calls: toggle state, palette
 * and dirty flag are asked for each time.
 */
#include "app/TabsLookAndFeel.h"

#include "ui/look/ThemeManager.h"

#include <cmath>

int TabsLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    const juce::Font font (nameFontHeight);
    const auto textWidth = (int) std::ceil (font.getStringWidthFloat (button.getButtonText()));
    // The text box in drawTabButton is 50 px narrower than the button, so 58 leaves 8 px spare: a
    // 100 px name gets a 158 px tab and a 108 px box. A 30 px name is raised to 120, and one over
    // 202 px stops at 260.
    return juce::jlimit (minTabWidth, maxTabWidth, textWidth + 58);
}

juce::Rectangle<int> TabsLookAndFeel::getTabButtonExtraComponentBounds (const juce::TabBarButton&,
                                                                        juce::Rectangle<int>& textArea,
                                                                        juce::Component& extraComp)
{
    const int w = juce::jmax (textArea.getWidth() - 4, 0);
    const int cw = juce::jmin (w, extraComp.getWidth());
    // Only the width changes, so the left edge still places the component below: from 150 px and a
    // 16 px component, w is 146 and the component starts 130 px in.
    textArea.setWidth (w - cw);
    return { textArea.getX() + w - cw,
             textArea.getY() + textArea.getHeight() / 2 - extraComp.getHeight() / 2,
             cw,
             juce::jmax (extraComp.getHeight(), 0) };
}

void TabsLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto bounds = button.getLocalBounds();
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const bool front = button.getToggleState();
    const juce::Rectangle<float> body ((float) (x + 2), (float) (y + 6), (float) juce::jmax (w - 4, 0),
                                       (float) juce::jmax (h - 6, 0));

    if (front)
    {
        // Taller than the button by the corner's reach, so the tab shows no bottom edge and
        // runs into the page below.
        juce::Path shape;
        shape.addRoundedRectangle (body.getX(), body.getY(), body.getWidth(), body.getHeight() + 6.0f, 8.0f, 8.0f,
                                   true, true, false, false);
        g.setColour (p.background);
        g.fillPath (shape);
        g.setColour (p.hairline);
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
    else if (isMouseOver)
    {
        g.setColour (p.inset.withAlpha (0.5f));
        g.fillRoundedRectangle (body, 7.0f);
    }

    const juce::Rectangle<float> dot ((float) (x + 12), (float) (y + h / 2) - 3.5f, 7.0f, 7.0f);
    // Calling an empty std::function is an error, so without a callback a tab counts as having no
    // unsaved changes.
    const bool dirty = isTabDirty && isTabDirty (button.getIndex());
    if (dirty)
    {
        g.setColour (p.text);
        g.fillEllipse (dot);
        g.setColour (p.accent);
        g.drawEllipse (dot, 1.2f);
    }
    else
    {
        g.setColour (front ? p.accent : p.textDim);
        g.fillEllipse (dot);
    }

    g.setColour (front ? p.text : p.textSecondary);
    g.setFont (juce::Font (nameFontHeight));
    g.drawText (button.getButtonText(), juce::Rectangle<int> (x + 24, y, juce::jmax (w - 50, 0), h),
                juce::Justification::centredLeft, true);
}

void TabsLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    g.setColour (ThemeManager::getInstance().palette.chrome);
    g.fillRect (bar.getLocalBounds());
}

// Left empty so that the base class paints no shadow or line where the front tab meets the page.
void TabsLookAndFeel::drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) {}
