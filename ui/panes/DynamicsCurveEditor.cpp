#include "ui/panes/DynamicsCurveEditor.h"

#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float handleReach = 13.0f;

// The limiter runs JUCE's limiter: a fixed 4:1 stage above -10 dB, a brick wall at the ceiling,
// 3.75 dB of make-up and a clip at full scale, after which the effect scales the range so its
// peak lands on the ceiling. For material whose onsets reach the wall that leaves the first
// stage lifted by 3.75 dB and held at the ceiling.
constexpr float limiterStageThreshold = -10.0f;
constexpr float limiterStageRatio = 4.0f;
constexpr float limiterMakeup = 3.75f;

float limiterOut (float x, float ceiling)
{
    const auto firstStage = x < limiterStageThreshold ? x : limiterStageThreshold + (x - limiterStageThreshold) / limiterStageRatio;
    return std::min (firstStage + limiterMakeup, ceiling);
}
} // namespace

DynamicsCurveEditor::DynamicsCurveEditor (AudioDocument& doc, int id, Kind k) : CurveEditorBase (doc, id), kind (k) {}

DynamicsCurveEditor::Levels DynamicsCurveEditor::live() const
{
    Levels levels;
    if (kind == Kind::limiter)
    {
        levels.ceiling = paramValue ("ceiling_db");
        return levels;
    }
    levels.threshold = paramValue ("threshold_db");
    levels.ratio = paramValue ("ratio");
    if (kind == Kind::compressor)
        levels.makeup = paramValue ("makeup_db");
    return levels;
}

float DynamicsCurveEditor::outDb (Kind kind, float x, const Levels& l)
{
    const auto ratio = std::max (l.ratio, 1.0f);
    switch (kind)
    {
        case Kind::compressor:
            return (x < l.threshold ? x : l.threshold + (x - l.threshold) / ratio) + l.makeup;
        case Kind::limiter:
            return limiterOut (x, l.ceiling);
        case Kind::gate:
            return x >= l.threshold ? x : l.threshold + (x - l.threshold) * ratio;
    }
    return x;
}

juce::Point<float> DynamicsCurveEditor::kneeNode() const
{
    const auto l = live();
    return { toX (l.threshold), toY (l.threshold + (kind == Kind::compressor ? l.makeup : 0.0f)) };
}

juce::Point<float> DynamicsCurveEditor::ratioHandle() const
{
    const auto l = live();
    if (kind == Kind::gate)
    {
        const auto crossing = l.threshold + (lowestLevel() - l.threshold) / std::max (l.ratio, 1.0f);
        return { toX (crossing), plotArea().getBottom() };
    }
    return { plotArea().getRight(), toY (outDb (kind, 0.0f, l)) };
}

juce::Point<float> DynamicsCurveEditor::ceilingNode() const
{
    return { plotArea().getCentreX(), toY (live().ceiling) };
}

// Painting ---------------------------------------------------------------------------------------

void DynamicsCurveEditor::paint (juce::Graphics& g)
{
    drawFrame (g);
    g.setFont (juce::Font (9.0f));
    paintGrid (g);
    paintCurve (g);
    paintHandles (g);
}

void DynamicsCurveEditor::paintGrid (juce::Graphics& g) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto p = plotArea();
    for (auto level = lowestLevel(); level <= 0.0f; level += 12.0f)
    {
        const auto y = (float) (int) toY (level);
        const auto x = (float) (int) toX (level);
        g.setColour (palette.hairline);
        g.drawLine (p.getX(), y, p.getRight(), y, 1.0f);
        g.drawLine (x, p.getY(), x, p.getBottom(), 1.0f);
        drawLevelLabel (g, level, y);
    }
    g.setColour (palette.border);
    g.drawLine (p.getX(), p.getBottom(), p.getRight(), p.getY(), 1.0f);
}

void DynamicsCurveEditor::paintCurve (juce::Graphics& g) const
{
    const auto l = live();
    const auto curve = plotCurve ([&] (float x)
                                  { return toY (outDb (kind, xToValue (x, lowestLevel(), 0.0f), l)); });
    g.setColour (ThemeManager::getInstance().palette.accent);
    g.strokePath (curve, juce::PathStrokeType (2.2f));
}

void DynamicsCurveEditor::paintHandles (juce::Graphics& g) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    if (kind == Kind::limiter)
    {
        const auto node = ceilingNode();
        const auto p = plotArea();
        g.setColour (palette.accent.withAlpha (0.5f));
        g.drawLine (p.getX(), (float) (int) node.y, p.getRight(), (float) (int) node.y, 1.0f);
        drawNode (g, node, palette.accent, target == Target::ceiling);
        return;
    }
    drawNode (g, kneeNode(), palette.accent, target == Target::threshold);
    drawNode (g, ratioHandle(), palette.accentBright, target == Target::ratio);
}

// Dragging ---------------------------------------------------------------------------------------

void DynamicsCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    target = Target::none;
    if (kind == Kind::limiter)
    {
        target = Target::ceiling;
        beginGesture ("Adjust ceiling", { "ceiling_db" });
        mouseDrag (e);
        return;
    }
    if (e.position.getDistanceFrom (kneeNode()) <= handleReach)
    {
        target = Target::threshold;
        beginGesture ("Adjust threshold", { "threshold_db" });
    }
    else if (e.position.getDistanceFrom (ratioHandle()) <= handleReach)
    {
        target = Target::ratio;
        beginGesture ("Adjust ratio", { "ratio" });
    }
    if (target != Target::none)
        repaint();
}

float DynamicsCurveEditor::ratioFromPointer (juce::Point<float> pointer, const Levels& l) const
{
    if (kind == Kind::gate)
    {
        // The handle rides the bottom edge: the ratio whose curve leaves the plot there.
        const auto distance = xToValue (pointer.x, lowestLevel(), 0.0f) - l.threshold;
        const auto ratio = distance > -0.01f ? 100.0f : (lowestLevel() - l.threshold) / distance;
        return std::clamp (ratio, 1.0f, 100.0f);
    }
    // The curve at 0 dB input lies threshold × (1 - 1 / ratio) below 0 dB (before make-up); a
    // pointer at or below the threshold's level asks for the steepest ratio.
    const auto above = yToValue (pointer.y, lowestLevel(), 0.0f) - l.makeup - l.threshold;
    const auto ratio = above < 0.01f ? 20.0f : -l.threshold / above;
    return std::clamp (ratio, 1.0f, 20.0f);
}

void DynamicsCurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (target == Target::none)
        return;
    const auto l = live();
    switch (target)
    {
        case Target::threshold:
            setLive ("threshold_db", xToValue (e.position.x, lowestLevel(), 0.0f));
            break;
        case Target::ratio:
            setLive ("ratio", ratioFromPointer (e.position, l));
            break;
        case Target::ceiling:
            setLive ("ceiling_db", std::clamp (yToValue (e.position.y, lowestLevel(), 0.0f), -24.0f, 0.0f));
            break;
        case Target::none:
            break;
    }
    repaint();
}

void DynamicsCurveEditor::mouseUp (const juce::MouseEvent&)
{
    if (target == Target::none)
        return;
    endGesture();
    target = Target::none;
    repaint();
}
