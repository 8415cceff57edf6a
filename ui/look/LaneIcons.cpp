/*
 * Draws a checkbox and a trash can straight into the caller's graphics context, keeping no state
 * between calls. Points are fractions of the given rectangle, so the shapes stretch with it, while
 * corner radii and line widths are fixed.
 */
#include "ui/look/LaneIcons.h"
#include "ui/look/ThemeManager.h"

namespace laneicons
{
void drawCheckbox (juce::Graphics& g, juce::Rectangle<float> r, bool on)
{
    const auto& p = ThemeManager::getInstance().palette;
    if (! on)
    {
        g.setColour (p.textDim);
        // The stroke is centred on the edge, so 0.75 of it falls outside r.
        g.drawRoundedRectangle (r, 3.5f, 1.5f);
        return;
    }

    g.setColour (p.accent);
    g.fillRoundedRectangle (r, 3.5f);

    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    juce::Path tick;
    // In a 16 by 16 box at the origin the tick runs (3.84, 8.32), (6.72, 11.52), (12.48, 4.48).
    tick.startNewSubPath (x + 0.24f * w, y + 0.52f * h);
    tick.lineTo (x + 0.42f * w, y + 0.72f * h);
    tick.lineTo (x + 0.78f * w, y + 0.28f * h);
    g.setColour (juce::Colours::white);
    g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawTrashIcon (juce::Graphics& g, juce::Rectangle<float> r, bool enabled)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.setColour (enabled ? p.text : p.textDim);

    const auto x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const auto lidY = y + 0.24f * h;
    // Needs at least one point, since the first is read unchecked. The path is never closed, so no
    // line joins its ends.
    const auto openPath = [] (std::initializer_list<juce::Point<float>> points)
    {
        juce::Path path;
        path.startNewSubPath (*points.begin());
        for (auto it = points.begin() + 1; it != points.end(); ++it)
            path.lineTo (*it);
        return path;
    };
    // Butt ends stop exactly at the end points, so handle and body do not poke through the lid
    // line.
    const auto mitred = [] (float width)
    {
        return juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    };

    g.drawLine (x + 0.06f * w, lidY, x + 0.94f * w, lidY, 1.3f);
    g.strokePath (openPath ({ { x + 0.36f * w, lidY }, { x + 0.40f * w, y + 0.08f * h }, { x + 0.60f * w, y + 0.08f * h }, { x + 0.64f * w, lidY } }),
                  mitred (1.1f));
    g.strokePath (openPath ({ { x + 0.18f * w, lidY + 1.0f }, { x + 0.25f * w, y + 0.9f * h }, { x + 0.75f * w, y + 0.9f * h }, { x + 0.82f * w, lidY + 1.0f } }),
                  mitred (1.2f));
    // At height 20 the lid lies at 4.8 and the slats run from 7.6 to 16, short of the floor at 18.
    for (const auto slatX : { x + 0.42f * w, x + 0.58f * w })
        g.drawLine (slatX, lidY + 0.14f * h, slatX, y + 0.8f * h, 0.9f);
}
} // namespace laneicons
