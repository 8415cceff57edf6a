/*
 * Draws a range of audio as a spectrogram image and maps image heights to frequencies and back.
 * Rendering first measures the dB levels of windowed FFT frames across the range, then derives the
 * contrast limits and one FFT bin per pixel row, and finally paints column by column. All levels
 * are held in memory before painting because the contrast depends on the whole range. Row lookup
 * and the public axis functions share the same axis limits, so a frequency read off the image
 * matches what was drawn there. A stop request yields a null image, too little audio a transparent
 * one.
 */
#include "analysis/Spectrogram.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/Fft.h"
#include "analysis/Stft.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace spectrogram
{
namespace
{
    constexpr int frameSize = frameSamples;
    // A real FFT gives bins from 0 Hz up to and including Nyquist, hence the extra one.
    constexpr int numBins = frameSize / 2 + 1;
    constexpr int minHop = 512;
    constexpr float floorDb = -120.0f;
    // The level of a bin a non-finite sample reached: drawn in the lightest colour, and left out
    // of the contrast, which measures the finite levels.
    constexpr float fullScaleLevel = std::numeric_limits<float>::infinity();
    constexpr float minContrastDb = 3.0f;
    constexpr float contrastGamma = 0.7f;

    struct Stop
    {
        float position;
        float red, green, blue;
    };

    // magma() searches these in order, so positions must ascend and run from 0 to 1. Colour
    // channels are on a 0 to 255 scale.
    constexpr Stop stops[] = {
        { 0.0f, 0, 0, 4 },
        { 0.25f, 40, 11, 84 },
        { 0.5f, 127, 31, 108 },
        { 0.75f, 229, 92, 48 },
        { 1.0f, 252, 253, 191 },
    };

    // fracToHz() holds the inverse of this formula, so the constants must change together. 700 Hz
    // gives about 781.
    float mel (float hz) { return 2595.0f * std::log10 (1.0f + hz / 700.0f); }

    struct LogAxis
    {
        float lo, hi;
    };

    LogAxis logAxis (float minHz, float maxHz)
    {
        // The 1 Hz floor keeps the logarithm finite for a bottom of zero, and a top below minHz is
        // replaced by minHz + 0.001.
        return { std::log10 (std::max (minHz, 1.0f)), std::log10 (std::max (minHz + 0.001f, maxHz)) };
    }

    // Frame levels, frame-major: F × numBins dB values.
    struct Levels
    {
        int numFrames = 0;
        std::vector<float> db;

        // The offset is computed in size_t because frames times bins can exceed an int on long
        // ranges.
        const float* frame (int index) const { return db.data() + (size_t) index * numBins; }
    };

    bool stopRequested (const std::function<bool()>& shouldStop)
    {
        return shouldStop != nullptr && shouldStop();
    }

    // Empty (no frames) when asked to stop.
    Levels measureFrames (const FrameReader& readFrame, juce::Range<juce::int64> range, int width,
                          const std::function<bool()>& shouldStop)
    {
        const int length = Analysis::rangeLength (range);
        // Aims at about two frames per pixel column: 1024000 samples beyond the first frame at
        // width 500 give a hop of 1024 and 1001 frames. Short ranges stop at the minimum hop and
        // may have fewer frames than columns. The caller must ensure a width of at least 1 and a
        // range of at least one frame; a tail shorter than a hop is not read.
        const int hop = (int) std::max ((juce::int64) (length - frameSize) / (2 * (juce::int64) width), (juce::int64) minHop);
        Levels levels;
        levels.numFrames = (length - frameSize) / hop + 1;
        levels.db.resize ((size_t) levels.numFrames * numBins);

        // Each frame mixes its own samples: a long range costs no mono copy of its own.
        const auto window = Stft::hannWindow (frameSize);
        const RealFft fft (frameSize);
        std::vector<float> samples ((size_t) frameSize);
        std::vector<std::complex<float>> bins ((size_t) numBins);
        for (int i = 0; i < levels.numFrames; ++i)
        {
            // A completed measurement has at least one frame, so zero frames tells render() that
            // it was stopped.
            if (stopRequested (shouldStop))
                return {};
            const auto frameStart = range.getStart() + (juce::int64) i * hop;
            readFrame (frameStart, samples.data());
            for (int k = 0; k < frameSize; ++k)
                samples[(size_t) k] *= window[(size_t) k];
            fft.forward (samples.data(), bins.data());
            float* out = levels.db.data() + (size_t) i * numBins;
            for (int k = 0; k < numBins; ++k)
            {
                const float magnitude = std::abs (bins[(size_t) k]);
                if (! std::isfinite (magnitude))
                    out[k] = fullScaleLevel; // a NaN or an infinity in the frame
                else
                    out[k] = magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), floorDb) : floorDb;
            }
        }
        return levels;
    }

    struct Contrast
    {
        float lo, hi;
    };

    // About the 40th and 99.9th percentiles of all finite levels.
    Contrast measureContrast (const std::vector<float>& db)
    {
        // Works on a copy because nth_element reorders its input, while paint() needs the levels
        // in frame order.
        std::vector<float> sorted;
        sorted.reserve (db.size());
        std::copy_if (db.begin(), db.end(), std::back_inserter (sorted), [] (float level)
                      { return level != fullScaleLevel; });
        if (sorted.empty())
            return { floorDb, floorDb };
        const auto last = (double) (sorted.size() - 1);
        const auto hiIndex = (size_t) (last * 0.999);
        const auto loIndex = (size_t) (last * 0.4);
        // With 1001 finite levels the indices are 999 and 400. After the first call nothing before
        // hiIndex is larger than hi, so the second needs to search that front part alone.
        std::nth_element (sorted.begin(), sorted.begin() + (long) hiIndex, sorted.end());
        const float hi = sorted[hiIndex];
        std::nth_element (sorted.begin(), sorted.begin() + (long) loIndex, sorted.begin() + (long) hiIndex);
        return { sorted[loIndex], hi };
    }

    std::vector<int> rowBins (int height, double sampleRate, const Options& options)
    {
        const auto binHz = (float) (sampleRate / frameSize);
        std::vector<int> rows ((size_t) height);
        for (int y = 0; y < height; ++y)
        {
            // Row 0 is the top of the image and so the highest frequency; in a picture 101 rows
            // high, row 25 sits at 0.75. The max avoids dividing by zero for a single row, which
            // shows the top frequency.
            const float frac = 1.0f - (float) y / (float) std::max (height - 1, 1);
            const float hz = imageFracToHz (frac, sampleRate, options);
            // Takes the nearest bin, so neighbouring rows may share one where the axis is
            // stretched, and bins between rows are skipped where it is compressed.
            rows[(size_t) y] = std::clamp ((int) std::lround (hz / binHz), 0, numBins - 1);
        }
        return rows;
    }

    float contrastValue (float level, Contrast contrast)
    {
        // Must come before the span test, which would otherwise turn these bins dark in a picture
        // with hardly any contrast.
        if (level == fullScaleLevel)
            return 1.0f;
        const float span = contrast.hi - contrast.lo;
        float v = (level - contrast.lo) / span;
        // A span under the minimum draws every finite level darkest, so near-silence or a steady
        // level is not blown up into noise. It also discards the result of dividing by a zero
        // span.
        if (span < minContrastDb || v < 0.0f)
            v = 0.0f;
        else if (v > 1.0f)
            v = 1.0f;
        // The exponent below 1 lifts the quieter levels: between limits of -80 and -20 dB, a level
        // of -50 gives 0.5 and then about 0.62.
        return std::clamp (std::pow (v, contrastGamma), 0.0f, 1.0f);
    }

    // False when asked to stop.
    bool paint (juce::Image& image, const Levels& levels, const std::vector<int>& rows, Contrast contrast,
                const std::function<bool()>& shouldStop)
    {
        const int width = image.getWidth(), height = image.getHeight();
        const int frames = levels.numFrames;
        std::vector<float> column ((size_t) numBins);
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int x = 0; x < width; ++x)
        {
            // Asks every 64 columns, which keeps the cost of the callback low and still lets a
            // wide image stop early.
            if (x % 64 == 0 && stopRequested (shouldStop))
                return false;
            // The loudest of the frames that fall in this column, bin by bin.
            const int a = (int) ((juce::int64) x * frames / width);
            // Each column takes at least one frame, so columns repeat frames when there are more
            // of them: with 4 frames on 10 columns, columns 0 to 2 all show frame 0. The 64-bit
            // products keep wide images of many frames from overflowing.
            const int b = std::min (std::max ((int) ((juce::int64) (x + 1) * frames / width), a + 1), frames);
            // No measured level lies below the floor, so it is a neutral start for the maximum;
            // the infinite marker of a non-finite bin wins over any level.
            std::fill (column.begin(), column.end(), floorDb);
            for (int f = a; f < b; ++f)
                for (int k = 0; k < numBins; ++k)
                    column[(size_t) k] = std::max (column[(size_t) k], levels.frame (f)[k]);
            for (int y = 0; y < height; ++y)
                pixels.setPixelColour (x, y, magma (contrastValue (column[(size_t) rows[(size_t) y]], contrast)));
        }
        return true;
    }
}

