/*
 * Draws a rotary knob with a caption and an editable value, and reports changes to its owner.
 * Movement with the button down goes out through onLiveChange; the release, typed text and other
 * changes go through commitValue(), which pairs the new value with the last committed one. Values
 * from the owner enter through follow(), which holds them back in followed while the user is
 * dragging or typing.
 */
#include "ui/panes/ParamKnob.h"

#include "ui/look/ThemeManager.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace knoblnf
{
void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto inner = juce::Rectangle<int> (x, y, width, height).reduced (4).toFloat();
    const auto centre = inner.getCentre();
    const float r = juce::jmin (inner.getWidth(), inner.getHeight()) * 0.5f;
    // The stroke is 16 percent of the radius but at least 2.5 pixels: a radius of 20 gives 3.2, a
    // radius of 10 gives 2.5. The arc is then drawn half a stroke further in, so its outer edge
    // stays within the radius.
    const float track = juce::jmax (0.16f * r, 2.5f);
    const float arcRadius = r - track * 0.5f;

    g.setColour (p.inset);
    g.fillEllipse (juce::Rectangle<float> (arcRadius, arcRadius).withCentre (centre));

    const juce::PathStrokeType stroke (track, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path trackArc;
    trackArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (p.hairline);
    g.strokePath (trackArc, stroke);

    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    auto valueColour = slider.isEnabled() ? p.accent : p.textDim;
    if (slider.isMouseOverOrDragging())
        valueColour = valueColour.brighter (0.2f);
    juce::Path valueArc;
    valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, angle, true);
    g.setColour (valueColour);
    g.strokePath (valueArc, stroke);

    const float thumb = 1.3f * track;
    // JUCE measures these angles clockwise from the top, so x takes the sine and y the negated
    // cosine: angle 0 puts the thumb straight above the centre.
    const juce::Point<float> thumbCentre (centre.x + arcRadius * std::sin (angle), centre.y - arcRadius * std::cos (angle));
    g.setColour (slider.isEnabled() ? p.text : p.textDim);
    g.fillEllipse (juce::Rectangle<float> (thumb, thumb).withCentre (thumbCentre));
}

LookAndFeel& lookAndFeel()
{
    static LookAndFeel instance;
    return instance;
}
} // namespace knoblnf

// The slider's own double-click handling is not called, so a double click opens the text editor
// and does not reset the value.
void ParamKnob::Knob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

ParamKnob::ParamKnob()
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&knoblnf::lookAndFeel());
    knob.setScrollWheelEnabled (false);
    addAndMakeVisible (knob);

    knob.onDoubleClick = [this]
    {
        valueLabel.showEditor();
    };
    knob.onValueChange = [this]
    {
        knobValueChanged();
    };
    knob.onDragStart = [this]
    {
        knobDragStarted();
    };
    knob.onDragEnd = [this]
    {
        knobDragEnded();
    };

    valueLabel.setJustificationType (juce::Justification::centred);
    // Editing starts on a double click, not a single one, and losing the focus keeps the typed
    // text.
    valueLabel.setEditable (false, true, false);
    valueLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    valueLabel.onTextChange = [this]
    {
        commitText();
    };
    valueLabel.onEditorHide = [this]
    {
        showFollowedValue();
    };
    addAndMakeVisible (valueLabel);

    applyTheme();
}

ParamKnob::~ParamKnob()
{
    // The look is a static shared by all these knobs, so the slider lets go of it before being
    // destroyed.
    knob.setLookAndFeel (nullptr);
}

void ParamKnob::knobValueChanged()
{
    const auto value = (float) knob.getValue();
    // Set silently, since a notification would run commitText() and commit the value a second
    // time.
    valueLabel.setText (format (value), juce::dontSendNotification);
    if (knob.isMouseButtonDown())
    {
        movedWhilePressed = true;
        if (onLiveChange)
            onLiveChange (value);
        return;
    }
    commitValue (value);
}

void ParamKnob::knobDragStarted()
{
    movedWhilePressed = false;
}

// A press released where it began leaves the value as the owner has it: committing the shown
// value would set again one that an undo during the hold took back, and drop the redo.
void ParamKnob::knobDragEnded()
{
    if (movedWhilePressed)
        commitValue ((float) knob.getValue());
    else
        showFollowedValue();
    movedWhilePressed = false;
}

void ParamKnob::showFollowedValue()
{
    // The exchange empties followed as it reads it, so a held-back value is shown once; with none
    // waiting, nothing happens.
    if (const auto value = std::exchange (followed, std::nullopt))
        setValue (*value, juce::dontSendNotification);
}

