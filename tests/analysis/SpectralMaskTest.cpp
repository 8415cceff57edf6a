/*
 * Checks how strongly a spectral region or a whole mask covers a point in time and frequency, and
 * how masks are written to and read from JSON. Two helpers build the regions; a table then
 * compares single-region weights with values worked out by hand, and a mask is tested for
 * combining its regions and for the time they span. The JSON tests cover the property names and
 * their order, an exact round trip through text, and the defaults used for malformed input.
 */
#include "analysis/SpectralMask.h"

#include <gtest/gtest.h>

namespace
{
// Takes the frequency feather before the time feather, the reverse of the helper of the same name
// in SpectralMaskGridTest.cpp. Swapped arguments would still compile, as both are doubles.
SpectralRegion box (SpectralRegion::Shape shape, double startS, double endS, double lowHz, double highHz,
                    double featherHz = 0.0, double featherMs = 0.0)
{
    SpectralRegion region;
    region.shape = shape;
    region.startS = startS;
    region.endS = endS;
    region.lowHz = lowHz;
    region.highHz = highHz;
    region.featherHz = featherHz;
    region.featherMs = featherMs;
    return region;
}

SpectralRegion polygon (std::vector<std::pair<double, double>> points, double featherHz = 0.0, double featherMs = 0.0)
{
    // The bounds stay zero because a polygon's coverage comes from its points alone.
    auto region = box (SpectralRegion::Shape::Polygon, 0, 0, 0, 0, featherHz, featherMs);
    region.points = std::move (points);
    return region;
}

struct CoverageCase
{
    const char* name;
    SpectralRegion region;
    double timeS, hz;
    float expected;
};
}

