#pragma once

#include "app/Drawer.h"
#include "document/AudioDocument.h"
#include "ui/timeline/EffectLaneView.h"
#include "ui/timeline/TimelineView.h"

#include <functional>

// The effects drawer below the time line: the effect lane, an enable-all box, the lane count,
// a delete button for the selected effects and "+ Add effect".
class EffectsDrawer : public Drawer,
                      public juce::ChangeListener,
                      public juce::TooltipClient
{
public:
    EffectsDrawer (AudioDocument&, TimelineView&);
    ~EffectsDrawer() override;

    // "+ Add effect" was clicked.
    std::function<void()> onAddEffect;
    AudioDocument& document;
    TimelineView& timeline;
    EffectLaneView lane { document, timeline };

    SwimLane* content() override { return &lane; }
    const SwimLane* content() const override { return &lane; }
    void paintHeaderContent (juce::Graphics&, juce::Rectangle<int> header) override;
    bool handleHeaderClick (juce::Point<float>) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;

    // Asks before removing the selected effects; removes those still selected at the answer.
    void promptDeleteSelected();
    // Enables every effect unless all already are, then disables them all; orphaned effects
    // neither count nor change.
    void toggleAllEnabled();

    // The left edge of the delete button, centred over the time line's content.
    int deleteButtonX() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsDrawer)
};
