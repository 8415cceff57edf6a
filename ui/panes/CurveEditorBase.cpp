/*
 * Common ground for editors that show an effect's parameters as a curve with draggable nodes.
 * Values are read from the document by effect id, except during a gesture, when values held here
 * take precedence. A drag runs beginGesture, setLive for each move, then endGesture, with a
 * GestureRecorder passing the changes on. The mapping functions convert between parameter values
 * and positions in plotArea, and the drawing helpers use the same area.
 */
#include "ui/panes/CurveEditorBase.h"

#include "document/AudioDocument.h"
#include "document/GestureRecorder.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>

namespace
{
float clamp01 (float t)
{
    return std::clamp (t, 0.0f, 1.0f);
}
} // namespace

CurveEditorBase::CurveEditorBase (AudioDocument& doc, int id) : document (doc), effectId (id) {}

// A drag still running when the editor goes is recorded by the recorder's own end.
CurveEditorBase::~CurveEditorBase() = default;

const EffectInstance* CurveEditorBase::instance() const
{
    // Looked up on each call rather than kept, so callers get the document's current answer for
    // this id.
    return document.find (effectId);
}

float CurveEditorBase::documentValue (const juce::String& id) const
{
    const auto param = document.findEffectParameter (effectId, id);
    // A parameter that isn't found reads as 0.
    return param.has_value() ? param->value : 0.0f;
}

// During a gesture the held values win, so the curve follows the drag whatever the document holds
// at that moment.
float CurveEditorBase::paramValue (const juce::String& id) const
{
    for (const auto& held : gestureValues)
        if (held.id == id)
            return held.value;
    return documentValue (id);
}

void CurveEditorBase::beginGesture (const juce::String& name, std::initializer_list<juce::String> ids)
{
    // Closes a gesture still open, so that its recorder ends and its held values don't mix with
    // the new ones.
    endGesture();
    gesture = std::make_unique<GestureRecorder> (document, name);
    for (const auto& id : ids)
    {
        gestureValues.push_back ({ id, documentValue (id) });
        gesture->captureParameter (effectId, id);
    }
}

void CurveEditorBase::setLive (const juce::String& id, float value)
{
    // Outside a gesture there is nothing to record to, so the change is dropped.
    if (gesture == nullptr)
        return;
    // Only ids named in beginGesture are held. Another id still goes to the recorder, but
    // paramValue keeps reading it from the document.
    for (auto& held : gestureValues)
        if (held.id == id)
            held.value = value;
    gesture->setParameter (effectId, id, value);
}

// Does nothing harmful without a gesture, which lets beginGesture call it first. Once the held
// values are cleared, paramValue reads the document again.
void CurveEditorBase::endGesture()
{
    if (gesture != nullptr)
        gesture->end();
    gesture.reset();
    gestureValues.clear();
}

juce::Rectangle<float> CurveEditorBase::plotArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    // Leaves 34 px at the left for the level labels, 10 above, 12 at the right and 16 below: 300
    // by 150 gives a plot of 254 by 124 at (34, 10).
    return { bounds.getX() + 34.0f, bounds.getY() + 10.0f, std::max (0.0f, bounds.getWidth() - 46.0f),
             std::max (0.0f, bounds.getHeight() - 26.0f) };
}

float CurveEditorBase::valueToX (float v, float lo, float hi) const
{
    const auto p = plotArea();
    // Values outside the range land on the plot's edge, and the tiny floor avoids dividing by zero
    // when lo equals hi. With that plot, -15 in -60..0 is 0.75 of the way, at x = 224.5.
    return p.getX() + clamp01 ((v - lo) / std::max (hi - lo, 1.0e-9f)) * p.getWidth();
}

float CurveEditorBase::xToValue (float x, float lo, float hi) const
{
    const auto p = plotArea();
    return lo + clamp01 ((x - p.getX()) / std::max (p.getWidth(), 1.0f)) * (hi - lo);
}

float CurveEditorBase::valueToY (float v, float lo, float hi) const
{
    const auto p = plotArea();
    // Screen y grows downwards, so lo sits at the bottom: the same -15 lands at 134 - 93 = 41.
    return p.getBottom() - clamp01 ((v - lo) / std::max (hi - lo, 1.0e-9f)) * p.getHeight();
}

float CurveEditorBase::yToValue (float y, float lo, float hi) const
{
    const auto p = plotArea();
    // Divides by at least 1 so that a plot without height still gives a value in range.
    return lo + clamp01 ((p.getBottom() - y) / std::max (p.getHeight(), 1.0f)) * (hi - lo);
}

float CurveEditorBase::logToX (float v, float lo, float hi) const
{
    const auto p = plotArea();
    const auto limited = std::clamp (v, lo, hi);
    // Needs 0 < lo < hi. Equal ratios take equal widths: in 20..20000, 200 lies a third of the way
    // across.
    return p.getX() + p.getWidth() * std::log10 (limited / lo) / std::log10 (hi / lo);
}

float CurveEditorBase::xToLog (float x, float lo, float hi) const
{
    const auto p = plotArea();
    // The inverse of logToX: halfway across 20..20000 gives 20 * sqrt(1000), about 632.
    return lo * std::pow (hi / lo, clamp01 ((x - p.getX()) / std::max (p.getWidth(), 1.0f)));
}

// Samples yAt once a pixel, both ends included, so a plot 254 wide gets 255 points. yAt takes and
// returns component coordinates, so it has to do the mapping to and from values itself.
juce::Path CurveEditorBase::plotCurve (const std::function<float (float x)>& yAt) const
{
    const auto p = plotArea();
    juce::Path curve;
    for (int i = 0; i <= (int) p.getWidth(); ++i)
    {
        const auto x = p.getX() + (float) i;
        // Holds a curve that leaves the range on the frame instead of letting it cross the labels.
        const auto y = std::clamp (yAt (x), p.getY(), p.getBottom());
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    return curve;
}

void CurveEditorBase::drawFrame (juce::Graphics& g) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto p = plotArea();
    g.setColour (palette.inset);
    g.fillRect (p);
    g.setColour (palette.hairline);
    g.drawRect (p, 1.0f);
}

void CurveEditorBase::drawNode (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour, bool active) const
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto radius = active ? 8.0f : 6.0f;
    // The halo is painted first so that the node covers its middle.
    if (active)
    {
        g.setColour (colour.withAlpha (0.28f));
        g.fillEllipse (juce::Rectangle<float> (24.0f, 24.0f).withCentre (centre));
    }
    const auto circle = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    g.setColour (colour);
    g.fillEllipse (circle);
    g.setColour (palette.isDark ? juce::Colour (0xff0e0f12) : juce::Colours::white);
    g.drawEllipse (circle, active ? 2.0f : 1.4f);
}

void CurveEditorBase::drawLevelLabel (juce::Graphics& g, float level, float y) const
{
    const auto p = plotArea();
    g.setColour (ThemeManager::getInstance().palette.textDim);
    // The 28 px box ends 4 px left of the plot and is centred on y. The level is rounded, so -17.6
    // reads -18, and the font is whatever the caller has set on g.
    g.drawText (juce::String ((int) std::lround (level)), juce::Rectangle<float> (p.getX() - 32.0f, y - 6.0f, 28.0f, 12.0f),
                juce::Justification::centredRight, false);
}
