/*
 * Weighs points of the time-frequency plane against a selection and converts selections to and
 * from juce::var. A coverage query runs through the mask's regions; each one picks a formula by
 * its shape and answers 0 to 1, and the mask keeps the largest answer. Rectangles and ellipses are
 * computed from the bounds, polygons from their corner list. Nothing is cached between queries, so
 * they can come in any order. The var conversion goes region by region and replaces missing or
 * unreadable parts with defaults instead of failing.
 */
#include "analysis/SpectralMask.h"

#include <algorithm>
#include <cmath>

namespace
{
double clamp01 (double value) noexcept { return std::clamp (value, 0.0, 1.0); }

// 0 outside [low, high] (the bounds are inside), rising to 1 one feather width in from each edge.
double edgeFactor (double value, double low, double high, double feather) noexcept
{
    // With bounds 2 to 6 and a feather of 1, the value 2.25 gives 0.25 and 4 gives 1. A point
    // exactly on an edge gives 0 when feathered but 1 when the edge is hard. A feather wider than
    // half the span never reaches 1: bounds 0 to 2 with a feather of 4 peak at 0.25.
    if (value < low || value > high)
        return 0.0;
    if (feather <= 0.0)
        return 1.0;
    return clamp01 (std::min (high - value, value - low) / feather);
}

float rectangleCoverage (const SpectralRegion& r, double t, double f)
{
    // The two axes multiply, so a corner point halfway up both feathers gets 0.25.
    return (float) (edgeFactor (t, r.startS, r.endS, r.featherMs / 1000.0) * edgeFactor (f, r.lowHz, r.highHz, r.featherHz));
}

float ellipseCoverage (const SpectralRegion& r, double t, double f)
{
    const double a = (r.endS - r.startS) / 2.0;
    const double b = (r.highHz - r.lowHz) / 2.0;
    // Flat or reversed bounds cover nothing, and the divisions below need both half-axes above
    // zero.
    if (a <= 0.0 || b <= 0.0)
        return 0.0f;
    const double dt = (t - (r.startS + a)) / a;
    const double df = (f - (r.lowHz + b)) / b;
    const double radius = std::sqrt (dt * dt + df * df);
    if (radius >= 1.0)
        return 0.0f;
    const double featherS = r.featherMs / 1000.0;
    // Each feather becomes a share of its half-axis, and the larger share serves all directions.
    // Half-axes of 2 s and 1000 Hz with feathers of 500 ms and 100 Hz give shares of 0.25 and 0.1;
    // with 0.25, a point at radius 0.9 gets 0.4.
    const double timeShare = featherS > 0.0 ? featherS / a : 0.0;
    const double freqShare = r.featherHz > 0.0 ? r.featherHz / b : 0.0;
    const double feather = clamp01 (std::max (timeShare, freqShare));
    if (feather <= 0.0)
        return 1.0f;
    return (float) clamp01 ((1.0 - radius) / feather);
}

// Even-odd rule with x = seconds and y = Hz.
bool insidePolygon (const std::vector<std::pair<double, double>>& points, double t, double f)
{
    bool inside = false;
    // j starts at the last corner, so the closing edge is tested without repeating the first
    // point.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
    {
        const auto [xi, yi] = points[i];
        const auto [xj, yj] = points[j];
        // The strict comparison on both ends counts a corner shared by two edges consistently. A
        // horizontal edge fails the first test, which keeps the division by yj - yi from being
        // reached with zero.
        if ((f < yi) != (f < yj) && t < xi + (f - yi) * (xj - xi) / (yj - yi))
            inside = ! inside;
    }
    return inside;
}

// Shortest distance to the outline in a plane scaled so that one feather width is 1.
double distanceToOutline (const std::vector<std::pair<double, double>>& points, double x, double y,
                          double scaleX, double scaleY)
{
    // x and y arrive already scaled, while the corners are scaled here. SpectralMaskGrid repeats
    // this arithmetic, including the 1e9 start, to get identical values, so a change to either
    // must be made in both.
    double best = 1e9;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
    {
        const double ax = points[j].first / scaleX, ay = points[j].second / scaleY;
        const double bx = points[i].first / scaleX, by = points[i].second / scaleY;
        const double ex = bx - ax, ey = by - ay;
        const double lengthSquared = ex * ex + ey * ey;
        // Projects the point onto the edge and clamps to its ends. Two equal corners in a row have
        // no direction, so the distance goes to that corner.
        const double along = lengthSquared > 0.0 ? clamp01 (((x - ax) * ex + (y - ay) * ey) / lengthSquared) : 0.0;
        best = std::min (best, std::hypot (x - (ax + along * ex), y - (ay + along * ey)));
    }
    return best;
}

float polygonCoverage (const SpectralRegion& r, double t, double f)
{
    if (r.points.size() < 3 || ! insidePolygon (r.points, t, f))
        return 0.0f;
    const double featherS = r.featherMs / 1000.0;
    // Both feathers scale the plane, so a zero in either one makes the whole outline hard, unlike
    // a rectangle, whose axes are feathered separately.
    if (featherS <= 0.0 || r.featherHz <= 0.0)
        return 1.0f;
    return (float) std::min (distanceToOutline (r.points, t / featherS, f / r.featherHz, featherS, r.featherHz), 1.0);
}

const char* shapeName (SpectralRegion::Shape shape)
{
    switch (shape)
    {
        case SpectralRegion::Shape::Ellipse:
            return "ellipse";
        case SpectralRegion::Shape::Polygon:
            return "polygon";
        case SpectralRegion::Shape::Rectangle:
            break;
    }
    return "rectangle";
}

// Any unrecognised name, including an empty one, reads as a rectangle.
SpectralRegion::Shape shapeFromName (const juce::String& name)
{
    if (name.equalsIgnoreCase ("ellipse"))
        return SpectralRegion::Shape::Ellipse;
    if (name.equalsIgnoreCase ("polygon"))
        return SpectralRegion::Shape::Polygon;
    return SpectralRegion::Shape::Rectangle;
}

juce::var pointsToVar (const std::vector<std::pair<double, double>>& points)
{
    juce::Array<juce::var> list;
    for (const auto& [seconds, hz] : points)
        list.add (juce::Array<juce::var> { seconds, hz });
    return list;
}

// Entries that are not arrays of at least two values are dropped and extra values ignored. A
// polygon left with fewer than three points then covers nothing.
std::vector<std::pair<double, double>> pointsFromVar (const juce::var& value)
{
    std::vector<std::pair<double, double>> points;
    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            if (const auto* pair = item.getArray(); pair != nullptr && pair->size() >= 2)
                points.emplace_back ((double) pair->getReference (0), (double) pair->getReference (1));
    return points;
}

SpectralRegion regionFromVar (const juce::var& value)
{
    SpectralRegion region;
    // The default region is still added by the caller, so the other regions keep their positions
    // in the list.
    if (! value.isObject())
        return region;
    const auto number = [&] (const char* key)
    {
        return (double) value.getProperty (key, 0.0);
    };
    region.shape = shapeFromName (value.getProperty ("shape", "rectangle").toString());
    region.startS = number ("startS");
    region.endS = number ("endS");
    region.lowHz = number ("lowHz");
    region.highHz = number ("highHz");
    region.featherHz = number ("featherHz");
    region.featherMs = number ("featherMs");
    region.points = pointsFromVar (value.getProperty ("points", {}));
    return region;
}

juce::var regionToVar (const SpectralRegion& region)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("shape", shapeName (region.shape));
    object->setProperty ("startS", region.startS);
    object->setProperty ("endS", region.endS);
    object->setProperty ("lowHz", region.lowHz);
    object->setProperty ("highHz", region.highHz);
    object->setProperty ("featherHz", region.featherHz);
    object->setProperty ("featherMs", region.featherMs);
    // Points held by a rectangle or ellipse are not written, so they do not survive a round trip.
    if (region.shape == SpectralRegion::Shape::Polygon)
        object->setProperty ("points", pointsToVar (region.points));
    return juce::var (object);
}
}

