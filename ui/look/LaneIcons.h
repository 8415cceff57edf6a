#pragma once

#include <juce_graphics/juce_graphics.h>

// Small vector icons of the drawer headers and effect bars. They scale with their rectangle
// (the line widths do not) and take their colours from the current palette.
namespace laneicons
{
void drawCheckbox (juce::Graphics&, juce::Rectangle<float> r, bool on);
void drawTrashIcon (juce::Graphics&, juce::Rectangle<float> r, bool enabled);
} // namespace laneicons
