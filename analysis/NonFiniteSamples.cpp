/*
 * Turns samples that may be NaN or infinite into extents, counts and levels that are finite, in
 * one pass over the samples and without changing them.
 */
#include "analysis/NonFiniteSamples.h"

#include <cmath>
#include <limits>

namespace Analysis
{
SampleSpan spanOf (const float* samples, juce::int64 count) noexcept
{
    SampleSpan span;
    if (count <= 0)
        return span;

    constexpr auto huge = std::numeric_limits<float>::max();
    // Started inside out, so the first finite sample sets both ends.
    float lo = huge, hi = -huge;
    bool up = false, down = false;
    for (juce::int64 i = 0; i < count; ++i)
    {
        const float v = samples[i];
        if (std::isfinite (v))
        {
            lo = std::min (lo, v);
            hi = std::max (hi, v);
            span.sumOfSquares += (double) v * (double) v;
            continue;
        }
        ++span.nonFinite;
        up = up || ! (v < 0.0f);     // NaN and +inf
        down = down || ! (v > 0.0f); // NaN and -inf
    }
    // Full scale joins the finite extremes; a span of nothing but +inf is a line at the top.
    if (up)
    {
        // Finite samples from 0.2 to 0.5 with a +inf become 0.2 to 1. With +inf alone lo is still
        // huge and drops to hi, giving 1 to 1; a NaN sets down as well and gives -1 to 1.
        hi = std::max (hi, 1.0f);
        lo = std::min (lo, down ? -1.0f : hi);
    }
    if (down)
    {
        lo = std::min (lo, -1.0f);
        hi = std::max (hi, up ? 1.0f : lo);
    }
    span.lo = lo;
    span.hi = hi;
    return span;
}

juce::int64 countNonFinite (const float* samples, juce::int64 count) noexcept
{
    juce::int64 found = 0;
    for (juce::int64 i = 0; i < count; ++i)
        found += std::isfinite (samples[i]) ? 0 : 1;
    return found;
}

float drawableLevel (float level, float limit) noexcept
{
    // Tested first because jlimit's comparisons are all false for NaN and would hand it back.
    if (std::isnan (level))
        return limit;
    return juce::jlimit (-limit, limit, level);
}
}
