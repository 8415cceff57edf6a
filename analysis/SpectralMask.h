#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

/** One patch of the time-frequency plane (seconds × Hz) with optional soft edges. Rectangles and
    ellipses use the bounding fields; a polygon uses its points alone.
*/
struct SpectralRegion
{
    /** How the region's outline is given. */
    enum class Shape
    {
        Rectangle = 0,
        Ellipse = 1,
        Polygon = 2
    };

    Shape shape = Shape::Rectangle;                /**< How the outline is given. */
    double startS = 0.0;                           /**< Left edge of the bounds, in seconds. */
    double endS = 0.0;                             /**< Right edge of the bounds, in seconds. */
    double lowHz = 0.0;                            /**< Lower edge of the bounds. */
    double highHz = 0.0;                           /**< Upper edge of the bounds. */
    std::vector<std::pair<double, double>> points; /**< (seconds, Hz), in drawing order */
    double featherHz = 0.0;                        /**< 0 = hard edge */
    double featherMs = 0.0;                        /**< 0 = hard edge */

    /** Weight 0 … 1 at a point; feathers lie inside the bounds. */
    float coverage (double timeS, double hz) const;
};

/** A time-frequency selection: the union of its regions, each point weighted by the region that
    covers it most.
*/
struct SpectralMask
{
    std::vector<SpectralRegion> regions; /**< Empty: nothing selected. */

    /** Weight 0 … 1 at a point: the most any region gives it. */
    float coverage (double timeS, double hz) const;

    /** Earliest start to latest end over all regions; empty at 0 for an empty mask. */
    juce::Range<double> timeSpanS() const;

    /** An array of region objects: "shape", "startS", "endS", "lowHz", "highHz", "featherHz",
        "featherMs" and, for polygons, "points" as [seconds, Hz] pairs.
    */
    juce::var toVar() const;
    /** Unreadable input gives an empty mask or regions of zeros. */
    static SpectralMask fromVar (const juce::var& value);
};
