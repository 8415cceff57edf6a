/*
 * Measures the frequency content of a range's mono mix as log-spaced band levels, ERB band levels,
 * a timeline of flux and centroid, and a list of steady tones. The buffer overloads wrap their
 * buffer in BufferBlocks and call the AudioBlocks ones, so both inputs take one path. There
 * forEachFrameRun delivers runs of overlapping frames, each frame is transformed, and its bins are
 * added to running sums from which the results are worked out. A range shorter than one frame
 * returns early, with floor levels or an empty result. The timeline also compares neighbouring
 * frames, so its frames must arrive in order.
 */
#include "analysis/SpectrumAnalysis.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/ErbBands.h"
#include "analysis/Stft.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Analysis
{
namespace
{
    constexpr int bandsFftOrder = 11;
    constexpr int bandsFftSize = 1 << bandsFftOrder;
    constexpr int bandsHop = bandsFftSize / 2;
    // Bins 0 to 1023; the bin at half the sample rate is left out.
    constexpr int bandsBins = bandsFftSize / 2;

    constexpr int erbFftSize = 1024;
    constexpr int timelineFftSize = 1024;
    constexpr int timelineHop = 256;
    constexpr int tonalFftSize = 4096;

    Stft hannStft (int size, int hop) { return Stft (size, hop, Stft::hannWindow (size), 1.0f, 1.0f); }

    // Mean of the frame-averaged magnitudes over bins [lo, hi) for each log-spaced band.
    std::vector<float> logBandsDb (const std::vector<double>& binSums, int numFrames, int numBands)
    {
        std::vector<float> bands ((size_t) numBands);
        for (int j = 0; j < numBands; ++j)
        {
            // Edges run from 2^0 to 2^10, so bin 0 belongs to no band. With 10 bands, band 0
            // covers bin 1 alone and band 9 covers bins 512 to 1023.
            const int lo = std::clamp ((int) std::pow (2.0, 10.0 * j / numBands), 0, bandsBins - 1);
            int hi = (int) std::pow (2.0, 10.0 * (j + 1) / numBands);
            // Low bands can be narrower than a bin. With 1024 bands, band 0 has both edges at 1,
            // so hi becomes 2; every band thus reads at least one bin, and neighbours may read the
            // same one.
            hi = hi <= lo ? lo + 1 : std::min (hi, bandsBins);
            double sum = 0.0;
            for (int k = lo; k < hi; ++k)
                sum += binSums[(size_t) k] / numFrames;
            bands[(size_t) j] = toDb ((float) (sum / std::max (hi - lo, 1)));
        }
        return bands;
    }

    // The frames of a run that forEachFrameRun hands on, as Stft::forEachFrame visits them.
    void forEachFrameOfRun (const Stft& stft, int count, const float* mono, const std::function<void (int, const std::complex<float>*)>& visit)
    {
        // The exact span of count overlapping frames: 3 frames of 1024 at hop 256 need 2 * 256 +
        // 1024 = 1536 samples.
        stft.forEachFrame (mono, (count - 1) * stft.hopSize + stft.frameSize, visit);
    }

    // Level of each bin of the range's mono mix averaged over all frames, in dB.
    std::vector<float> averageBinLevelsDb (const AudioBlocks& audio, juce::Range<juce::int64> range, const Stft& stft)
    {
        const int numBins = stft.frameSize / 2 + 1;
        std::vector<double> sums ((size_t) numBins, 0.0);
        forEachFrameRun (audio, range, stft.frameSize, stft.hopSize, [&] (int, int count, const float* mono)
                         {
            forEachFrameOfRun (stft, count, mono, [&] (int, const std::complex<float>* bins)
                               {
                for (int k = 0; k < numBins; ++k)
                    sums[(size_t) k] += std::abs (bins[k]); });
            return true; });
        // The divisor comes from the length of the range, so the caller must rule out ranges
        // shorter than a frame first.
        const int frames = stft.numFrames (rangeLength (range));
        std::vector<float> levels ((size_t) numBins);
        for (int k = 0; k < numBins; ++k)
            levels[(size_t) k] = toDb ((float) (sums[(size_t) k] / frames));
        return levels;
    }

    // Taken by value because sorting reorders the list. An even count gives the upper of the two
    // middle values, so {1, 2, 3, 4} gives 3. The list must not be empty.
    float medianOf (std::vector<float> values)
    {
        std::sort (values.begin(), values.end());
        return values[values.size() / 2];
    }

    // A local maximum of the averaged spectrum: positions are bin indices, the level is in dB.
    struct TonalPeak
    {
        int bin = 0;
        float level = 0.0f;
        int leftEdge = 0;
        int rightEdge = 0;
    };

    // The −3 dB edges around a peak; the outermost bins when the level never drops that far.
    TonalPeak findEdges (const std::vector<float>& levels, int peak)
    {
        const int lastBin = (int) levels.size() - 1;
        const float edgeLevel = levels[(size_t) peak] - 3.0f;
        TonalPeak result { peak, levels[(size_t) peak], 0, lastBin };
        // Walks outwards and stops at the first bin that is low enough. With a peak of 20 dB at
        // bin 100, 18 dB at bin 99 and 16 dB at bin 98, the left edge is 98.
        for (int k = peak - 1; k >= 1; --k)
            if (levels[(size_t) k] <= edgeLevel)
            {
                result.leftEdge = k;
                break;
            }
        for (int k = peak + 1; k < lastBin; ++k)
            if (levels[(size_t) k] <= edgeLevel)
            {
                result.rightEdge = k;
                break;
            }
        return result;
    }

    // Finds local maxima that exceed the median of their surroundings by the given margin, in
    // ascending bin order. The first and last bins are never peaks, as they lack a neighbour on
    // one side.
    std::vector<TonalPeak> prominentPeaks (const std::vector<float>& levels, float minProminenceDb)
    {
        const int numBins = (int) levels.size();
        const int lastBin = numBins - 1;
        // For the 2049 levels of a 4096-point frame this is 32 bins to each side.
        const int reach = std::max (numBins / 64, 4);
        std::vector<TonalPeak> peaks;
        for (int j = 1; j < lastBin; ++j)
        {
            const float level = levels[(size_t) j];
            // The uneven comparison lets a flat top count once, at its last bin: 5, 7, 7, 4 gives
            // only the second 7. The negated form also passes over a NaN level, which fails both
            // comparisons.
            if (! (level >= levels[(size_t) j - 1] && level > levels[(size_t) j + 1]))
                continue;
            const auto first = levels.begin() + std::max (j - reach, 0);
            // One past the last bin, as an iterator end. Near either end of the spectrum the
            // window is cut short, not shifted.
            const auto last = levels.begin() + std::min (j + reach, lastBin) + 1;
            // The median includes the peak itself, but a narrow peak hardly moves it, whereas it
            // would raise a mean.
            if (level - medianOf ({ first, last }) < minProminenceDb)
                continue;
            peaks.push_back (findEdges (levels, j));
        }
        return peaks;
    }
}

std::vector<float> spectrumBandsDb (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, int numBands)
{
    return spectrumBandsDb (BufferBlocks (buffer), range, numBands);
}

std::vector<float> spectrumBandsDb (const AudioBlocks& audio, juce::Range<juce::int64> range, int numBands)
{
    numBands = std::clamp (numBands, 1, maxSpectrumBands);
    std::vector<float> bands ((size_t) numBands, -100.0f);
    const int length = rangeLength (range);
    if (length < bandsFftSize)
        return bands;

    juce::dsp::FFT fft (bandsFftOrder);
    // The last argument asks for a normalised window, which makes up for the level the Hann shape
    // takes away.
    juce::dsp::WindowingFunction<float> window ((size_t) bandsFftSize, juce::dsp::WindowingFunction<float>::hann, true);
    // JUCE's real transform works in place and needs twice the FFT size.
    std::vector<float> work ((size_t) bandsFftSize * 2);
    std::vector<double> binSums ((size_t) bandsBins, 0.0);
    int numFrames = 0;
    forEachFrameRun (audio, range, bandsFftSize, bandsHop, [&] (int, int count, const float* mono)
                     {
        for (int f = 0; f < count; ++f)
        {
            // The last frame's output is still in the buffer, and the copy below overwrites only
            // its first half.
            std::fill (work.begin(), work.end(), 0.0f);
            std::copy_n (mono + (size_t) f * bandsHop, bandsFftSize, work.begin());
            window.multiplyWithWindowingTable (work.data(), (size_t) bandsFftSize);
            fft.performFrequencyOnlyForwardTransform (work.data());
            for (int k = 0; k < bandsBins; ++k)
                binSums[(size_t) k] += work[(size_t) k];
            ++numFrames;
        }
        return true; });
    if (numFrames == 0)
        return bands;
    return logBandsDb (binSums, numFrames, numBands);
}

ErbSpectrum erbSpectrum (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate, int numBands,
                         const std::function<bool()>& shouldStop)
{
    return erbSpectrum (BufferBlocks (buffer), range, sampleRate, numBands, shouldStop);
}

ErbSpectrum erbSpectrum (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate, int numBands,
                         const std::function<bool()>& shouldStop)
{
    const int n = std::clamp (numBands, 1, maxErbBands);
    ErbSpectrum result { std::vector<float> ((size_t) n, -100.0f), std::vector<float> ((size_t) n, 0.0f) };
    if (sampleRate <= 0.0 || rangeLength (range) < erbFftSize)
        return result;

    // Half-overlapping frames; the hop here must match the one given to forEachFrameRun below.
    const auto stft = hannStft (erbFftSize, erbFftSize / 2);
    const ErbBands bands (sampleRate, erbFftSize, n, 1);
    std::vector<double> sums ((size_t) n, 0.0);
    std::vector<float> powers ((size_t) n);
    int frames = 0;
    // A worker can stop between blocks.
    const auto measured = forEachFrameRun (
        audio, range, erbFftSize, erbFftSize / 2, [&] (int, int count, const float* mono)
        {
            forEachFrameOfRun (stft, count, mono, [&] (int, const std::complex<float>* bins)
                               {
                bands.bandPower (bins, powers.data());
                for (int i = 0; i < n; ++i)
                    sums[(size_t) i] += powers[(size_t) i]; });
            frames += count;
            return true; },
        shouldStop);
    // Sums from a stopped run cover only part of the range, so they are dropped and the initial
    // floor values go back, with centres of 0 Hz.
    if (! measured || frames == 0)
        return result;
    // Bands lie end to end, so the running sum of widths is each band's first bin. At 48000 Hz a
    // bin is 46.875 Hz; a band of 4 bins from bin 10 is centred on bin 12, which is 562.5 Hz.
    int bandStart = 0;
    for (int i = 0; i < n; ++i)
    {
        const int width = bands.bandWidths[(size_t) i];
        // The averages are powers, hence the factor 10. The small addend keeps the logarithm
        // finite in silence.
        result.bandsDb[(size_t) i] = (float) (10.0 * std::log10 (sums[(size_t) i] / frames + 1e-12));
        result.centerHz[(size_t) i] = (float) (sampleRate * (bandStart + width * 0.5) / erbFftSize);
        bandStart += width;
    }
    return result;
}

SpectralTimeline spectralTimeline (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                                   const std::function<bool()>& shouldStop)
{
    return spectralTimeline (BufferBlocks (buffer), range, sampleRate, shouldStop);
}

SpectralTimeline spectralTimeline (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                                   const std::function<bool()>& shouldStop)
{
    // With this limit framesPerPoint works out as 1, so each frame becomes a point.
    return spectralTimeline (audio, range, sampleRate, std::numeric_limits<int>::max(), shouldStop);
}

namespace
{
    // Frames gathered into one point of a summarised timeline: the highest flux (an onset stays
    // as strong), and the magnitude-weighted mean frequency of all their bins.
    struct PointRun
    {
        int frames = 0;
        float timeS = 0.0f;
        float flux = 0.0f;
        // Summed before dividing, so louder frames count for more: totals of 1 at 100 Hz and 3 at
        // 500 Hz give 1600 / 4 = 400 Hz.
        double weighted = 0.0, total = 0.0;

        void add (float rise, double frameWeighted, double frameTotal)
        {
            flux = frames == 0 ? rise : std::max (flux, rise);
            weighted += frameWeighted;
            total += frameTotal;
            ++frames;
        }

        // A run with next to no magnitude reports 0 Hz, which avoids dividing by zero.
        SpectralPoint point() const
        {
            // One frame gives exactly what the frame's own quotient gives.
            return { timeS, flux, (float) total > 1e-9f ? (float) (weighted / total) : 0.0f };
        }
    };
}

SpectralTimeline spectralTimeline (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                                   int maxPoints, const std::function<bool()>& shouldStop)
{
    SpectralTimeline timeline;
    // Also keeps maxPoints from being a zero divisor below.
    if (sampleRate <= 0.0 || rangeLength (range) < timelineFftSize || maxPoints < 1)
        return timeline;

    const auto frameHopS = (float) (timelineHop / sampleRate);
    const auto stft = hannStft (timelineFftSize, timelineHop);
    const auto numFrames = stft.numFrames (rangeLength (range));
    // Division rounded up: 1000 frames in at most 300 points give 4 frames per point and 250
    // points. Adding maxPoints - 1 before dividing would overflow at the largest int.
    const int framesPerPoint = numFrames / maxPoints + (numFrames % maxPoints != 0 ? 1 : 0);
    timeline.hopS = framesPerPoint == 1 ? frameHopS : (float) (framesPerPoint * (double) timelineHop / sampleRate);
    constexpr int numBins = timelineFftSize / 2 + 1;
    // Kept across runs of frames, so the flux at the start of a run is still measured against the
    // last frame of the run before.
    std::vector<float> previous ((size_t) numBins, 0.0f), current ((size_t) numBins);
    const double startS = (double) range.getStart() / sampleRate;
    timeline.points.reserve ((size_t) (numFrames / framesPerPoint + 1));
    PointRun run;
    const auto visit = [&] (int index, const std::complex<float>* bins)
    {
        float rise = 0.0f, weighted = 0.0f, total = 0.0f;
        for (int k = 0; k < numBins; ++k)
        {
            const float magnitude = std::hypot (bins[k].real(), bins[k].imag());
            current[(size_t) k] = magnitude;
            // Only increases count; a decaying bin does not cancel a rising one.
            rise += std::max (magnitude - previous[(size_t) k], 0.0f);
            weighted += (float) (sampleRate * k / timelineFftSize) * magnitude;
            total += magnitude;
        }
        // The frame just measured becomes the reference for the next, without a copy; the other
        // vector is fully overwritten next time.
        std::swap (previous, current);
        if (run.frames == 0)
            run.timeS = (float) (startS + index * (double) frameHopS);
        // The first frame has nothing before it to rise from.
        run.add (index == 0 ? 0.0f : rise / (float) numBins, weighted, total);
        if (run.frames == framesPerPoint)
        {
            timeline.points.push_back (run.point());
            run = {};
        }
    };
    // A worker can stop between blocks.
    const auto measured = forEachFrameRun (
        audio, range, timelineFftSize, timelineHop, [&] (int first, int count, const float* mono)
        {
            // The index restarts at 0 in every run, so the run's first frame is added to give the
            // position in the whole range, which the time and the first-frame test depend on.
            forEachFrameOfRun (stft, count, mono, [&] (int index, const std::complex<float>* bins)
                               { visit (first + index, bins); });
            return true; },
        shouldStop);
    if (! measured)
        return {};
    // The last point may hold fewer frames: 10 frames at 4 per point give runs of 4, 4 and 2.
    if (run.frames > 0)
        timeline.points.push_back (run.point());
    return timeline;
}

std::vector<TonalComponent> detectTonalComponents (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                                   double sampleRate, float minProminenceDb, int maxComponents)
{
    return detectTonalComponents (BufferBlocks (buffer), range, sampleRate, minProminenceDb, maxComponents);
}

std::vector<TonalComponent> detectTonalComponents (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                                   double sampleRate, float minProminenceDb, int maxComponents)
{
    if (sampleRate <= 0.0 || rangeLength (range) < tonalFftSize)
        return {};

    // Averaging over the whole range keeps a steady tone at its level and thins out short sounds.
    const auto levels = averageBinLevelsDb (audio, range, hannStft (tonalFftSize, tonalFftSize / 2));
    auto peaks = prominentPeaks (levels, minProminenceDb);
    // Peaks arrive in ascending bin order, so a stable sort puts the lower frequency first among
    // equal levels.
    std::stable_sort (peaks.begin(), peaks.end(), [] (const TonalPeak& a, const TonalPeak& b)
                      { return a.level > b.level; });
    // A limit of 0 or less still lets one peak through. Taking the smaller count keeps resize from
    // adding empty peaks.
    peaks.resize (std::min (peaks.size(), (size_t) std::max (maxComponents, 1)));

    const auto binHz = (float) (sampleRate / tonalFftSize);
    std::vector<TonalComponent> components;
    for (const auto& peak : peaks)
    {
        const float freqHz = (float) peak.bin * binHz;
        // The bin width cancels out in the quotient below: a peak at bin 100 with edges at 98 and
        // 102 has a q of 100 / 4 = 25 at any sample rate.
        const float bandwidthHz = binHz * (float) std::max (peak.rightEdge - peak.leftEdge, 1);
        components.push_back ({ freqHz, peak.level, freqHz / bandwidthHz });
    }
    return components;
}
}
