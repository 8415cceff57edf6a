/*
 * Draws a glyph button in three layers: a background wash or fill chosen by style, an optional
 * hairline or accent outline, then the glyph. The palette is read afresh on each paint, so a
 * repaint is enough to pick up new colours or changed fields.
 */
#include "ui/look/IconButton.h"
#include "ui/look/ThemeManager.h"

#include <optional>

IconButton::IconButton (const juce::String& name)
    : juce::Button (name)
{
}

juce::Path IconButton::glyphFromSvg (const juce::String& svgPathData)
{
    return juce::Drawable::parseSVGPath (svgPathData);
}

void IconButton::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto& p = ThemeManager::getInstance().palette;
    float alpha = 1.0f;
    if (! isEnabled())
    {
        // Only the accent fill and the glyph take this alpha. Clearing both flags also keeps a
        // disabled button from showing hover or press.
        alpha = 0.4f;
        isHighlighted = isDown = false;
    }

    const auto r = getLocalBounds().toFloat();
    std::optional<juce::Colour> outline;

    if (style == toggle && toggledOn)
    {
        g.setColour (p.accent.withAlpha (p.isDark ? 0.14f : 0.10f));
        g.fillRoundedRectangle (r, cornerRadius);
        outline = p.accent;
    }
    else if (style == filledAccent)
    {
        auto fill = isDown ? p.accent.darker (0.12f) : (isHighlighted ? p.accent.brighter (0.06f) : p.accent);
        g.setColour (fill.withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (r, cornerRadius);
    }
    else
    {
        if (isHighlighted || isDown)
        {
            g.setColour (p.inset.withAlpha (isDown ? 0.9f : 0.6f));
            g.fillRoundedRectangle (r, cornerRadius);
        }
        outline = p.hairline;
    }

    if (outline)
    {
        g.setColour (*outline);
        // The half-pixel inset keeps the one-pixel line inside the bounds: at width 32 it runs
        // from 0.5 to 31.5. The clamp stops a tiny button giving a negative size.
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, juce::jmax (r.getWidth() - 1.0f, 0.0f),
                                juce::jmax (r.getHeight() - 1.0f, 0.0f), cornerRadius, 1.0f);
    }

    if (glyph.isEmpty())
        return;

    // A custom colour wins over every style, even the white on an accent fill.
    juce::Colour colour;
    if (hasCustomColour)
        colour = customColour;
    else if (style == filledAccent)
        colour = juce::Colours::white;
    else if (style == toggle && toggledOn)
        colour = p.accent;
    else
        colour = (style == plain && (isHighlighted || isDown)) ? p.text : p.textSecondary;
    g.setColour (colour.withMultipliedAlpha (alpha));

    const auto size = juce::jmin (r.getWidth(), r.getHeight()) * glyphScale;
    // The copy leaves the field in grid units. A 32 by 32 button at scale 0.42 gives size 13.44,
    // so the path is scaled by 0.56 and moved to 9.28. Stroking comes after this, so strokeWidth
    // stays in pixels.
    auto path = glyph;
    path.applyTransform (juce::AffineTransform::scale (size / 24.0f)
                             .translated (r.getCentreX() - size / 2.0f, r.getCentreY() - size / 2.0f));

    if (stroked)
        g.strokePath (path, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    else
        g.fillPath (path);
}