float axisBottomHz (double sampleRate, FreqScale scale)
{
    // A logarithmic axis cannot start at 0 Hz, so it begins at the first bin above zero or at 20
    // Hz, whichever is higher.
    return scale == FreqScale::Log ? std::max ((float) (sampleRate / frameSize), 20.0f) : 0.0f;
}

float axisTopHz (double sampleRate, float maxHz)
{
    const auto nyquist = (float) (sampleRate / 2.0);
    // Zero or a negative maxHz means up to Nyquist, and a higher request is capped: 30000 Hz at a
    // sample rate of 48000 becomes 24000.
    return maxHz > 0.0f ? std::min (maxHz, nyquist) : nyquist;
}

float imageFracToHz (float frac, double sampleRate, const Options& options)
{
    return fracToHz (frac, options.scale, axisBottomHz (sampleRate, options.scale), axisTopHz (sampleRate, options.maxHz));
}

float imageHzToFrac (float hz, double sampleRate, const Options& options)
{
    return hzToFrac (hz, options.scale, axisBottomHz (sampleRate, options.scale), axisTopHz (sampleRate, options.maxHz));
}

// Heights outside 0 to 1 are clamped first. Log interpolates between the exponents, so halfway
// from 20 to 20000 Hz is about 632 Hz; Mel and Linear start at 0 Hz and ignore minHz.
float fracToHz (float frac, FreqScale scale, float minHz, float maxHz)
{
    frac = std::clamp (frac, 0.0f, 1.0f);
    switch (scale)
    {
        case FreqScale::Mel:
            return 700.0f * (std::pow (10.0f, frac * mel (maxHz) / 2595.0f) - 1.0f);
        case FreqScale::Log:
        {
            const auto axis = logAxis (minHz, maxHz);
            return std::pow (10.0f, axis.lo + frac * (axis.hi - axis.lo));
        }
        case FreqScale::Linear:
            break;
    }
    return frac * maxHz;
}

