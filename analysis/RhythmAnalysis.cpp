/*
 * Finds onsets, tempo and beats from one curve: the flux of each point of a spectral timeline
 * whose points lie hopS seconds apart. Onsets are local peaks that stand out from the mean around
 * them. Tempo is the strongest lag of the flux's autocorrelation, moved to twice the speed where
 * shorter lags support it, then refined between whole lags. Beats take the given tempo or the
 * detected one, smooth and standardise the flux, and trace the best chain of points through it.
 * The work is done in point indices and turned into BPM or seconds at the end.
 */
#include "analysis/RhythmAnalysis.h"

#include "analysis/SpectrumAnalysis.h"

#include <algorithm>
#include <cmath>

namespace
{
// round() of the design: halves away from zero.
int roundToInt (double x) { return (int) std::lround (x); }

std::vector<float> fluxOf (const Analysis::SpectralTimeline& timeline)
{
    std::vector<float> flux;
    flux.reserve (timeline.points.size());
    for (const auto& point : timeline.points)
        flux.push_back (point.flux);
    return flux;
}

// Gaussian smoothing over m points each side, edges clamped.
std::vector<float> smoothFlux (const std::vector<float>& flux, double period)
{
    const int n = (int) flux.size();
    // The window widens with the beat: a period of 50 points gives m = 3 and sigma = 1.56. The
    // lower limits keep at least one neighbour each side and sigma above zero for very short
    // periods.
    const int m = std::max (roundToInt (period / 16.0), 1);
    const double sigma = std::max (period / 32.0, 1.0);
    std::vector<float> kernel ((size_t) (2 * m + 1));
    double kernelSum = 0.0;
    for (int k = -m; k <= m; ++k)
    {
        kernel[(size_t) (k + m)] = (float) std::exp (-0.5 * k * k / (sigma * sigma));
        // Summing the weights as stored and dividing by that sum keeps a constant flux constant,
        // although the kernel is cut off at m.
        kernelSum += kernel[(size_t) (k + m)];
    }

    std::vector<float> smoothed ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int k = -m; k <= m; ++k)
            sum += (double) flux[(size_t) std::clamp (i + k, 0, n - 1)] * kernel[(size_t) (k + m)];
        smoothed[(size_t) i] = (float) (sum / kernelSum);
    }
    return smoothed;
}

// Zero mean, unit population deviation.
std::vector<double> standardise (const std::vector<float>& values)
{
    double mean = 0.0;
    for (const auto v : values)
        mean += v;
    mean /= (double) values.size();
    double variance = 0.0;
    for (const auto v : values)
        variance += (v - mean) * (v - mean);
    // The floor keeps the division finite: a constant curve comes out as all zeros. The values
    // must not be empty, which detectBeats ensures by its check on n.
    const double deviation = std::sqrt (std::max (variance / (double) values.size(), 1e-12));

    std::vector<double> result;
    result.reserve (values.size());
    for (const auto v : values)
        result.push_back ((v - mean) / deviation);
    return result;
}

// The best-scoring chain of beats about one period apart; indices in ascending order.
std::vector<int> bestBeatChain (const std::vector<double>& onsetStrength, double period, int minStep, int maxStep)
{
    const int n = (int) onsetStrength.size();
    std::vector<double> score ((size_t) n);
    std::vector<int> back ((size_t) n);
    for (int j = 0; j < n; ++j)
    {
        // A chain that cannot gain from any predecessor starts afresh here.
        double best = 0.0;
        int arg = -1;
        // Predecessors lie minStep to maxStep points back. As minStep is at least 1, each score
        // read here is already final. Near the start the range is empty and j begins a chain.
        for (int l = std::max (j - maxStep, 0); l <= j - minStep; ++l)
        {
            const double gap = std::log ((double) (j - l) / period);
            // The penalty depends on the ratio of gap to period, so half and double cost the same.
            // With a period of 50, a gap of 55 costs 100 × ln(1.1)², about 0.9, and a gap of 100
            // about 48.
            const double candidate = score[(size_t) l] - 100.0 * gap * gap;
            if (candidate > best)
            {
                best = candidate;
                arg = l;
            }
        }
        score[(size_t) j] = best + onsetStrength[(size_t) j];
        back[(size_t) j] = arg;
    }

    int last = n - 1;
    double lastScore = -1e300;
    // The chain must end within the last maxStep points, so the beats run on to near the end of
    // the range. This needs maxStep < n, which the caller checks, or the index would start below
    // zero.
    for (int j = n - maxStep; j < n; ++j)
    {
        if (score[(size_t) j] > lastScore)
        {
            lastScore = score[(size_t) j];
            last = j;
        }
    }

    std::vector<int> chain;
    for (int j = last; j != -1; j = back[(size_t) j])
        chain.push_back (j);
    std::reverse (chain.begin(), chain.end());
    return chain;
}