TEST (SpectralRegion, CoverageTable)
{
    using Shape = SpectralRegion::Shape;
    const auto rect = box (Shape::Rectangle, 1, 2, 100, 200);
    // Feathers of 10 Hz and 100 ms ramp inwards from the edges. At 1.05 s the time weight is 0.05
    // / 0.1 = 0.5; at 105 Hz the frequency weight is 5 / 10 = 0.5, and the two multiply to 0.25.
    const auto softRect = box (Shape::Rectangle, 1, 2, 100, 200, 10, 100);
    // Centre (1 s, 100 Hz), radii 1 s and 100 Hz. The point (1.9 s, 190 Hz) gives 0.81 + 0.81 =
    // 1.62, more than 1, so it is outside although it lies within the bounding box.
    const auto ellipse = box (Shape::Ellipse, 0, 2, 0, 200);
    // At 100 Hz the ellipse ends at 2 s, so 1.9 s is 0.1 s inside and a 500 ms feather gives 0.1 /
    // 0.5 = 0.2.
    const auto softEllipse = box (Shape::Ellipse, 0, 2, 0, 200, 0, 500);
    // A point is inside while time / 2 + frequency / 200 stays below 1: (0.5 s, 50 Hz) gives 0.5,
    // (1.5 s, 150 Hz) gives 1.5.
    const auto triangle = polygon ({ { 0, 0 }, { 2, 0 }, { 0, 200 } });
    const auto softTriangle = polygon ({ { 0, 0 }, { 2, 0 }, { 0, 200 } }, 100, 1000);
    // A polygon needs both feathers to become soft. With no frequency feather, the point that
    // weighs 0.25 in the soft triangle weighs 1 here.
    const auto timeOnlyTriangle = polygon ({ { 0, 0 }, { 2, 0 }, { 0, 200 } }, 0, 1000);

    const CoverageCase cases[] = {
        { "rectangle inside", rect, 1.5, 150, 1.0f },
        { "rectangle corner is inside", rect, 1.0, 100, 1.0f },
        { "rectangle upper corner is inside", rect, 2.0, 200, 1.0f },
        { "rectangle just after the end", rect, 2.0001, 150, 0.0f },
        { "rectangle below the band", rect, 1.5, 99.9, 0.0f },
        { "feather in time only", softRect, 1.05, 150, 0.5f },
        { "feather in time and frequency", softRect, 1.05, 105, 0.25f },
        { "feather at the edge itself", softRect, 1.0, 150, 0.0f },
        { "ellipse hard edge", ellipse, 1.9, 100, 1.0f },
        { "ellipse time feather", softEllipse, 1.9, 100, 0.2f },
        { "ellipse outside", ellipse, 1.9, 190, 0.0f },
        { "ellipse without duration", box (Shape::Ellipse, 1, 1, 0, 200), 1.0, 100, 0.0f },
        { "triangle inside", triangle, 0.5, 50, 1.0f },
        { "triangle outside the hypotenuse", triangle, 1.5, 150, 0.0f },
        { "two points cover nothing", polygon ({ { 0, 0 }, { 2, 200 } }), 1.0, 100, 0.0f },
        // Scaled plane: 1 s and 100 Hz per unit. The nearest edge of (0.25 s, 50 Hz) is the time
        // axis edge at distance 0.25 (scaled), or the frequency edge at 0.5: the smaller one wins.
        { "triangle soft edge", softTriangle, 0.25, 50, 0.25f },
        { "triangle further inside", softTriangle, 0.5, 60, 0.5f },
        { "one feather keeps a hard polygon", timeOnlyTriangle, 0.25, 50, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.region.coverage (c.timeS, c.hz), c.expected, 1e-5f) << c.name;
}

TEST (SpectralMask, CoverageTakesTheStrongestRegionAndSpansAllOfThem)
{
    SpectralMask mask;
    EXPECT_EQ (mask.coverage (1.0, 100.0), 0.0f);
    EXPECT_EQ (mask.timeSpanS(), juce::Range<double> (0.0, 0.0));

    using Shape = SpectralRegion::Shape;
    // At (1.03 s, 150 Hz) the first weighs 0.3, the second 0.8.
    mask.regions.push_back (box (Shape::Rectangle, 1.0, 2.0, 100, 200, 0, 100));
    // 1.03 s is 30 ms after the first region's start, 30 / 100 = 0.3, and 470 ms before this one's
    // end, 470 / 587.5 = 0.8. The mask must give the larger weight, not the sum of 1.1.
    mask.regions.push_back (box (Shape::Rectangle, 0.5, 1.5, 100, 200, 0, 587.5));
    EXPECT_NEAR (mask.regions[0].coverage (1.03, 150), 0.3f, 1e-5f);
    EXPECT_NEAR (mask.regions[1].coverage (1.03, 150), 0.8f, 1e-5f);
    EXPECT_NEAR (mask.coverage (1.03, 150), 0.8f, 1e-5f);
    EXPECT_EQ (mask.timeSpanS(), juce::Range<double> (0.5, 2.0));

    // A region that ends before it starts gives an empty span at its start, not one reaching back
    // to 1 s.
    SpectralMask backwards;
    backwards.regions.push_back (box (Shape::Rectangle, 3.0, 1.0, 0, 1));
    EXPECT_EQ (backwards.timeSpanS(), juce::Range<double> (3.0, 3.0));
}

TEST (SpectralMask, JsonRoundTripKeepsRegionsInOrder)
{
    SpectralMask mask;
    mask.regions.push_back (box (SpectralRegion::Shape::Rectangle, 1.0, 2.5, 200, 800, 50, 10));
    mask.regions.back().points = { { 9, 9 } }; // not written for a rectangle
    mask.regions.push_back (box (SpectralRegion::Shape::Ellipse, 0.25, 0.75, 1000, 3000, 0, 20));
    mask.regions.push_back (polygon ({ { 0.1, 100 }, { 0.4, 120.5 }, { 0.2, 900 } }, 30, 5));

    const auto value = mask.toVar();
    ASSERT_TRUE (value.isArray());
    ASSERT_EQ (value.size(), 3);
    auto* first = value[0].getDynamicObject();
    ASSERT_NE (first, nullptr);
    const juce::StringArray keys { "shape", "startS", "endS", "lowHz", "highHz", "featherHz", "featherMs" };
    auto& properties = first->getProperties();
    // An exact count, so the stray points set on the rectangle would show up here as an eighth
    // property.
    ASSERT_EQ (properties.size(), keys.size());
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), keys[i]);
    EXPECT_EQ (value[0]["shape"].toString(), "rectangle");
    EXPECT_EQ ((double) value[0]["endS"], 2.5);
    EXPECT_EQ (value[1]["shape"].toString(), "ellipse");
    EXPECT_EQ (value[2]["shape"].toString(), "polygon");
    // Index 7 follows the seven properties that the shapes share.
    EXPECT_EQ (value[2].getDynamicObject()->getProperties().getName (7).toString(), "points");
    EXPECT_EQ ((double) value[2]["points"][1][1], 120.5);

    // Through text and back, as the project file carries it.
    const auto restored = SpectralMask::fromVar (juce::JSON::parse (juce::JSON::toString (value)));
    ASSERT_EQ (restored.regions.size(), 3u);
    // Compared exactly, without a tolerance: values such as 0.1 must survive the trip through text
    // unchanged.
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& a = mask.regions[i];
        const auto& b = restored.regions[i];
        EXPECT_EQ (a.shape, b.shape);
        EXPECT_EQ (a.startS, b.startS);
        EXPECT_EQ (a.endS, b.endS);
        EXPECT_EQ (a.lowHz, b.lowHz);
        EXPECT_EQ (a.highHz, b.highHz);
        EXPECT_EQ (a.featherHz, b.featherHz);
        EXPECT_EQ (a.featherMs, b.featherMs);
    }
    EXPECT_TRUE (restored.regions[0].points.empty());
    EXPECT_EQ (restored.regions[2].points, mask.regions[2].points);
}

