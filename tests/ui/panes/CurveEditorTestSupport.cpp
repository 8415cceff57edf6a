/*
 * Puts one second of a 440 Hz sine at a quarter of full scale into the document before each test,
 * and lets pending renders finish before the fixture goes. In between, settings are read from the
 * document's own effect, so a test sees what an editor stored and not what it draws. Mouse events
 * are handed directly to a component's handlers.
 */
#include "tests/ui/panes/CurveEditorTestSupport.h"

#include <cmath>

namespace curvetest
{
void CurveEditorTest::SetUp()
{
    ThemedTest::SetUp();
    juce::AudioBuffer<float> audio (1, 48000);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
    document.setAudio (std::move (audio), 48000.0, 24);
    document.dispatchPendingMessages();
}

void CurveEditorTest::TearDown()
{
    waitForRenders();
    ThemedTest::TearDown();
}

void CurveEditorTest::waitForRenders()
{
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return ! document.isRenderBusy(); }));
    // A finished render may still have messages waiting, so they are delivered before the caller
    // goes on.
    document.dispatchPendingMessages();
}

float CurveEditorTest::value (int effectId, const juce::String& paramId) const
{
    const auto* instance = document.find (effectId);
    // NaN equals nothing, so a missing effect or setting fails a comparison instead of passing as
    // 0.
    if (instance == nullptr || instance->effect == nullptr)
        return std::nanf ("");
    for (const auto& param : instance->effect->getParameters())
        if (param.id == paramId)
            return param.value;
    return std::nanf ("");
}

void CurveEditorTest::press (juce::Component& c, juce::Point<float> at)
{
    c.mouseDown (looktest::mouseAt (c, at));
}

void CurveEditorTest::drag (juce::Component& c, juce::Point<float> from, juce::Point<float> to)
{
    // Each drag also carries the point of the first press, as a real mouse event does.
    c.mouseDrag (looktest::mouseAt (c, to, true, from));
}

void CurveEditorTest::release (juce::Component& c, juce::Point<float> at)
{
    c.mouseUp (looktest::mouseAt (c, at));
}

void CurveEditorTest::gesture (juce::Component& c, std::initializer_list<juce::Point<float>> points)
{
    // The list must hold at least one point. A single point gives a press and a release in the
    // same place.
    const auto first = *points.begin();
    press (c, first);
    auto last = first;
    // Comparing addresses skips only the first entry, so a later point with the same coordinates
    // still makes a drag.
    for (const auto& point : points)
        if (&point != points.begin())
        {
            drag (c, first, point);
            last = point;
        }
    release (c, last);
}
} // namespace curvetest