// The strongest lag within two lags of target.
int peakNear (const std::vector<double>& r, double target)
{
    const int centre = roundToInt (target);
    int best = -1;
    for (int lag = std::max (centre - 2, 1); lag <= std::min (centre + 2, (int) r.size() - 1); ++lag)
        if (best < 0 || r[(size_t) lag] > r[(size_t) best])
            best = lag;
    return best;
}

// The strongest lag of the flux autocorrelation is often the half bar: a snare on 2 and 4
// repeats there more exactly than the beat does. The tempo twice as fast is the beat when the
// flux also repeats at its own half (the subdivision under that beat, such as eighth-note
// hats) and the faster beat itself is clearly there. A beat with nothing under it stays.
int fasterOctave (const std::vector<double>& r, int lag, int minLag)
{
    const int half = peakNear (r, lag / 2.0);
    const int quarter = peakNear (r, lag / 4.0);
    // A half below minLag would be a tempo above the search range, so the lag found first stays.
    if (half < minLag || quarter < 1)
        return lag;
    const double strongest = r[(size_t) lag];
    const bool beatThere = r[(size_t) half] >= 0.25 * strongest;
    const bool subdivided = r[(size_t) quarter] >= 0.05 * strongest;
    return beatThere && subdivided ? half : lag;
}

// Parabolic interpolation of the peak at lag, inside [lowest, highest].
double refinedLag (const std::vector<double>& r, int lag, int lowest, int highest)
{
    // The parabola reads both neighbours, so a lag at either end is returned as it is; at the top
    // end lag + 1 would lie outside r.
    if (lag <= lowest || lag >= highest)
        return lag;
    const double a = r[(size_t) (lag - 1)], b = r[(size_t) lag], c = r[(size_t) (lag + 1)];
    const double d = a - 2.0 * b + c;
    // With a = 2, b = 4 and c = 3 the peak moves by 0.5 × (-1) / (-3), about 0.17 of a lag towards
    // the larger neighbour. Three points on a line have no peak, and the lag stays.
    return std::abs (d) > 1e-12 ? lag + 0.5 * (a - c) / d : (double) lag;
}
}

