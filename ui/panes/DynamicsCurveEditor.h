#pragma once

#include "ui/panes/CurveEditorBase.h"

// The static input-to-output level curve of the compressor, the limiter and the noise gate,
// with handles for the threshold and ratio (compressor, gate) or the ceiling (limiter).
class DynamicsCurveEditor : public CurveEditorBase
{
public:
    enum class Kind
    {
        compressor,
        limiter,
        gate
    };

    // The settings the curve is drawn from; each kind reads only its own.
    struct Levels
    {
        float threshold = -20.0f, ratio = 4.0f, ceiling = -1.0f, makeup = 0.0f;
    };

    DynamicsCurveEditor (AudioDocument&, int effectId, Kind kind);

    int getPreferredHeight() const override { return 190; }

    Levels live() const;
    // The output level in dB for a steady input level x, as the effect renders it.
    static float outDb (Kind, float x, const Levels&);
    // The lowest level on both axes (the top is 0 dB).
    float lowestLevel() const { return kind == Kind::gate ? -80.0f : -60.0f; }

    juce::Point<float> kneeNode() const;
    // Compressor: the curve at 0 dB input, on the right edge. Gate: where the curve below the
    // threshold leaves the plot through its bottom edge, so the handle moves as the ratio does.
    juce::Point<float> ratioHandle() const;
    juce::Point<float> ceilingNode() const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    enum class Target
    {
        none,
        threshold,
        ratio,
        ceiling
    };

    float toY (float level) const { return valueToY (level, lowestLevel(), 0.0f); }
    float toX (float level) const { return valueToX (level, lowestLevel(), 0.0f); }
    void paintGrid (juce::Graphics&) const;
    void paintCurve (juce::Graphics&) const;
    void paintHandles (juce::Graphics&) const;
    float ratioFromPointer (juce::Point<float> pointer, const Levels&) const;

    Target target = Target::none;
    Kind kind;
};
