/*
 * Plots output against input for a waveshaping effect and turns a vertical drag into a drive
 * change. paint draws the axes and the identity line first, then the curve over them, with
 * transfer supplying each height from the parameters as they stand at that moment. mouseDown opens
 * a gesture, mouseDrag writes the drive and mouseUp closes it; the last two do nothing unless the
 * first set the dragging flag.
 */
#include "ui/panes/WaveshaperEditor.h"

#include "effects/Bitcrusher.h"
#include "effects/Distortion.h"
#include "effects/EffectHelpers.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>

WaveshaperEditor::WaveshaperEditor (AudioDocument& doc, int id, Kind k) : CurveEditorBase (doc, id), kind (k) {}

int WaveshaperEditor::choice (const juce::String& id) const
{
    // Rounded rather than truncated, so a choice held as 0.9999 still reads as 1.
    return (int) std::lround (paramValue (id));
}

float WaveshaperEditor::transfer (float x) const
{
    switch (kind)
    {
        case Kind::saturation:
        {
            // The effect passes audio through untouched when the drive gain is zero.
            const auto drive = effecthelpers::dbToGain (paramValue ("drive_db"));
            // Written as a negation so that a NaN drive returns x too; the division below needs a
            // drive above zero.
            if (! (drive > 0.0f))
                return x;
            const auto driven = drive * x;
            // Dividing by the drive again keeps the slope at 1 around zero and lowers the ceiling
            // to 1 / drive: clamped with a drive of 2, 0.25 stays 0.25 while 0.8 gives 0.5.
            return (choice ("mode") == 0 ? std::tanh (driven) : std::clamp (driven, -1.0f, 1.0f)) / drive;
        }
        case Kind::distortion:
            return Distortion::transferShape (x, paramValue ("drive_db"), choice ("mode"), paramValue ("bias"));
        case Kind::bitcrusher:
        {
            // The crusher's own level count (2^bits - 1 steps above zero) and its dry/wet mix.
            Bitcrusher crusher;
            crusher.setParameter ("bit_depth", paramValue ("bit_depth"));
            const auto levels = crusher.quantisationLevels();
            const auto mix = paramValue ("mix");
            // With 3 levels and a mix of 1, an input of 0.5 becomes round (1.5) / 3 = 0.667; a mix
            // of 0.5 gives 0.583.
            return x * (1.0f - mix) + mix * std::round (x * levels) / levels;
        }
    }
    return x;
}

void WaveshaperEditor::paint (juce::Graphics& g)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto p = plotArea();
    drawFrame (g);
    g.setColour (palette.hairline);
    const auto zeroY = (float) (int) valueToY (0.0f, -1.0f, 1.0f);
    const auto zeroX = (float) (int) valueToX (0.0f, -1.0f, 1.0f);
    g.drawLine (p.getX(), zeroY, p.getRight(), zeroY, 1.0f);
    g.drawLine (zeroX, p.getY(), zeroX, p.getBottom(), 1.0f);
    g.setColour (palette.border);
    g.drawLine (p.getX(), p.getBottom(), p.getRight(), p.getY(), 1.0f);
    paintCurve (g);
    paintNote (g);
}

void WaveshaperEditor::paintCurve (juce::Graphics& g) const
{
    const auto curve = plotCurve ([this] (float x)
                                  { return valueToY (transfer (xToValue (x, -1.0f, 1.0f)), -1.0f, 1.0f); });
    g.setColour (ThemeManager::getInstance().palette.accent);
    g.strokePath (curve, juce::PathStrokeType (2.2f));
}

void WaveshaperEditor::paintNote (juce::Graphics& g) const
{
    const char* note = kind == Kind::distortion ? "static transfer \xe2\x80\x94 tone/mix not shown"
        : kind == Kind::bitcrusher              ? "bit-depth quantization \xe2\x80\x94 rate not shown"
                                                : nullptr;
    if (note == nullptr)
        return;
    g.setColour (ThemeManager::getInstance().palette.textDim);
    g.setFont (juce::Font (9.0f));
    g.drawText (juce::String::fromUTF8 (note), plotArea().reduced (4.0f), juce::Justification::bottomLeft, true);
}

void WaveshaperEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto p = plotArea();
    const auto inside = e.position.x >= p.getX() && e.position.x < p.getRight() && e.position.y >= p.getY() && e.position.y < p.getBottom();
    // The right and bottom edges count as outside. The bitcrusher's curve uses no drive, so it has
    // no drag.
    if (kind == Kind::bitcrusher || ! inside)
        return;
    dragging = true;
    driveAtStart = paramValue ("drive_db");
    pointerYAtStart = e.position.y;
    beginGesture ("Adjust drive", { "drive_db" });
}

void WaveshaperEditor::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging)
        return;
    const auto span = driveSpan();
    // Measured from the press, not from the last event, so rounding does not add up. The full plot
    // height covers the whole span: in a 150 px plot, 50 px upwards adds 12 dB to a saturation
    // drive (span 36).
    const auto moved = (pointerYAtStart - e.position.y) / std::max (plotArea().getHeight(), 1.0f) * span;
    setLive ("drive_db", std::clamp (driveAtStart + moved, 0.0f, span));
    repaint();
}

void WaveshaperEditor::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    endGesture();
    dragging = false;
}