TEST (SpectralMask, FromVarReadsWhatItCanAndDefaultsTheRest)
{
    // Anything but an array, even a single valid region object, gives an empty mask.
    EXPECT_TRUE (SpectralMask::fromVar (juce::JSON::parse (R"({"shape": "rectangle"})")).regions.empty());
    EXPECT_TRUE (SpectralMask::fromVar ({}).regions.empty());

    const auto mask = SpectralMask::fromVar (juce::JSON::parse (
        R"([{"shape": "ELLIPSE"}, 7, {"shape": "blob", "endS": 2, "points": [[1, 2, 3], [4], "x", [5, 6]]}, {"shape": "Polygon"}])"));
    // The bare 7 is not dropped: it becomes a default rectangle, so the later regions keep their
    // positions.
    ASSERT_EQ (mask.regions.size(), 4u);
    // Shape names are read without regard to case.
    EXPECT_EQ (mask.regions[0].shape, SpectralRegion::Shape::Ellipse);
    EXPECT_EQ (mask.regions[0].endS, 0.0);
    // Missing bounds read as zero, and an ellipse without extent covers nothing, not even its own
    // centre.
    EXPECT_EQ (mask.regions[0].coverage (0.0, 0.0), 0.0f);
    EXPECT_EQ (mask.regions[1].shape, SpectralRegion::Shape::Rectangle);
    EXPECT_EQ (mask.regions[1].highHz, 0.0);
    // An unknown shape name falls back to a rectangle while the other properties are still read.
    EXPECT_EQ (mask.regions[2].shape, SpectralRegion::Shape::Rectangle);
    EXPECT_EQ (mask.regions[2].endS, 2.0);
    // Points are read for every shape; items shorter than a pair are skipped.
    const std::vector<std::pair<double, double>> points { { 1, 2 }, { 5, 6 } };
    // The first item has three numbers and gives (1, 2); its third is ignored.
    EXPECT_EQ (mask.regions[2].points, points);
    EXPECT_EQ (mask.regions[3].shape, SpectralRegion::Shape::Polygon);
}
