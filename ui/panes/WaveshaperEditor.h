#pragma once

#include "ui/panes/CurveEditorBase.h"

// The static transfer curve (output sample against input sample, both -1..1) of the saturation,
// distortion and bitcrusher effects; a vertical drag in the plot changes the drive.
class WaveshaperEditor : public CurveEditorBase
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

    // The output for input x, as the effect shapes it.
    float transfer (float x) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    int choice (const juce::String& id) const;
    float driveSpan() const { return kind == Kind::distortion ? 60.0f : 36.0f; }
    void paintCurve (juce::Graphics&) const;
    void paintNote (juce::Graphics&) const;

    Kind kind;
    bool dragging = false;
    float driveAtStart = 0.0f;
    float pointerYAtStart = 0.0f;
};
