#pragma once

#include <juce_core/juce_core.h>

/** Float files can hold NaN and infinities. They are the user's samples and stay in the buffer;
    what draws them puts them at full scale (NaN both ways, +inf up, -inf down) and what measures
    them counts them apart from the finite samples it measures.
*/
namespace Analysis
{
/** The extent of a run of samples as a picture draws it, and what a measurement reads in it. */
struct SampleSpan
{
    float lo = 0.0f, hi = 0.0f; /**< finite extremes, widened to full scale by non-finite samples */
    double sumOfSquares = 0.0;  /**< over the finite samples, in double precision */
    juce::int64 nonFinite = 0;  /**< NaN and infinite samples */
};

/** The span of samples[0, count); all zero when count is 0. */
SampleSpan spanOf (const float* samples, juce::int64 count) noexcept;

/** How many of samples[0, count) are NaN or infinite. */
juce::int64 countNonFinite (const float* samples, juce::int64 count) noexcept;

/** A level as drawing may use it: NaN and +inf are +limit, -inf is -limit, and finite levels are
    clamped to [-limit, limit].
*/
float drawableLevel (float level, float limit) noexcept;
}