float SpectralRegion::coverage (double timeS, double hz) const
{
    switch (shape)
    {
        case Shape::Ellipse:
            return ellipseCoverage (*this, timeS, hz);
        case Shape::Polygon:
            return polygonCoverage (*this, timeS, hz);
        case Shape::Rectangle:
            break;
    }
    return rectangleCoverage (*this, timeS, hz);
}

float SpectralMask::coverage (double timeS, double hz) const
{
    float best = 0.0f;
    for (const auto& region : regions)
    {
        best = std::max (best, region.coverage (timeS, hz));
        // No region can give more than 1, so the rest need not be asked.
        if (best >= 1.0f)
            break;
    }
    return best;
}

juce::Range<double> SpectralMask::timeSpanS() const
{
    if (regions.empty())
        return {};
    double start = regions.front().startS, end = regions.front().endS;
    for (const auto& region : regions)
    {
        start = std::min (start, region.startS);
        end = std::max (end, region.endS);
    }
    // If every end lies before the earliest start, the span is empty at that start: a single
    // region from 3 to 1 gives 3 to 3.
    return { start, std::max (start, end) };
}

juce::var SpectralMask::toVar() const
{
    juce::Array<juce::var> list;
    for (const auto& region : regions)
        list.add (regionToVar (region));
    return list;
}

SpectralMask SpectralMask::fromVar (const juce::var& value)
{
    SpectralMask mask;
    if (const auto* items = value.getArray())
        for (const auto& item : *items)
            mask.regions.push_back (regionFromVar (item));
    return mask;
}