void ParamKnob::configure (const Effect::Param& param)
{
    caption = param.label;
    unit = param.unit;
    minimum = param.min;
    maximum = param.max;
    knob.setRange (minimum, maximum, 0.0);

    const bool frequency = param.id.containsIgnoreCase ("hz");
    // A wide frequency range gets its geometric mean at mid-travel: 20 to 20000 has a ratio of
    // 1000, so the middle of the turn is about 632. Other ranges are set back to linear, which
    // matters when the knob is configured again. The range must be set first, as the skew is
    // worked out from it.
    if (frequency && minimum > 0.0f && maximum / juce::jmax (minimum, 0.000001f) > 50.0f)
        knob.setSkewFactorFromMidPoint (std::sqrt ((double) minimum * (double) maximum));
    else
        knob.setSkewFactor (1.0);

    setValue (param.value, juce::dontSendNotification);
    repaint();
}

// Precision falls as the value grows: 5 gives "5.00", 42.5 gives "42.5" and 250 gives "250". Only
// the unit "Hz" switches to kHz, so 1500 becomes "1.50 kHz".
juce::String ParamKnob::format (float v) const
{
    const auto magnitude = std::abs (v);
    if (unit == "Hz" && magnitude >= 1000.0f)
        return juce::String (v / 1000.0f, 2) + " kHz";

    juce::String text;
    if (magnitude < 10.0f)
        text = juce::String (v, 2);
    else if (magnitude < 100.0f)
        text = juce::String (v, 1);
    else
    {
        char buffer[32];
        std::snprintf (buffer, sizeof (buffer), "%g", (double) v);
        text = buffer;
    }
    return unit.isEmpty() ? text : text + " " + unit;
}

void ParamKnob::follow (float v)
{
    // Only the newest value is kept while the user is busy, and a commit discards it.
    if (isBusy())
        followed = v;
    else
        setValue (v, juce::dontSendNotification);
}

void ParamKnob::setValue (float v, juce::NotificationType notification)
{
    followed.reset();
    // The slider is set before committedValue, so a synchronous notification still finds the old
    // value to report.
    knob.setValue (v, notification);
    committedValue = v;
    valueLabel.setText (format (v), juce::dontSendNotification);
}

bool ParamKnob::isBusy() const
{
    return knob.isMouseButtonDown() || valueLabel.isBeingEdited();
}

void ParamKnob::commitValue (float v)
{
    followed.reset();
    const auto old = committedValue;
    // Updated before the callback, because the owner may call setValue() from inside onCommit, as
    // OverdubEditor does after an undo, and that value must stand.
    committedValue = v;
    if (onCommit)
        onCommit (v, old);
}

void ParamKnob::commitText()
{
    const auto text = valueLabel.getText().trim();
    auto v = text.getFloatValue();
    // The letter k scales by a thousand, so both "1.5k" and the knob's own "1.50 kHz" give 1500.
    // Text without a number reads as 0 and is then limited to the range.
    if (text.containsIgnoreCase ("k"))
        v *= 1000.0f;
    v = juce::jlimit (minimum, maximum, v);

    // Set silently so that the line below makes the only commit. The label is then rewritten in
    // the standard form.
    knob.setValue (v, juce::dontSendNotification);
    commitValue (v);
    valueLabel.setText (format (v), juce::dontSendNotification);
}

void ParamKnob::applyTheme()
{
    const auto& p = ThemeManager::getInstance().palette;
    valueLabel.setColour (juce::Label::textColourId, p.text);
    valueLabel.setColour (juce::Label::backgroundWhenEditingColourId, p.inset);
    valueLabel.setColour (juce::Label::textWhenEditingColourId, p.text);
    repaint();
}

void ParamKnob::resized()
{
    auto area = getLocalBounds().reduced (2, 0);
    // Reserves 26 pixels for the texts and stops growing at a height of 72: at 72 the knob gets
    // 46, the caption 13 and the value the last 13. Below 26 the knob's side is 0, never negative.
    const int side = juce::jmax (juce::jmin (getHeight(), 72) - 26, 0);
    knob.setBounds (area.getX() + (area.getWidth() - side) / 2, area.getY(), side, side);
    area.removeFromTop (side);
    captionArea = area.removeFromTop (juce::jmin (area.getHeight(), 13));
    valueLabel.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), 16)));
}

void ParamKnob::paint (juce::Graphics& g)
{
    g.setColour (ThemeManager::getInstance().palette.textDim);
    g.setFont (juce::Font (10.0f));
    g.drawText (caption, captionArea, juce::Justification::centred, true);
}
