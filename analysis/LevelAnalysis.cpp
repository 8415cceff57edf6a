#include "analysis/LevelAnalysis.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/TruePeak.h"

#include <ebur128.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

namespace Analysis
{
namespace
{
    struct Ebur128Deleter
    {
        void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
    };
    using Ebur128State = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    Ebur128State makeState (int numChannels, double sampleRate, int mode)
    {
        return Ebur128State (ebur128_init ((unsigned int) numChannels, (unsigned long) sampleRate, mode));
    }

    // Hands [offset, offset + count) of the range to the state, interleaved through block, with
    // silence for NaN and infinities (one would leave the filters NaN for good), and adds their
    // number to nonFinite.
    bool addFrames (ebur128_state* state, const juce::AudioBuffer<float>& buffer, juce::int64 start,
                    int offset, int count, std::vector<float>& block, juce::int64& nonFinite)
    {
        const int numChannels = buffer.getNumChannels();
        block.resize ((size_t) count * (size_t) numChannels);
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = buffer.getReadPointer (c, (int) start + offset);
            for (int i = 0; i < count; ++i)
                block[(size_t) i * (size_t) numChannels + (size_t) c] = samples[i];
        }
        for (auto& sample : block)
        {
            if (! std::isfinite (sample))
            {
                sample = 0.0f;
                ++nonFinite;
            }
        }
        return ebur128_add_frames_float (state, block.data(), (size_t) count) == EBUR128_SUCCESS;
    }

