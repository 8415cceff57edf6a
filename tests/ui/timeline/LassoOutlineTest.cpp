/*
 * Checks that a drawn stroke is reduced to the points that shape it: nearly straight runs shrink
 * to their ends, while corners and turning points stay. Two helpers build strokes from evenly
 * spaced points with a sideways wobble. A table compares exact results, then a zigzag and a
 * quarter circle test the tolerance from both sides.
 */
#include "ui/timeline/LassoOutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Points = std::vector<juce::Point<float>>;

// A stroke from a to b with a point every `step` pixels, each moved sideways by wobble(i).
Points stroke (juce::Point<float> a, juce::Point<float> b, float step, std::function<float (int)> wobble)
{
    Points points;
    const auto length = a.getDistanceFrom (b);
    // A unit vector, so a and b must not be the same point.
    const auto along = (b - a) / length;
    // The direction turned by a quarter: (1, 0) gives (0, 1), so on a stroke to the right a
    // positive wobble raises y.
    const juce::Point<float> across { -along.y, along.x };
    // Rounding down can end the stroke short of b: 300 px in steps of 3.5 gives 85 steps and ends
    // at 297.5. The expected outlines therefore take their last point from back().
    const int count = (int) std::floor (length / step);
    for (int i = 0; i <= count; ++i)
        points.push_back (a + along * (step * (float) i) + across * wobble (i));
    return points;
}

Points joined (std::initializer_list<Points> parts)
{
    Points all;
    // Where a part starts exactly on the last point so far, that point is left out, so a shared
    // corner appears once.
    for (const auto& part : parts)
        all.insert (all.end(), part.size() > 0 && ! all.empty() && all.back() == part.front() ? part.begin() + 1 : part.begin(), part.end());
    return all;
}
} // namespace

TEST (LassoOutline, KeepsOnlyThePointsThatShapeTheOutline)
{
    const auto still = [] (int)
    {
        return 0.0f;
    };
    // The points lie 0.2 px either side of the line, so none is more than about 0.4 px from the
    // chord between the first and last.
    const auto jitter = [] (int i)
    {
        return i % 2 == 0 ? 0.2f : -0.2f;
    };
    // Each inner point is 1.6 px away from the line through its two neighbours, well over the
    // tolerance.
    const auto zigzag = [] (int i)
    {
        return i % 2 == 0 ? 0.8f : -0.8f;
    };

    struct Case
    {
        const char* name;
        Points drawn;
        Points kept;
    };
    const Case cases[] = {
        { "a diagonal line", stroke ({ 10, 10 }, { 310, 160 }, 3.1f, still), { { 10, 10 }, stroke ({ 10, 10 }, { 310, 160 }, 3.1f, still).back() } },
        { "a line shaken by less than half a pixel", stroke ({ 0, 50 }, { 300, 50 }, 3.5f, jitter), { { 0, 50.2f }, stroke ({ 0, 50 }, { 300, 50 }, 3.5f, jitter).back() } },
        { "a square drawn point by point",
          joined ({ stroke ({ 0, 0 }, { 120, 0 }, 4.0f, still), stroke ({ 120, 0 }, { 120, 120 }, 4.0f, still), stroke ({ 120, 120 }, { 0, 120 }, 4.0f, still) }),
          { { 0, 0 }, { 120, 0 }, { 120, 120 }, { 0, 120 } } },
        // A point that doubles back along the line is no part of the segment beside it.
        { "a stroke that turns back on itself", { { 0, 0 }, { 40, 0 }, { 80, 0 }, { 20, 0 } }, { { 0, 0 }, { 80, 0 }, { 20, 0 } } },
        { "two points", { { 0, 0 }, { 5, 5 } }, { { 0, 0 }, { 5, 5 } } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LassoOutline::simplified (c.drawn), c.kept) << c.name;

    // A zigzag of more than half a pixel keeps every point.
    const auto wavy = stroke ({ 0, 0 }, { 0, 300 }, 3.5f, zigzag);
    EXPECT_EQ (LassoOutline::simplified (wavy), wavy);

    // A slow curve never strays more than half a pixel from the outline kept for it.
    Points arc;
    for (int i = 0; i <= 200; ++i)
    {
        const auto angle = juce::MathConstants<float>::halfPi * (float) i / 200.0f;
        arc.push_back ({ 400.0f * std::cos (angle), 400.0f * std::sin (angle) });
    }
    const auto kept = LassoOutline::simplified (arc);
    // Without this bound, returning all 201 points would pass the distance check below.
    EXPECT_LT (kept.size(), arc.size() / 2);
    for (const auto& point : arc)
    {
        // The distance to the closest of the kept segments, since a point of the arc need only be
        // near one of them.
        float nearestSegment = std::numeric_limits<float>::max();
        for (size_t k = 0; k + 1 < kept.size(); ++k)
        {
            juce::Point<float> nearest;
            nearestSegment = std::min (nearestSegment, juce::Line<float> (kept[k], kept[k + 1]).getDistanceFromPoint (point, nearest));
        }
        // The small addition allows for float rounding.
        EXPECT_LE (nearestSegment, LassoOutline::tolerancePixels + 1.0e-3f);
    }
}
