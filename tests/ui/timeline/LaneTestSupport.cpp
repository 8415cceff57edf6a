/*
 * Plays mouse gestures on a lane by calling its handlers directly with made-up events. press
 * stores the point that drag and release then pass on as the gesture's start, so it has to come
 * first. click and dragAlong keep that order and paint beforehand, so the press meets current hit
 * boxes.
 */
#include "tests/ui/timeline/LaneTestSupport.h"

using timelinetest::mouse;

namespace lanetest
{
void LaneTest::TearDown()
{
    waitForRenders();
    looktest::ThemedTest::TearDown();
}

void LaneTest::waitForRenders()
{
    // An expectation, not an assertion, so the flush still runs after a timeout.
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return ! document.isRenderBusy(); }));
    timelinetest::flush (document);
}

void LaneTest::loadAudio (int channels, juce::int64 samples)
{
    timelinetest::load (document, timelinetest::sine (channels, samples));
    view.setSize (1000, 300);
    view.samplesPerPixel = 100.0;
    view.viewStart = 0.0;
}

juce::Image LaneTest::paint (SwimLane& lane)
{
    return lane.createComponentSnapshot (lane.getLocalBounds(), true, 1.0f);
}

void LaneTest::press (SwimLane& lane, juce::Point<float> at, juce::ModifierKeys mods)
{
    pressedAt = at;
    lane.mouseDown (mouse (lane, at, mods));
}

void LaneTest::drag (SwimLane& lane, juce::Point<float> at)
{
    lane.mouseDrag (mouse (lane, at, {}, pressedAt, true));
}

void LaneTest::release (SwimLane& lane, juce::Point<float> at)
{
    lane.mouseUp (mouse (lane, at, {}, pressedAt, at != pressedAt));
}

void LaneTest::dragAlong (SwimLane& lane, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
{
    paint (lane);
    press (lane, from, mods);
    // From x = 300 to 400 the steps are 325, 350, 375 and 400; the last one already reaches the
    // release point.
    for (int step = 1; step <= 4; ++step)
    {
        drag (lane, from + (to - from) * ((float) step / 4.0f));
        paint (lane);
    }
    release (lane, to);
}

void LaneTest::click (SwimLane& lane, juce::Point<float> at, juce::ModifierKeys mods)
{
    paint (lane);
    press (lane, at, mods);
    release (lane, at);
}
} // namespace lanetest
