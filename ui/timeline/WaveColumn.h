#pragma once

#include <juce_graphics/juce_graphics.h>

// The pixel column the waveform draws at one x for the lowest and highest level that fall there,
// on a lane whose middle, scale (pixels per unit level) and extent are given. The column stays
// inside [top, bottom] whatever the levels hold: a float file's samples may be NaN, infinite or
// far beyond full scale, and JUCE's edge table does not survive such coordinates.
namespace wavecolumn
{
juce::Rectangle<float> column (float x, float lo, float hi, float middle, float scale, float top, float bottom) noexcept;
}
