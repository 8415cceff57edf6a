#pragma once

#include "ui/panes/EffectEditor.h"

class WaveshaperEditor : public EffectEditor
{
public:
    enum class Kind
    {
        saturation,
        distortion,
        bitcrusher
    };

    WaveshaperEditor (AudioDocument&, int effectId, Kind kind);

    int getPreferredHeight() const override { return 170; }
    bool showsAllParameters() const override { return false; }
    void paint (juce::Graphics&) override {}

private:
    AudioDocument& document;
    int effectId;
    Kind kind;
};
