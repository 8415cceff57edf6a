#pragma once

#include "effects/Effect.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace knoblnf
{
// The rotary knob of the parameter controls: a track arc, the value arc in the accent colour
// and a thumb on it, all colours from the current palette.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
};

// The shared instance, created on first use and kept to process exit.
LookAndFeel& lookAndFeel();
} // namespace knoblnf

// The control of one numeric effect parameter: a knob, its caption and an editable read-out.
// Values come out live while the knob is dragged, and each finished change once more as a
// commit with the value it replaces, so the owner records one undo step per gesture. A press
// released without a move changed nothing and commits nothing.
class ParamKnob : public juce::Component
{
public:
    // The rotary slider; a double-click opens the value editor instead of resetting the value.
    class Knob : public juce::Slider
    {
    public:
        std::function<void()> onDoubleClick;
        void mouseDoubleClick (const juce::MouseEvent&) override;
    };

    ParamKnob();
    ~ParamKnob() override;

    std::function<void (float value)> onLiveChange;
    std::function<void (float newValue, float oldValue)> onCommit;

    void configure (const Effect::Param&);
    juce::String format (float v) const;
    // Follows a value from outside; it also becomes the old value of the next commit.
    void setValue (float v, juce::NotificationType);
    // Follows the owner's value: at once, or, while the knob is in the user's hands, once they
    // let it go without a change of their own (a press without a move, typing given up).
    void follow (float v);
    // While dragged or typed into, the knob keeps what the user is doing.
    bool isBusy() const;
    void commitValue (float v);
    void commitText();
    void applyTheme();

    float getValue() const { return (float) knob.getValue(); }
    Knob& getKnob() noexcept { return knob; }
    juce::Label& getValueLabel() noexcept { return valueLabel; }
    const juce::String& getCaption() const noexcept { return caption; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    void knobValueChanged();
    void knobDragStarted();
    void knobDragEnded();
    void showFollowedValue();

    Knob knob;
    juce::Label valueLabel;
    juce::String caption;
    juce::String unit;
    juce::Rectangle<int> captionArea;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float committedValue = 0.0f;
    bool movedWhilePressed = false;
    // The owner's latest value while the knob was busy.
    std::optional<float> followed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamKnob)
};
