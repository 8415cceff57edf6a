#pragma once

#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/SwimLane.h"
#include "ui/timeline/TimelineView.h"

#include <memory>
#include <vector>

namespace lanetest
{
// Places an effect (a temporary too) on the document's stack; its id.
template <typename AnyEffect>
int place (AudioDocument& document, AnyEffect&& effect, Selection range, std::vector<int> channels = {})
{
    return document.applyEffect (effect, range, std::move (channels));
}

// A document of five seconds at 48 kHz under a 1000 px time line at 100 samples per pixel from
// sample 0, so x = 150 + sample / 100 and samples 0 .. 85000 are on screen.
class LaneTest : public looktest::ThemedTest
{
protected:
    void TearDown() override;

    void loadAudio (int channels, juce::int64 samples = 240000);
    static float xOf (juce::int64 sample) { return 150.0f + (float) sample / 100.0f; }

    // Paints the lane once, as the screen would, so its hit boxes and widgets exist.
    juce::Image paint (SwimLane&);

    void press (SwimLane&, juce::Point<float>, juce::ModifierKeys = {});
    void drag (SwimLane&, juce::Point<float>);
    void release (SwimLane&, juce::Point<float>);
    // A press, a drag in steps and the release, painting in between as the screen would.
    void dragAlong (SwimLane&, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys = {});
    void click (SwimLane&, juce::Point<float>, juce::ModifierKeys = {});

    // Steps the history's position gained since markHistory (an undo takes one back).
    void markHistory() { stepsBefore = document.history.getPosition(); }
    int newSteps() const { return document.history.getPosition() - stepsBefore; }
    void waitForRenders();

    AudioDocument document;
    TimelineView view { document };
    juce::Point<float> pressedAt;
    int stepsBefore = 0;
};
} // namespace lanetest