namespace Analysis
{
std::vector<double> detectOnsets (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                  double sampleRate, float sensitivity, juce::int64 bufferStart)
{
    const auto timeline = spectralTimeline (buffer, range, sampleRate, {}, bufferStart);
    const int n = (int) timeline.points.size();
    const float h = timeline.hopS;
    if (n < 3 || h <= 0.0f)
        return {};

    const int half = std::max (roundToInt (0.1f / h), 3);
    const int minGap = std::max (roundToInt (0.03f / h), 1);
    const float s = std::max (sensitivity, 0.1f);
    const auto flux = fluxOf (timeline);

    std::vector<double> onsets;
    // Lets the very first candidate pass the gap test.
    int last = -minGap;
    for (int j = 1; j <= n - 2; ++j)
    {
        const float value = flux[(size_t) j];
        // On a plateau only the last point can pass, as the next must be strictly lower. Within
        // minGap of an accepted onset the earlier peak wins, even if the later one is stronger.
        if (! (value >= flux[(size_t) (j - 1)] && value > flux[(size_t) (j + 1)]) || j - last < minGap)
            continue;
        const int first = std::max (j - half, 0), end = std::min (j + half, n - 1);
        double sum = 0.0;
        for (int i = first; i <= end; ++i)
            sum += flux[(size_t) i];
        // The mean includes the peak itself and shrinks its window at the edges. A higher
        // sensitivity value therefore gives fewer onsets.
        if (value > s * (float) (sum / (double) (end - first + 1)))
        {
            onsets.push_back (timeline.points[(size_t) j].timeS);
            last = j;
        }
    }
    return onsets;
}

// shouldStop is handed only to spectralTimeline; the lag loops below don't ask it.
TempoEstimate detectTempo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                           const std::function<bool()>& shouldStop)
{
    const auto timeline = spectralTimeline (buffer, range, sampleRate, shouldStop);
    const int n = (int) timeline.points.size();
    const double h = timeline.hopS;
    if (n < 2 || h <= 0.0 || h * n < 2.0)
        return {};

    const auto flux = fluxOf (timeline);
    double mean = 0.0;
    for (const auto v : flux)
        mean += v;
    mean /= n;
    std::vector<float> x ((size_t) n);
    double energy = 0.0;
    for (int i = 0; i < n; ++i)
    {
        x[(size_t) i] = (float) (flux[(size_t) i] - mean);
        // This sum is the autocorrelation at lag 0, used below to scale the confidence.
        energy += (double) x[(size_t) i] * x[(size_t) i];
    }
    if (energy < 1e-12)
        return {};

    // Lags for 200 down to 60 BPM: with h = 0.01 s they run from 30 to 100 points.
    const int minLag = std::max (roundToInt (60.0 / (h * 200.0)), 1);
    const int maxLag = std::min (roundToInt (60.0 / (h * 60.0)), n - 1);
    if (minLag > maxLag)
        return {};

    // Lags down to a quarter of the shortest beat, for the octave check below.
    const int shortestLag = std::max (minLag / 4, 1);
    std::vector<double> r ((size_t) (maxLag + 1), 0.0);
    for (int lag = shortestLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // The sum is not divided by its number of products, so longer lags, which have fewer, are
        // slightly held back.
        for (int i = lag; i < n; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) (i - lag)];
        r[(size_t) lag] = sum;
    }

    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (r[(size_t) lag] > 0.0 && (best < 0 || r[(size_t) lag] > r[(size_t) best]))
            best = lag;
    if (best < 0)
        return {};

    best = fasterOctave (r, best, minLag);
    // The refined lag sets only the tempo; the confidence is read at the whole lag.
    return { (float) (60.0 / (refinedLag (r, best, shortestLag, maxLag) * h)),
             (float) std::clamp (r[(size_t) best] / energy, 0.0, 1.0) };
}

std::vector<double> detectBeats (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                 double sampleRate, float bpm, const std::function<bool()>& shouldStop,
                                 juce::int64 bufferStart)
{
    if (bpm <= 0.0f)
        bpm = detectTempo (buffer, range, sampleRate, shouldStop).bpm;
    if (bpm <= 0.0f)
        return {};

    const auto timeline = spectralTimeline (buffer, range, sampleRate, shouldStop, bufferStart);
    const int n = (int) timeline.points.size();
    const double h = timeline.hopS;
    if (n < 4 || h <= 0.0)
        return {};

    // Points per beat: 120 BPM with h = 0.01 s gives 50, so steps may run from 25 to 100.
    const double period = 60.0 / bpm / h;
    const int minStep = std::max (roundToInt (period / 2.0), 1);
    const int maxStep = std::max (roundToInt (2.0 * period), minStep + 1);
    if (maxStep >= n)
        return {};

    // Standardising puts the strengths on a scale that does not depend on loudness, so the fixed
    // gap penalty in bestBeatChain weighs the same for quiet and loud audio.
    const auto strength = standardise (smoothFlux (fluxOf (timeline), period));
    std::vector<double> beats;
    for (const int j : bestBeatChain (strength, period, minStep, maxStep))
        beats.push_back (timeline.points[(size_t) j].timeS);
    return beats;
}
}
