#pragma once

#include "effects/ParametricEQ.h"
#include "ui/panes/EffectEditor.h"
#include "ui/panes/EqBackdrop.h"

#include <functional>
#include <memory>
#include <vector>

class GestureRecorder;

// The equaliser's editor: its combined response over a logarithmic frequency axis with one
// handle per band, a faint spectrum of the processed audio behind it, and a rack of band cards
// with exact values and steppers. Every change goes into the document as the effect's own
// parameters, or as a replaced effect when bands come and go.
class ParametricEQEditor : public EffectEditor
{
public:
    class BandCard;

    class CallbackTimer : public juce::Timer
    {
    public:
        std::function<void()> callback;
        void timerCallback() override
        {
            if (callback)
                callback();
        }
    };

    static constexpr int maxBands = 8;

    ParametricEQEditor (AudioDocument&, int effectId);
    ~ParametricEQEditor() override;

    int getPreferredHeight() const override;
    void documentChanged() override;
    void themeChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    static juce::Colour bandColour (int index);
    static juce::String typeName (int type);
    // Peaks and shelves; a type out of range renders as a peak, so it has a gain too.
    static bool usesGain (ParametricEQ::BandType type);

    // Band operations, as the handles, the menu and the cards use them.
    void selectBand (int index);
    void removeBand (int index);
    void toggleBand (int index);
    void stepFreq (int index, bool up);
    void stepGain (int index, bool up);
    void stepQ (int index, bool up);
    void showTypeMenu (int index);
    // The type menu of a band (empty without it) and what its items do: 1 to 6 set the type,
    // 100 removes the band, 0 (dismissed) does nothing.
    juce::PopupMenu typeMenu (int index) const;
    void typeMenuChosen (int index, int result);
    // What the menu opened now for a band does with its result when it closes: typeMenuChosen,
    // unless bands came or went meanwhile and the index may name another band.
    std::function<void (int result)> typeMenuHandler (int index);
    void setBandType (int index, int type);
    void addBandAt (float freqHz, float gainDb);
    void resetBands();

    // The band whose handle lies within 11 px of the point (the earlier one on a tie), or -1.
    int hitBand (juce::Point<float> position) const;
    // One band's own response, as if it were the only band and switched on; 0 without it.
    float bandResponseDb (int index, float freqHz) const;
    // The combined response as drawn: one point per pixel column of the graph.
    std::vector<juce::Point<float>> totalResponseCurve() const;
    // Where a band's handle is drawn.
    juce::Point<float> handlePosition (int index) const;

    // Geometry
    juce::Rectangle<float> graphArea() const;
    float limitHz() const;
    float freqToX (float freqHz) const;
    float xToFreq (float x) const;
    float gainToY (float gainDb) const;
    float yToGain (float y) const;
    float specToY (float levelDb) const;

    const ParametricEQ* eq() const;
    int getSelectedBand() const noexcept { return selectedBand; }
    int getNumCards() const noexcept { return (int) cards.size(); }
    BandCard* getCard (int index) const;
    const EqBackdrop::Levels& getBackdrop() const noexcept { return spectrum; }
    // Measures the backdrop now (on the worker); the timer calls it after a burst of changes.
    void recomputeSpectrum();

    juce::Label summaryLabel;
    juce::TextButton addButton { "+ Band" };
    juce::TextButton resetButton { "Reset" };

private:
    // What a band index means: the effect object that holds the bands, and how many there are.
    // Adding, removing or resetting bands, and undo or redo of those, replace the effect.
    struct Structure
    {
        const ParametricEQ* effect = nullptr;
        int bands = 0;

        bool operator== (const Structure& other) const noexcept { return effect == other.effect && bands == other.bands; }
        bool operator!= (const Structure& other) const noexcept { return ! (*this == other); }
    };

    const EffectInstance* instance() const;
    Structure structure() const;
    int bandCount() const;
    double sampleRate() const;
    bool isGainType (int index) const;
    float bandField (int index, const char* field) const;
    void writeRecorded (int index, const char* field, float value);
    void replaceBands (std::vector<ParametricEQ::Band> bands, const juce::String& undoName);

    void rebuildCards();
    void updateCards();
    void layoutRack();
    void reportPreferredHeightIfChanged();

    void commitDrag();
    void commitWheel();
    // Records a pending drag or wheel burst before the editor itself changes the bands.
    void closeGestures();
    // Drops a pending gesture whose bands were replaced from outside (undo, the assistant):
    // its values from before belong to bands that may now sit at other indices.
    void dropGesturesOnNewStructure();
    // Whether the pending wheel burst's band still holds the Q it set: an undo meanwhile takes
    // it back, and the burst then has nothing left to record.
    bool wheelStillHolds() const;

    void paintGrid (juce::Graphics&, juce::Rectangle<float> graph) const;
    void paintBackdrop (juce::Graphics&, juce::Rectangle<float> graph) const;
    void paintBandCurves (juce::Graphics&, juce::Rectangle<float> graph) const;
    void paintTotalCurve (juce::Graphics&, juce::Rectangle<float> graph) const;
    void paintHandles (juce::Graphics&) const;

    AudioDocument& document;
    const int effectId;

    juce::Viewport rackViewport;
    juce::Component rack;
    std::vector<std::unique_ptr<BandCard>> cards;
    int selectedBand = -1;
    int lastReportedHeight = 0;

    // A handle drag: drawn from its own values while it runs, never from the document.
    std::unique_ptr<GestureRecorder> dragGesture;
    int dragBand = -1;
    float dragFreq = 0.0f, dragGain = 0.0f;
    bool dragMoved = false;
    Structure dragStructure;

    // A burst of wheel steps on one band's Q, committed 400 ms after its last step.
    std::unique_ptr<GestureRecorder> wheelGesture;
    int wheelBand = -1;
    Structure wheelStructure;
    float wheelValue = 0.0f;

    EqBackdrop::Levels spectrum;
    EqBackdrop backdrop;
    CallbackTimer spectrumTimer;
    CallbackTimer wheelTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParametricEQEditor)
};
