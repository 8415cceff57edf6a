/*
 * Paints 18 % black over its whole area and runs onClick on mouse-down, not release.
 */
#include "ui/look/OverlayScrim.h"

OverlayScrim::OverlayScrim()
{
    setOpaque (false);
}

void OverlayScrim::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.18f));
}

void OverlayScrim::mouseDown (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}
