#pragma once

#include "ui/panes/EffectEditor.h"

class DynamicsCurveEditor : public EffectEditor
{
public:
    enum class Kind
    {
        compressor,
        limiter,
        gate
    };

    DynamicsCurveEditor (AudioDocument&, int effectId, Kind kind);

    int getPreferredHeight() const override { return 190; }
    bool showsAllParameters() const override { return false; }
    void paint (juce::Graphics&) override {}

private:
    AudioDocument& document;
    int effectId;
    Kind kind;
};
