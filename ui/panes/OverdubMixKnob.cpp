/*
 * Wraps a JUCE slider so that a drag sends live values and one commit at its end, while a change
 * made without the mouse button commits at once.
 */
#include "ui/panes/OverdubMixKnob.h"

OverdubMixKnob::OverdubMixKnob()
{
    knob.setScrollWheelEnabled (false);
    knob.setTextBoxIsEditable (false);
    knob.onValueChange = [this]
    {
        const auto value = getValue();
        // With the button down the value is only passed on live; committedValue stays put, so
        // onDragEnd can report where the drag began.
        if (knob.isMouseButtonDown())
        {
            if (onLiveChange)
                onLiveChange (value);
            return;
        }
        if (onCommit)
            onCommit (value, committedValue);
        committedValue = value;
    };
    knob.onDragEnd = [this]
    {
        const auto value = getValue();
        if (onCommit)
            onCommit (value, committedValue);
        committedValue = value;
    };
    addAndMakeVisible (knob);
}

void OverdubMixKnob::configure (const Effect::Param& param)
{
    knob.setRange (param.min, param.max);
    setValue (param.value, juce::dontSendNotification);
}

void OverdubMixKnob::setValue (float v, juce::NotificationType notification)
{
    knob.setValue (v, notification);
    committedValue = v;
}

bool OverdubMixKnob::isBusy() const
{
    return knob.isMouseButtonDown();
}

void OverdubMixKnob::resized()
{
    knob.setBounds (getLocalBounds());
}
