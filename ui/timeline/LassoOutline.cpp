#include "ui/timeline/LassoOutline.h"

namespace
{
float distanceToSegment (juce::Point<float> point, juce::Point<float> a, juce::Point<float> b)
{
    juce::Point<float> nearest;
    return juce::Line<float> (a, b).getDistanceFromPoint (point, nearest);
}

// Whether every point strictly between first and last lies within the tolerance of the
// segment joining them: dropping them all then moves the outline by less than the tolerance.
bool straightBetween (const std::vector<juce::Point<float>>& points, size_t first, size_t last)
{
    for (auto i = first + 1; i < last; ++i)
        if (distanceToSegment (points[i], points[first], points[last]) > LassoOutline::tolerancePixels)
            return false;
    return true;
}
} // namespace

namespace LassoOutline
{
std::vector<juce::Point<float>> simplified (const std::vector<juce::Point<float>>& points)
{
    if (points.size() < 3)
        return points;
    std::vector<juce::Point<float>> kept { points.front() };
    size_t anchor = 0;
    for (size_t i = 1; i + 1 < points.size(); ++i)
    {
        // Point i goes when the stretch from the last kept point to its successor stays
        // straight without it; otherwise it becomes the next kept point.
        if (! straightBetween (points, anchor, i + 1))
        {
            kept.push_back (points[i]);
            anchor = i;
        }
    }
    kept.push_back (points.back());
    return kept;
}
} // namespace LassoOutline
