/*
 * Runs small sample lists through the span, the count and the drawable level, and compares them
 * with tables worked out by hand. A NaN widens the span to both -1 and 1, an infinity only to its
 * own side. None of them adds to the sum of squares, and each is counted.
 */
#include "analysis/NonFiniteSamples.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
constexpr auto inf = std::numeric_limits<float>::infinity();
const auto notANumber = std::numeric_limits<float>::quiet_NaN();
} // namespace

TEST (SampleSpan, NonFiniteSamplesReachFullScaleTheWayTheyPoint)
{
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        float lo, hi;
        double sumOfSquares;
        juce::int64 nonFinite;
    };
    // Finite samples beyond full scale keep their values: 3 and -2 stay the limits beside a NaN.
    // The last case squares 3e38, which overflows a float, so the sum must be kept in double.
    const Case cases[] = {
        { "finite", { 0.5f, -0.25f, 0.1f }, -0.25f, 0.5f, 0.25 + 0.0625 + 0.01, 0 },
        { "nan alone", { notANumber }, -1.0f, 1.0f, 0.0, 1 },
        { "+inf alone", { inf, inf }, 1.0f, 1.0f, 0.0, 2 },
        { "-inf alone", { -inf }, -1.0f, -1.0f, 0.0, 1 },
        { "+inf over quiet samples", { 0.25f, inf, -0.5f }, -0.5f, 1.0f, 0.0625 + 0.25, 1 },
        { "-inf under quiet samples", { 0.25f, -inf, 0.5f }, -1.0f, 0.5f, 0.0625 + 0.25, 1 },
        { "nan among loud samples", { 3.0f, notANumber, -2.0f }, -2.0f, 3.0f, 13.0, 1 },
        { "both infinities", { -inf, inf }, -1.0f, 1.0f, 0.0, 2 },
        { "huge finite", { 3.0e38f, -3.0e38f }, -3.0e38f, 3.0e38f, 2.0 * 3.0e38 * 3.0e38, 0 },
    };
    for (const auto& c : cases)
    {
        const auto span = Analysis::spanOf (c.samples.data(), (juce::int64) c.samples.size());
        EXPECT_EQ (span.lo, c.lo) << c.name;
        EXPECT_EQ (span.hi, c.hi) << c.name;
        EXPECT_NEAR (span.sumOfSquares, c.sumOfSquares, c.sumOfSquares * 1.0e-6) << c.name;
        EXPECT_EQ (span.nonFinite, c.nonFinite) << c.name;
        EXPECT_EQ (Analysis::countNonFinite (c.samples.data(), (juce::int64) c.samples.size()), c.nonFinite) << c.name;
    }
    // A null pointer is fine with a length of zero and gives a flat span.
    const auto none = Analysis::spanOf (nullptr, 0);
    EXPECT_EQ (none.lo, 0.0f);
    EXPECT_EQ (none.hi, 0.0f);
}

TEST (SampleSpan, DrawableLevelsStayWithinTheLimit)
{
    // NaN is drawn at the upper limit.
    const std::pair<float, float> cases[] = { { notANumber, 2.0f }, { inf, 2.0f }, { -inf, -2.0f }, { 1.0e30f, 2.0f }, { -3.0f, -2.0f }, { 0.5f, 0.5f } };
    for (const auto& [level, drawn] : cases)
        EXPECT_EQ (Analysis::drawableLevel (level, 2.0f), drawn) << level;
}
