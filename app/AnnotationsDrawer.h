#pragma once

#include "app/Drawer.h"
#include "document/AudioDocument.h"
#include "ui/timeline/AnnotationLaneView.h"
#include "ui/timeline/TimelineView.h"

// The notes drawer above the time line: the note lane, the note count, the user and assistant
// filters, a delete button for the selected notes and a close box that hides the drawer.
class AnnotationsDrawer : public Drawer,
                          public juce::ChangeListener,
                          public juce::TooltipClient
{
public:
    static constexpr int controlGroupWidth = 69;

    AnnotationsDrawer (AudioDocument&, TimelineView&);
    ~AnnotationsDrawer() override;

    AudioDocument& document;
    TimelineView& timeline;
    AnnotationLaneView lane { document, timeline };

    SwimLane* content() override { return &lane; }
    const SwimLane* content() const override { return &lane; }
    void paintHeaderContent (juce::Graphics&, juce::Rectangle<int> header) override;
    bool handleHeaderClick (juce::Point<float>) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::String getTooltip() override;

    // Asks before deleting the selected notes; deletes those still selected at the answer.
    void promptDeleteSelected();
    void paintAuthorToggle (juce::Graphics&, juce::Rectangle<float>, juce::Colour, const juce::String& text, bool on);

    // The left edge of the filters and delete button, centred over the time line's content.
    int controlsX() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnnotationsDrawer)
};
