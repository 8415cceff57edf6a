#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The "Rendering" indicator at the left of the status row while a background render is
// pending: a segment that slides across a short track once per phase cycle.
class RenderProgressBar : public juce::Component
{
public:
    // The share of the status row it takes while shown.
    static constexpr int preferredWidth = 172;
    static constexpr float phaseStep = 0.05f;

    RenderProgressBar() = default;

    float getPhase() const { return phase; }
    void setPhase (float newPhase);

    // One tick of the owner's animation timer.
    void advance();

    // The track and the visible part of the segment for the current size and phase; the
    // segment is empty when it lies outside the track.
    juce::Rectangle<float> trackArea() const;
    juce::Rectangle<float> segmentArea() const;

    void paint (juce::Graphics&) override;

private:
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RenderProgressBar)
};
