#pragma once

#include "ui/panes/EffectEditor.h"

class LadderFilterEditor : public EffectEditor
{
public:
    LadderFilterEditor (AudioDocument&, int effectId);

    int getPreferredHeight() const override { return 190; }
    bool showsAllParameters() const override { return false; }
    void paint (juce::Graphics&) override {}

private:
    AudioDocument& document;
    int effectId;
};
