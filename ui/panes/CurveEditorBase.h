#pragma once

#include "ui/panes/EffectEditor.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class GestureRecorder;

// The shared part of the editors that draw a response or transfer curve with handles on it:
// reading the effect's settings, moving them live while a handle is dragged, recording each
// drag as one undo step, the plot frame and handles, and the mappings between values and plot
// positions on linear and logarithmic axes.
class CurveEditorBase : public EffectEditor
{
public:
    CurveEditorBase (AudioDocument&, int effectId);
    ~CurveEditorBase() override;

    void documentChanged() override { repaint(); }
    bool showsAllParameters() const override { return false; }

    // The plot: the bounds less room for level labels on the left and frequency labels below.
    juce::Rectangle<float> plotArea() const;

    // Values outside lo..hi land on the plot's edge; positions outside the plot give the ends.
    float valueToX (float v, float lo, float hi) const;
    float xToValue (float x, float lo, float hi) const;
    float valueToY (float v, float lo, float hi) const;
    float yToValue (float y, float lo, float hi) const;
    // Logarithmic axis; lo must be above 0.
    float logToX (float v, float lo, float hi) const;
    float xToLog (float x, float lo, float hi) const;

    bool isGestureActive() const noexcept { return ! gestureValues.empty(); }

protected:
    const EffectInstance* instance() const;

    // The setting as the effect holds it, 0 when the effect or the setting is missing. A setting
    // the running gesture moves reads as the gesture last set it, so a handle under the pointer
    // never jumps to a value the document reports meanwhile.
    float paramValue (const juce::String& id) const;

    // A gesture: the settings it moves and, when it moves several, the name of its undo step
    // (one moved setting gives a step named after the effect).
    void beginGesture (const juce::String& name, std::initializer_list<juce::String> ids);
    // Moves a setting live: a background render, no history.
    void setLive (const juce::String& id, float value);
    // Records the settings the gesture changed as one undo step; nothing without a gesture.
    void endGesture();

    // A curve across the plot, one point per pixel column: yAt gives its height at a plot x,
    // which is kept inside the plot.
    juce::Path plotCurve (const std::function<float (float x)>& yAt) const;
    void drawFrame (juce::Graphics&) const;
    void drawNode (juce::Graphics&, juce::Point<float> centre, juce::Colour, bool active) const;
    // A whole-number level label right-aligned left of the plot, centred on the line at y.
    void drawLevelLabel (juce::Graphics&, float level, float y) const;

    AudioDocument& document;
    const int effectId;

private:
    struct GestureValue
    {
        juce::String id;
        float value;
    };

    float documentValue (const juce::String& id) const;

    std::unique_ptr<GestureRecorder> gesture;
    std::vector<GestureValue> gestureValues;
};
