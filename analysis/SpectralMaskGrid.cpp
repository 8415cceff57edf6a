#include "analysis/SpectralMaskGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// An edge further than this many feather widths from a point cannot be its nearest within one
// width, whatever the rounding of the scaled distance.
constexpr double featherReach = 1.000001;

using Point = std::pair<double, double>;

// Sorts and keeps each value that occurs an odd number of times, once.
void keepOddOnes (std::vector<std::uint32_t>& values)
{
    std::sort (values.begin(), values.end());
    size_t kept = 0;
    for (size_t i = 0; i < values.size();)
    {
        size_t j = i;
        while (j < values.size() && values[j] == values[i])
            ++j;
        if (((j - i) & 1) != 0)
            values[kept++] = values[i];
        i = j;
    }
    values.resize (kept);
}

// The distance of SpectralMask's soft polygon edge, for one edge from a to b, in the plane
// scaled by the feathers: the same operations in the same order, so the same value.
double scaledDistance (const Point& a, const Point& b, double x, double y, double scaleX, double scaleY)
{
    const double ax = a.first / scaleX, ay = a.second / scaleY;
    const double bx = b.first / scaleX, by = b.second / scaleY;
    const double ex = bx - ax, ey = by - ay;
    const double lengthSquared = ex * ex + ey * ey;
    const double along = lengthSquared > 0.0 ? std::clamp (((x - ax) * ex + (y - ay) * ey) / lengthSquared, 0.0, 1.0) : 0.0;
    return std::hypot (x - (ax + along * ex), y - (ay + along * ey));
}

// The number of frame times before x (ascending times, nearly evenly spaced): where x stands
// among the frames, exactly as `t < x` decides it.
std::uint32_t framesBefore (const std::vector<double>& times, double x)
{
    const auto n = (std::int64_t) times.size();
    std::int64_t guess = 0;
    if (n > 1)
    {
        const double step = (times.back() - times.front()) / (double) (n - 1);
        const double at = step > 0.0 ? std::ceil ((x - times.front()) / step) : 0.0;
        guess = at > 0.0 ? (at < (double) n ? (std::int64_t) at : n) : 0;
    }
    while (guess > 0 && ! (times[(size_t) guess - 1] < x))
        --guess;
    while (guess < n && times[(size_t) guess] < x)
        ++guess;
    return (std::uint32_t) guess;
}

// The even-odd test of a polygon along one horizontal line per frequency. Each crossing of a
// line with an edge counts for the frames before it, so each line only needs the frame counts
// at which its parity flips: kept sparse (sorted, pairs cancelled) for few crossings, or as one
// bit per frame when that is smaller. Either way no more than the crossings themselves, nor
// more than a bit per bin and frame.
class ScanLines
{
public:
    ScanLines (const std::vector<Point>& points, const std::vector<double>& frequencies, const std::vector<double>& times)
        : frameCount (times.size())
    {
        size_t crossings = 0;
        size_t low = frequencies.size(), high = 0;
        forEachEdge (points, frequencies, [&] (const Point&, const Point&, size_t first, size_t last)
                     {
                         crossings += last - first;
                         low = std::min (low, first);
                         high = std::max (high, last); });
        if (crossings == 0)
            return;
        firstBin = low;
        bins = high - low;
        words = (frameCount + 1 + 63) / 64;
        dense = crossings * sizeof (std::uint32_t) > bins * words * sizeof (std::uint64_t);
        if (dense)
            bits.assign (bins * words, 0);
        else
            flips.resize (bins);

        forEachEdge (points, frequencies, [&] (const Point& a, const Point& b, size_t first, size_t last)
                     {
                         const auto [xi, yi] = a;
                         const auto [xj, yj] = b;
                         for (size_t k = first; k < last; ++k)
                         {
                             const double hz = frequencies[k];
                             if ((hz < yi) == (hz < yj))
                                 continue;
                             const double crossing = xi + (hz - yi) * (xj - xi) / (yj - yi);
                             if (std::isnan (crossing))
                                 continue;
                             if (const auto before = framesBefore (times, crossing); before > 0)
                                 flip (k - firstBin, before);
                         } });

        parity.assign (bins, 0);
        for (size_t line = 0; line < bins; ++line)
        {
            if (dense)
                for (size_t w = 0; w < words; ++w)
                    parity[line] ^= (char) (__builtin_popcountll (bits[line * words + w]) & 1);
            else
            {
                keepOddOnes (flips[line]);
                parity[line] = (char) (flips[line].size() & 1);
            }
        }
        cursor.assign (dense ? 0 : bins, 0);
    }

