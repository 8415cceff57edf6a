#pragma once

#include "ui/panes/EffectEditor.h"

class OverdubEditor : public EffectEditor
{
public:
    OverdubEditor (AudioDocument&, int effectId, SnippetLibrary&, AudioEngine&);

    int getPreferredHeight() const override { return 184; }
    bool showsAllParameters() const override { return true; }
    void paint (juce::Graphics&) override {}

private:
    AudioDocument& document;
    int effectId;
};