    // The range with silence for its NaN and infinite samples.
    juce::AudioBuffer<float> finiteCopy (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
    {
        const int length = rangeLength (range);
        juce::AudioBuffer<float> copy (buffer.getNumChannels(), length);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
            auto* out = copy.getWritePointer (c);
            for (int i = 0; i < length; ++i)
                out[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
        }
        return copy;
    }

    struct Levels
    {
        float peak = 0.0f;
        float rms = 0.0f;
        float dcOffset = 0.0f;
        juce::int64 nonFinite = 0;
    };

    Levels measureLevels (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
    {
        Levels levels;
        const int length = rangeLength (range);
        const int numChannels = buffer.getNumChannels();
        double sumOfChannelMeanSquares = 0.0;
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
            float peak = 0.0f;
            double sum = 0.0, sumOfSquares = 0.0;
            int finite = 0;
            for (int i = 0; i < length; ++i)
            {
                if (! std::isfinite (samples[i]))
                    continue;
                ++finite;
                peak = std::max (peak, std::abs (samples[i]));
                sum += samples[i];
                sumOfSquares += (double) samples[i] * samples[i];
            }
            levels.nonFinite += length - finite;
            const int measured = std::max (finite, 1);
            const auto channelRms = (float) std::sqrt (sumOfSquares / measured);
            levels.peak = std::max (levels.peak, peak);
            levels.dcOffset = std::max (levels.dcOffset, std::abs ((float) (sum / measured)));
            sumOfChannelMeanSquares += (double) channelRms * channelRms;
        }
        levels.rms = (float) std::sqrt (sumOfChannelMeanSquares / std::max (numChannels, 1));
        return levels;
    }

    constexpr int loudnessChunkFrames = 1 << 16;
}

LoudnessStats loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                        const std::function<bool()>& shouldStop)
{
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length < 1 || buffer.getNumChannels() == 0)
        return {};

    // The true peak is libebur128's oversampler done faster; the library itself measures
    // the gated loudness and the range.
    auto state = makeState (buffer.getNumChannels(), sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (state == nullptr)
        return {};

    // The peak thread hears of a stop through this one, which alone can ask.
    std::atomic<bool> stopped { false };
    const auto stopNow = [&]
    {
        if (shouldStop != nullptr && ! stopped && shouldStop())
            stopped = true;
        return stopped.load();
    };

    double truePeak = 0.0;
    std::thread peakThread;
    std::atomic<bool> peakMeasured { false };
    if (length >= (int) sampleRate)
    {
        try
        {
            peakThread = std::thread ([&]
                                      {
                truePeak = truepeak::ofRange (buffer, range, sampleRate, [&stopped] { return stopped.load(); });
                peakMeasured = true; });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: measured here after the loudness instead.
        }
    }

    // Fed in chunks: the measurement is the same as in one call, without a copy of the whole range.
    std::vector<float> block;
    bool fed = true;
    juce::int64 nonFinite = 0;
    for (int offset = 0; offset < length && fed && ! stopNow(); offset += loudnessChunkFrames)
        fed = addFrames (state.get(), buffer, range.getStart(), offset, std::min (loudnessChunkFrames, length - offset), block, nonFinite);
    if (peakThread.joinable())
    {
        while (shouldStop != nullptr && ! peakMeasured && ! stopNow())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        peakThread.join();
    }
    else if (! stopped)
    {
        truePeak = truepeak::ofRange (buffer, range, sampleRate, stopNow);
    }
    if (! fed || stopped)
        return {};
    // The oversampler spreads a NaN or an infinity over its neighbours: measured again without.
    if (nonFinite > 0)
        truePeak = truepeak::ofRange (finiteCopy (buffer, range), { 0, length }, sampleRate, stopNow);
    if (stopped)
        return {};

    LoudnessStats stats;
    stats.nonFiniteSamples = nonFinite;
    double value = 0.0;
    if (ebur128_loudness_global (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        stats.integratedLufs = (float) value;
    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        stats.loudnessRangeLu = (float) value;
    stats.truePeakDbtp = truePeak > 0.0 ? (float) (20.0 * std::log10 (truePeak)) : -100.0f;
    return stats;
}

SelectionInfo selectionInfo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    SelectionInfo info;
    const int length = rangeLength (range);
    info.numChannels = buffer.getNumChannels();
    info.sampleRate = sampleRate;
    info.durationS = sampleRate > 0.0 ? length / sampleRate : 0.0;
    if (length <= 0 || buffer.getNumChannels() == 0)
        return info;

    const auto levels = measureLevels (buffer, range);
    info.peakDb = toDb (levels.peak);
    info.rmsDb = toDb (levels.rms);
    info.crestFactorDb = info.peakDb - info.rmsDb;
    info.dcOffset = levels.dcOffset;
    info.nonFiniteSamples = levels.nonFinite;
    return info;
}

DynamicsStats dynamics (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    DynamicsStats stats;
    if (rangeLength (range) < 1)
        return stats;
    if (buffer.getNumChannels() > 0)
    {
        const auto levels = measureLevels (buffer, range);
        stats.peakDb = toDb (levels.peak);
        stats.rmsDb = toDb (levels.rms);
        stats.nonFiniteSamples = levels.nonFinite;
    }
    stats.crestFactorDb = stats.peakDb - stats.rmsDb;
    stats.headroomDb = 0.0f - stats.peakDb;
    return stats;
}

std::vector<LoudnessPoint> loudnessCurve (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                          double sampleRate, float intervalS)
{
    std::vector<LoudnessPoint> points;
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length < 1 || buffer.getNumChannels() == 0)
        return points;

    auto state = makeState (buffer.getNumChannels(), sampleRate, EBUR128_MODE_M);
    if (state == nullptr)
        return points;

    const auto interval = juce::jlimit (0.05f, 10.0f, intervalS);
    const int chunk = std::max (1, (int) (sampleRate * interval));
    std::vector<float> block;
    juce::int64 nonFinite = 0;
    for (int offset = 0; offset < length; offset += chunk)
    {
        if (! addFrames (state.get(), buffer, range.getStart(), offset, std::min (chunk, length - offset), block, nonFinite))
            continue;
        double momentary = 0.0;
        if (ebur128_loudness_momentary (state.get(), &momentary) == EBUR128_SUCCESS && std::isfinite (momentary))
            points.push_back ({ (float) offset / (float) sampleRate, std::max ((float) momentary, -70.0f) });
    }
    return points;
}
}
