#pragma once

#include "ui/panes/CurveEditorBase.h"

// The ladder filter's magnitude response on a logarithmic frequency axis, with one node at the
// cutoff: left and right move the cutoff, up and down the resonance (through the level at the
// cutoff). A press alone changes nothing; a drag moves each setting by its own axis's movement
// from where the drag started, so a node pinned to the plot's top edge (its level lies above the
// scale) keeps its resonance through a sideways drag, give or take a pixel of jitter's worth.
class LadderFilterEditor : public CurveEditorBase
{
public:
    // The filter's settings as the response reads them.
    struct Settings
    {
        float cutoffHz = 1000.0f, resonance = 0.0f, drive = 1.0f;
        int mode = 0;
        double sampleRate = 44100.0;
    };

    LadderFilterEditor (AudioDocument&, int effectId);

    int getPreferredHeight() const override { return 190; }

    Settings live() const;
    // The filter's small-signal level in dB at frequency f: the ladder the effect runs, with its
    // saturation taken as linear, so quiet audio follows the curve and loud audio saturates.
    static float responseDb (float f, const Settings&);
    // The resonance (0..1) whose level at the cutoff is the given one.
    static float resonanceForLevel (float levelDb, Settings);

    juce::Point<float> cutoffNode() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void paintGrid (juce::Graphics&) const;
    void paintCurve (juce::Graphics&) const;

    bool dragging = false;
    // Whether the drag has left the press's x (the cutoff follows) or y (the resonance follows).
    bool movedAcross = false, movedUpOrDown = false;
    // The settings at the press, which the drag's movement changes.
    Settings atPress;
};
