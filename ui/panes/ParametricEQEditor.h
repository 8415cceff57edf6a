#pragma once

#include "ui/panes/EffectEditor.h"

class ParametricEQEditor : public EffectEditor
{
public:
    ParametricEQEditor (AudioDocument&, int effectId);

    int getPreferredHeight() const override { return 200; }
    bool showsAllParameters() const override { return true; }
    void paint (juce::Graphics&) override {}

private:
    AudioDocument& document;
    int effectId;
};
