#pragma once

#include "effects/Effect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The overdub editor's mix control, with the interface of the parameter knob the inspector
// uses: live values while dragged, then one commit with the value it replaces. It stands in
// until that knob is shared, and is meant to become an alias of it.
class OverdubMixKnob : public juce::Component
{
public:
    OverdubMixKnob();

    std::function<void (float value)> onLiveChange;
    std::function<void (float newValue, float oldValue)> onCommit;

    void configure (const Effect::Param&);
    void setValue (float v, juce::NotificationType);
    bool isBusy() const;
    float getValue() const { return (float) knob.getValue(); }
    juce::Slider& getKnob() noexcept { return knob; }

    void resized() override;

private:
    juce::Slider knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow };
    float committedValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdubMixKnob)
};
