#pragma once

#include "document/AudioDocument.h"
#include "tests/ui/look/LookTestSupport.h"

#include <memory>

namespace curvetest
{
// A second of quiet sine at 48 kHz with one effect on it; editors sized as the inspector shows
// them (300 px wide), so the plot runs from x 34 to 288 and, 190 px high, from y 10 to 174.
class CurveEditorTest : public looktest::ThemedTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    template <typename AnyEffect>
    int place (AnyEffect&& effect)
    {
        return document.applyEffect (effect, Selection { 0, document.getLength() }, {});
    }

    float value (int effectId, const juce::String& paramId) const;

    // What a mouse does: a press, drags through the points and a release at the last one.
    static void press (juce::Component&, juce::Point<float>);
    static void drag (juce::Component&, juce::Point<float> from, juce::Point<float> to);
    static void release (juce::Component&, juce::Point<float>);
    static void gesture (juce::Component&, std::initializer_list<juce::Point<float>> points);

    void markHistory() { stepsBefore = document.history.getPosition(); }
    int newSteps() const { return document.history.getPosition() - stepsBefore; }
    void waitForRenders();

    AudioDocument document;
    int stepsBefore = 0;
};
} // namespace curvetest
