#include "analysis/SpectralMaskGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
SpectralRegion polygon (std::vector<std::pair<double, double>> points, double featherMs = 0.0, double featherHz = 0.0)
{
    SpectralRegion region;
    region.shape = SpectralRegion::Shape::Polygon;
    region.points = std::move (points);
    region.featherMs = featherMs;
    region.featherHz = featherHz;
    return region;
}

SpectralRegion box (SpectralRegion::Shape shape, double startS, double endS, double lowHz, double highHz, double featherMs, double featherHz)
{
    SpectralRegion region;
    region.shape = shape;
    region.startS = startS;
    region.endS = endS;
    region.lowHz = lowHz;
    region.highHz = highHz;
    region.featherMs = featherMs;
    region.featherHz = featherHz;
    return region;
}

// A polygon of `count` corners scattered over [0, seconds] x [0, 4000 Hz], self-crossing.
std::vector<std::pair<double, double>> scattered (int count, double seconds, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < count; ++i)
        points.emplace_back (random.nextDouble() * seconds, random.nextDouble() * 4000.0);
    return points;
}

// The spectral edit's grid at 8 kHz: STFT bins of a 2048-point frame, frames a 1024 hop apart
// starting one hop early.
struct Grid
{
    std::vector<double> frequencies, times;

    explicit Grid (int frames, int frameOffset = 0)
    {
        for (int k = 0; k <= 1024; ++k)
            frequencies.push_back (k * 8000.0 / 2048);
        for (int j = 0; j < frames; ++j)
            times.push_back ((double) (1024 * (j + frameOffset) - 1024) / 8000.0);
    }
};

// Every value of the grid against SpectralMask::coverage at the same point; `every` > 1 asks
// only for every so many frames, as a render that skips unshaped frames does.
void expectSameCoverage (const SpectralMask& mask, const Grid& grid, const std::string& name, size_t every = 1)
{
    SpectralMaskGrid fast (mask, grid.frequencies, grid.times);
    std::vector<float> column (grid.frequencies.size());
    int mismatches = 0;
    for (size_t j = 0; j < grid.times.size(); j += every)
    {
        fast.fillFrame (j, column.data());
        for (size_t k = 0; k < grid.frequencies.size(); ++k)
        {
            const auto expected = mask.coverage (grid.times[j], grid.frequencies[k]);
            // Bitwise, so that NaN compares as itself.
            if (std::memcmp (&expected, &column[k], sizeof (float)) != 0 && mismatches++ < 5)
                ADD_FAILURE() << name << ": frame " << j << " bin " << k << " gives " << column[k] << ", coverage " << expected;
        }
    }
}
}

TEST (SpectralMaskGrid, GivesTheCoverageOfEveryPointExactly)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Corners placed exactly on bin frequencies (3.90625 Hz apart) and frame times (0.128 s).
    const std::vector<std::pair<double, double>> onTheGrid { { 0.0, 0.0 }, { 1.024, 500.0 }, { 0.512, 1000.0 }, { 0.128, 500.0 } };
    const std::vector<std::pair<double, double>> star { { 0.5, 0.0 }, { 0.8, 3000.0 }, { 0.1, 1000.0 }, { 0.9, 1000.0 }, { 0.2, 3000.0 } };

    struct Case
    {
        std::string name;
        std::vector<SpectralRegion> regions;
    };
    const std::vector<Case> cases {
        { "triangle", { polygon ({ { 0.0, 0.0 }, { 2.0, 0.0 }, { 0.0, 2000.0 } }) } },
        { "corners on bins and frames", { polygon (onTheGrid) } },
        { "self-crossing star, even-odd", { polygon (star) } },
        { "horizontal and repeated corners", { polygon ({ { 0.2, 100.0 }, { 1.0, 100.0 }, { 1.0, 100.0 }, { 1.0, 900.0 }, { 0.6, 900.0 }, { 0.2, 900.0 } }) } },
        { "two points cover nothing", { polygon ({ { 0.0, 0.0 }, { 1.0, 1000.0 } }) } },
        { "soft star", { polygon (star, 40.0, 200.0) } },
        { "soft on one axis only stays hard", { polygon (star, 40.0, 0.0), polygon (onTheGrid, 0.0, 30.0) } },
        { "feathers wider than the polygon", { polygon (star, 5000.0, 1.0e6) } },
        { "corners at infinity and undefined",
          { polygon ({ { 0.1, 100.0 }, { inf, 2000.0 }, { 0.5, 3000.0 }, { nan, 1000.0 }, { 0.3, inf }, { 0.2, 1500.0 } }, 30.0, 100.0) } },
        { "undefined feathers", { polygon (star, nan, 100.0), polygon (onTheGrid, 20.0, nan) } },
        { "a feather too narrow to scale by", { polygon (star, 1e-310, 1e-310) } },
        { "many scattered corners, hard and soft", { polygon (scattered (400, 1.2, 1)), polygon (scattered (300, 1.2, 2), 25.0, 80.0) } },
        { "every shape, overlapping",
          { box (SpectralRegion::Shape::Rectangle, 0.1, 0.9, 200.0, 2200.0, 100.0, 300.0), box (SpectralRegion::Shape::Ellipse, 0.3, 1.3, 800.0, 3000.0, 50.0, 0.0),
            polygon (star, 10.0, 40.0), box (SpectralRegion::Shape::Rectangle, 0.4, 0.5, 0.0, 4000.0, 0.0, 0.0) } },
    };

    const Grid grid (12);
    for (const auto& c : cases)
        expectSameCoverage (SpectralMask { c.regions }, grid, c.name);

    // Frames asked for sparsely, and a grid that starts later than the polygon.
    const SpectralMask mixed { { polygon (scattered (500, 2.0, 3)), polygon (star, 30.0, 60.0) } };
    expectSameCoverage (mixed, Grid (18), "every third frame", 3);
    expectSameCoverage (mixed, Grid (10, 6), "a grid starting at 0.64 s");
}

TEST (SpectralMaskGrid, AScanLineOfManyCrossingsKeepsItsFlipsAsBits)
{
    // Corners zigzagging over the whole spectrum: crossings far outnumber the grid's points,
    // so each scan line keeps its flips as bits. The result is still exact.
    std::vector<std::pair<double, double>> zigzag;
    for (int i = 0; i < 2000; ++i)
        zigzag.emplace_back (i * 0.001, i % 2 == 0 ? 10.0 : 3990.0);
    expectSameCoverage (SpectralMask { { polygon (zigzag) } }, Grid (20), "zigzag", 1);
}