// Inverse of fracToHz() within the axis, so each case must mirror its counterpart there.
// Frequencies beyond the axis land on its nearest end, and the small lower bounds on the divisors
// avoid dividing by zero on an empty axis.
float hzToFrac (float hz, FreqScale scale, float minHz, float maxHz)
{
    float frac = 0.0f;
    switch (scale)
    {
        case FreqScale::Mel:
            frac = mel (hz) / std::max (mel (maxHz), 1e-6f);
            break;
        case FreqScale::Log:
        {
            const auto axis = logAxis (minHz, maxHz);
            frac = (std::log10 (std::max (hz, 1.0f)) - axis.lo) / std::max (axis.hi - axis.lo, 1e-6f);
            break;
        }
        case FreqScale::Linear:
            frac = hz / std::max (maxHz, 1e-6f);
            break;
    }
    return std::clamp (frac, 0.0f, 1.0f);
}

juce::Colour magma (float value)
{
    // Out-of-range values take the nearest end of the map rather than extrapolating past it.
    const float v = std::isnan (value) ? 1.0f : std::clamp (value, 0.0f, 1.0f);
    size_t upper = 1;
    // Finds the first stop at or above v, halting at the last one. For 0.6 that is the stop at
    // 0.75, so t is 0.4 and red is 127 + 0.4 * 102, cut to 167.
    while (upper < std::size (stops) - 1 && v > stops[upper].position)
        ++upper;
    const auto& a = stops[upper - 1];
    const auto& b = stops[upper];
    const float t = (v - a.position) / std::max (b.position - a.position, 1e-6f);
    const auto channel = [t] (float from, float to)
    {
        return (juce::uint8) (int) (from + t * (to - from));
    };
    return juce::Colour (channel (a.red, b.red), channel (a.green, b.green), channel (a.blue, b.blue));
}

FreqScale scaleFromString (const juce::String& name)
{
    if (name.equalsIgnoreCase ("mel"))
        return FreqScale::Mel;
    if (name.equalsIgnoreCase ("linear"))
        return FreqScale::Linear;
    // Unknown names fall back to the logarithmic scale.
    return FreqScale::Log;
}

juce::String scaleToString (FreqScale scale)
{
    switch (scale)
    {
        case FreqScale::Mel:
            return "mel";
        case FreqScale::Linear:
            return "linear";
        case FreqScale::Log:
            break;
    }
    return "log";
}

juce::Image render (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                    double sampleRate, const Options& options, const std::function<bool()>& shouldStop)
{
    // Captures the buffer by reference, which is enough because the reader is used just while this
    // call runs.
    const auto mix = [&buffer] (juce::int64 frameStart, float* out)
    {
        Analysis::monoMixInto (buffer, { frameStart, frameStart + frameSize }, out);
    };
    return render (mix, range, sampleRate, options, shouldStop);
}

juce::Image render (const FrameReader& readFrame, juce::Range<juce::int64> range,
                    double sampleRate, const Options& options, const std::function<bool()>& shouldStop)
{
    const int width = std::max (options.width, 1), height = std::max (options.height, 1);
    juce::Image image (juce::Image::ARGB, width, height, true);
    // measureFrames() needs at least one full frame, and the bin width needs a positive sample
    // rate. The image was created cleared, so this result is valid but transparent.
    if (sampleRate <= 0.0 || Analysis::rangeLength (range) < frameSize)
        return image;

    const auto levels = measureFrames (readFrame, range, width, shouldStop);
    // The frame count is tested first, so a stopped measurement skips the contrast and row work. A
    // stop during painting discards the half-drawn image, and callers can tell the null image from
    // a blank one.
    if (levels.numFrames == 0 || ! paint (image, levels, rowBins (height, sampleRate, options), measureContrast (levels.db), shouldStop))
        return {};
    return image;
}
}
