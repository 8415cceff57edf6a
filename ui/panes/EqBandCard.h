#pragma once

#include "ui/panes/ParametricEQEditor.h"

// One band of the equaliser in the editor's rack: its switch, colour, type and values, with
// steppers and a remove button. It keeps nothing but what it shows; every click goes to the
// editor through a callback bound to the band, and the editor pushes the band back with update.
class ParametricEQEditor::BandCard : public juce::Component
{
public:
    class ToggleChip : public juce::Button
    {
    public:
        ToggleChip() : juce::Button ("on") {}
        juce::Colour colour;
        bool on = true;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class FlatButton : public juce::Button
    {
    public:
        FlatButton() : juce::Button ("flat") {}
        juce::String text;
        float fontHeight = 11.0f;
        bool bold = false;
        juce::Justification justification = juce::Justification::centred;
        std::function<juce::Colour()> textColour;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    class StepButton : public juce::Button
    {
    public:
        explicit StepButton (bool isUp) : juce::Button ("step"), up (isUp) {}
        const bool up;

    protected:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    };

    BandCard();

    void update (const ParametricEQ::Band& band, bool isSelected, juce::Colour colour, bool removable);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onSelect, onToggle, onRemove, onTypeMenu;
    std::function<void (bool up)> onStepFreq, onStepGain, onStepQ;

    juce::Colour bandColour = juce::Colours::transparentBlack;
    bool selected = false;
    bool on = true;
    bool hasGain = true;
    juce::String typeText, freqText, gainText, qText;
    juce::String gainLabel { "Gain" };
    juce::Rectangle<int> dot, freqRow, gainRow, qRow;

    ToggleChip onSwitch;
    FlatButton typeButton;
    FlatButton removeButton;
    StepButton freqUp { true }, freqDown { false }, gainUp { true }, gainDown { false }, qUp { true }, qDown { false };

private:
    void paintRow (juce::Graphics&, juce::Rectangle<int> row, const juce::String& label, const juce::String& value) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandCard)
};
