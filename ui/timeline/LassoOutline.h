#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// The outline a lasso gesture leaves: a drawn stroke holds a point every few pixels, most of
// them on straight stretches that add nothing to the shape but cost render time and file space.
namespace LassoOutline
{
// How far a dropped point may lie from the outline that is kept, in pixels.
constexpr float tolerancePixels = 0.5f;

// The points in order without those that lie within tolerancePixels of the segment joining
// the kept points either side of them; the first and the last point always stay.
std::vector<juce::Point<float>> simplified (const std::vector<juce::Point<float>>& points);
} // namespace LassoOutline