    // Inside or not at every frequency for frame `frame` (ascending from call to call).
    void insideAt (size_t frame, std::vector<char>& inside)
    {
        std::fill (inside.begin(), inside.end(), 0);
        if (bins == 0)
            return;
        // Crossings that only frames before `frame` count stop counting.
        for (size_t line = 0; line < bins; ++line)
        {
            auto& odd = parity[line];
            if (dense)
            {
                for (size_t count = passed; count <= frame; ++count)
                    odd ^= (char) ((bits[line * words + count / 64] >> (count % 64)) & 1);
            }
            else
            {
                const auto& counts = flips[line];
                auto& at = cursor[line];
                for (; at < counts.size() && counts[at] <= frame; ++at)
                    odd ^= 1;
            }
            inside[firstBin + line] = odd;
        }
        passed = std::max (passed, frame + 1);
    }

private:
    // Calls use (from, to, first, last) for each edge with the frequencies [first, last) whose
    // line it may cross. An edge with an end at an undefined frequency crosses nowhere: its
    // crossing time is undefined.
    template <typename Use>
    static void forEachEdge (const std::vector<Point>& points, const std::vector<double>& frequencies, Use&& use)
    {
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const auto yi = points[i].second, yj = points[j].second;
            if (std::isnan (yi) || std::isnan (yj) || yi == yj)
                continue;
            const auto first = std::lower_bound (frequencies.begin(), frequencies.end(), std::min (yi, yj));
            const auto last = std::lower_bound (first, frequencies.end(), std::max (yi, yj));
            use (points[i], points[j], (size_t) (first - frequencies.begin()), (size_t) (last - frequencies.begin()));
        }
    }

    void flip (size_t line, std::uint32_t before)
    {
        if (dense)
            bits[line * words + before / 64] ^= std::uint64_t (1) << (before % 64);
        else
            flips[line].push_back (before);
    }

    size_t frameCount = 0;
    size_t firstBin = 0, bins = 0, words = 0;
    bool dense = false;
    std::vector<std::uint64_t> bits;               // dense: per line, one bit per frame count
    std::vector<std::vector<std::uint32_t>> flips; // sparse: per line, the frame counts
    std::vector<char> parity;                      // per line: odd count of crossings still counting
    std::vector<size_t> cursor;                    // sparse: per line, the first count not yet passed
    size_t passed = 0;                             // dense: frame counts already taken off
};

bool finite (const Point& p) { return std::isfinite (p.first) && std::isfinite (p.second); }
}

struct SpectralMaskGrid::PolygonScan
{
    // An edge as the even-odd test and the soft edge see it: from corner `from` to corner `to`.
    struct Edge
    {
        Point from, to;
        double earliest = 0.0, latest = 0.0; // its time span widened by a feather width
        double lowest = 0.0, highest = 0.0;  // its frequency span widened by a feather width
    };

    PolygonScan (const SpectralRegion& region, const std::vector<double>& binHz, const std::vector<double>& frameTimes)
        : lines (region.points, binHz, frameTimes)
    {
        featherS = region.featherMs / 1000.0;
        featherHz = region.featherHz;
        soft = featherS > 0.0 && featherHz > 0.0;
        if (soft)
            collectEdges (region.points, binHz, frameTimes);
        inside.resize (binHz.size());
        nearest.resize (binHz.size());
    }

    // Coverage of this polygon at every frequency of frame `frame` (ascending from call to call).
    void fill (size_t frame, const std::vector<double>& binHz, double t, float* coverage)
    {
        lines.insideAt (frame, inside);
        if (! soft)
        {
            for (size_t k = 0; k < binHz.size(); ++k)
                coverage[k] = inside[k] ? 1.0f : 0.0f;
            return;
        }

        std::fill (nearest.begin(), nearest.end(), 1e9);
        const double x = t / featherS;
        for (; nextEdge < edges.size() && edges[nextEdge].earliest <= t; ++nextEdge)
            active.push_back (nextEdge);
        active.erase (std::remove_if (active.begin(), active.end(), [&] (size_t e)
                                      { return edges[e].latest < t; }),
                      active.end());
        for (auto e : active)
            measure (edges[e], binHz, x, edges[e].lowest, edges[e].highest);
        for (const auto& edge : unbounded)
            measure (edge, binHz, x, -HUGE_VAL, HUGE_VAL);

        for (size_t k = 0; k < binHz.size(); ++k)
            coverage[k] = inside[k] ? (float) std::min (nearest[k], 1.0) : 0.0f;
    }

private:
    void collectEdges (const std::vector<Point>& points, const std::vector<double>& binHz, const std::vector<double>& frameTimes)
    {
        const double reachS = featherS * featherReach, reachHz = featherHz * featherReach;
        const auto scalesFinitely = [this] (const Point& p)
        {
            return std::isfinite (p.first / featherS) && std::isfinite (p.second / featherHz);
        };
        // Where the scaled plane itself overflows, every edge is measured everywhere.
        const bool gridScales = ! frameTimes.empty() && ! binHz.empty() && std::isfinite (std::max (std::abs (frameTimes.front()), std::abs (frameTimes.back())) / featherS) && std::isfinite (std::max (std::abs (binHz.front()), std::abs (binHz.back())) / featherHz);
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            Edge edge { points[j], points[i] };
            if (! gridScales || ! finite (edge.from) || ! finite (edge.to) || ! scalesFinitely (edge.from) || ! scalesFinitely (edge.to))
            {
                unbounded.push_back (edge);
                continue;
            }
            edge.earliest = std::min (edge.from.first, edge.to.first) - reachS;
            edge.latest = std::max (edge.from.first, edge.to.first) + reachS;
            edge.lowest = std::min (edge.from.second, edge.to.second) - reachHz;
            edge.highest = std::max (edge.from.second, edge.to.second) + reachHz;
            edges.push_back (edge);
        }
        std::sort (edges.begin(), edges.end(), [] (const Edge& a, const Edge& b)
                   { return a.earliest < b.earliest; });
    }

    void measure (const Edge& edge, const std::vector<double>& binHz, double x, double low, double high)
    {
        const auto first = std::lower_bound (binHz.begin(), binHz.end(), low);
        const auto last = std::upper_bound (first, binHz.end(), high);
        for (auto f = first; f != last; ++f)
        {
            const auto k = (size_t) (f - binHz.begin());
            if (inside[k])
                nearest[k] = std::min (nearest[k], scaledDistance (edge.from, edge.to, x, *f / featherHz, featherS, featherHz));
        }
    }

    ScanLines lines;
    double featherS = 0.0, featherHz = 0.0;
    bool soft = false;
    std::vector<Edge> edges;     // by earliest reach
    std::vector<Edge> unbounded; // edges whose distance cannot be bounded by a box
    size_t nextEdge = 0;
    std::vector<size_t> active;
    std::vector<char> inside;
    std::vector<double> nearest;
};

SpectralMaskGrid::SpectralMaskGrid (const SpectralMask& maskToUse, std::vector<double> frequenciesToUse, std::vector<double> timesToUse)
    : mask (maskToUse), frequencies (std::move (frequenciesToUse)), times (std::move (timesToUse))
{
    for (const auto& region : mask.regions)
        polygons.push_back (region.shape == SpectralRegion::Shape::Polygon && region.points.size() >= 3
                                ? std::make_unique<PolygonScan> (region, frequencies, times)
                                : nullptr);
}

SpectralMaskGrid::~SpectralMaskGrid() = default;

void SpectralMaskGrid::fillFrame (size_t frame, float* coverage)
{
    const double t = times[frame];
    std::fill (coverage, coverage + frequencies.size(), 0.0f);
    std::vector<float> column (frequencies.size());
    for (size_t r = 0; r < mask.regions.size(); ++r)
    {
        const auto& region = mask.regions[r];
        if (polygons[r] != nullptr)
        {
            polygons[r]->fill (frame, frequencies, t, column.data());
            for (size_t k = 0; k < frequencies.size(); ++k)
                coverage[k] = std::max (coverage[k], column[k]);
        }
        else if (region.shape != SpectralRegion::Shape::Polygon)
        {
            for (size_t k = 0; k < frequencies.size(); ++k)
                if (coverage[k] < 1.0f)
                    coverage[k] = std::max (coverage[k], region.coverage (t, frequencies[k]));
        }
    }
}
