/*
 * Measures the levels, loudness and true peak of a sample range. The buffer overloads wrap their
 * buffer in BufferBlocks and forward to the AudioBlocks ones, so each measurement has a single
 * implementation. Plain levels come from per-channel sums that measureLevels combines; the
 * loudness figures come from a libebur128 state fed through addFrames. In loudness the true peak
 * may run on a second thread, which shares only the audio, two atomic flags and a result that is
 * read after the join.
 */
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
        // ebur128_destroy takes the address of the pointer so that it can null it; here that is
        // the parameter's own copy.
        void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
    };
    using Ebur128State = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    Ebur128State makeState (int numChannels, double sampleRate, int mode)
    {
        // The rate is cut to whole hertz, and the result is null when the library cannot create a
        // state, so callers test it before use.
        return Ebur128State (ebur128_init ((unsigned int) numChannels, (unsigned long) sampleRate, mode));
    }

    // Hands [offset, offset + count) of block to the state, interleaved through scratch, with
    // silence for NaN and infinities (one would leave the filters NaN for good), and adds their
    // number to nonFinite.
    bool addFrames (ebur128_state* state, const juce::AudioBuffer<float>& block, int offset, int count,
                    std::vector<float>& scratch, juce::int64& nonFinite)
    {
        const int numChannels = block.getNumChannels();
        // Sized to exactly this call's samples, because the clean-up loop and its count run over
        // the whole vector. Reusing one scratch between calls keeps its capacity.
        scratch.resize ((size_t) count * (size_t) numChannels);
        for (int c = 0; c < numChannels; ++c)
        {
            const auto* samples = block.getReadPointer (c, offset);
            // Frame by frame, channels side by side: with 2 channels, frame 3 of channel 1 lands
            // at index 3 × 2 + 1 = 7.
            for (int i = 0; i < count; ++i)
                scratch[(size_t) i * (size_t) numChannels + (size_t) c] = samples[i];
        }
        for (auto& sample : scratch)
        {
            if (! std::isfinite (sample))
            {
                sample = 0.0f;
                ++nonFinite;
            }
        }
        return ebur128_add_frames_float (state, scratch.data(), (size_t) count) == EBUR128_SUCCESS;
    }

    // The audio with silence for its NaN and infinite samples, a block at a time.
    class FiniteBlocks final : public AudioBlocks
    {
    public:
        // Keeps a reference, so the source has to outlive this object.
        explicit FiniteBlocks (const AudioBlocks& source) : audio (source) {}

        int getNumChannels() const override { return audio.getNumChannels(); }

        bool forEachBlock (juce::Range<juce::int64> range, const BlockUse& use) const override
        {
            juce::AudioBuffer<float> finite;
            return audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                       {
                // The last argument lets the buffer keep its allocation when a later block is
                // smaller. The contents need no clearing, since every sample is written below.
                finite.setSize (block.getNumChannels(), block.getNumSamples(), false, false, true);
                for (int c = 0; c < block.getNumChannels(); ++c)
                {
                    const auto* samples = block.getReadPointer (c);
                    auto* out = finite.getWritePointer (c);
                    for (int i = 0; i < block.getNumSamples(); ++i)
                        out[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;
                }
                // The answer of use goes back to the source, so a request to stop still reaches
                // whatever is reading the blocks.
                return use (finite, position); });
        }

    private:
        const AudioBlocks& audio;
    };

    // Linear values over all channels: peak and dcOffset are those of the worst channel, while rms
    // weighs the channels equally.
    struct Levels
    {
        float peak = 0.0f;
        float rms = 0.0f;
        float dcOffset = 0.0f;
        juce::int64 nonFinite = 0;
    };

    // One channel's sums, taken in the order of its samples whatever the blocks.
    struct ChannelSums
    {
        float peak = 0.0f;
        double sum = 0.0, sumOfSquares = 0.0;
        // How many samples went into the sums; it is the divisor for the means and also tells how
        // many samples were skipped.
        juce::int64 finite = 0;

        void add (const float* samples, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (samples[i]))
                    continue;
                ++finite;
                peak = std::max (peak, std::abs (samples[i]));
                sum += samples[i];
                // Widened before multiplying, so the square is not rounded to float and long
                // ranges do not lose small samples against a large sum.
                sumOfSquares += (double) samples[i] * samples[i];
            }
        }
    };

    // Gathers each channel's sums over all blocks first and combines them afterwards. The RMS is
    // the root of the mean of the channels' mean squares: channels at 0.3 and 0.4 give sqrt ((0.09
    // + 0.16) / 2), about 0.354.
    Levels measureLevels (const AudioBlocks& audio, juce::Range<juce::int64> range)
    {
        std::vector<ChannelSums> channels ((size_t) audio.getNumChannels());
        audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                            {
            for (size_t c = 0; c < channels.size(); ++c)
                channels[c].add (block.getReadPointer ((int) c), block.getNumSamples());
            return true; });

        Levels levels;
        double sumOfChannelMeanSquares = 0.0;
        for (const auto& channel : channels)
        {
            // Whatever the sums did not count as finite was NaN or infinite, given that the blocks
            // cover the whole range.
            levels.nonFinite += range.getLength() - channel.finite;
            // A channel without one finite sample divides its zero sums by 1 and reads as silence
            // instead of giving NaN.
            const auto measured = (double) std::max (channel.finite, (juce::int64) 1);
            const auto channelRms = (float) std::sqrt (channel.sumOfSquares / measured);
            levels.peak = std::max (levels.peak, channel.peak);
            levels.dcOffset = std::max (levels.dcOffset, std::abs ((float) (channel.sum / measured)));
            sumOfChannelMeanSquares += (double) channelRms * channelRms;
        }
        levels.rms = (float) std::sqrt (sumOfChannelMeanSquares / std::max ((int) channels.size(), 1));
        return levels;
    }
}

LoudnessStats loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                        const std::function<bool()>& shouldStop)
{
    return loudness (BufferBlocks (buffer), range, sampleRate, shouldStop);
}

// Feeds the loudness state on the calling thread while the true peak is measured beside it, then
// waits for the peak and reads the results. A stop, a failed feed or input that cannot be measured
// returns the default stats, never partial figures.
LoudnessStats loudness (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                        const std::function<bool()>& shouldStop)
{
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length < 1 || audio.getNumChannels() == 0)
        return {};

    // The true peak is libebur128's oversampler done faster; the library itself measures
    // the gated loudness and the range.
    auto state = makeState (audio.getNumChannels(), sampleRate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    if (state == nullptr)
        return {};

    // The peak thread hears of a stop through this one, which alone can ask.
    std::atomic<bool> stopped { false };
    // Only called on the calling thread. Once a stop has been seen the flag stays set and
    // shouldStop is not asked again.
    const auto stopNow = [&]
    {
        if (shouldStop != nullptr && ! stopped && shouldStop())
            stopped = true;
        return stopped.load();
    };

    double truePeak = 0.0;
    std::thread peakThread;
    std::atomic<bool> peakMeasured { false };
    // Only a range of at least one second, 48000 samples at 48 kHz, gets the second thread. For a
    // shorter one peakThread stays unjoinable and the peak is measured further down.
    if (length >= (int) sampleRate)
    {
        try
        {
            peakThread = std::thread ([&]
                                      {
                // Writes the plain double truePeak, which the calling thread must not read before
                // the join. The stop test reads the flag only, since shouldStop belongs to the
                // calling thread.
                truePeak = truepeak::ofRange (audio, range, sampleRate, [&stopped] { return stopped.load(); });
                peakMeasured = true; });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: measured here after the loudness instead.
        }
    }

    // Fed a block at a time: the measurement is the same as in one call, without a copy of the range.
    std::vector<float> scratch;
    juce::int64 nonFinite = 0;
    const auto fed = audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                                         { return ! stopNow() && addFrames (state.get(), block, 0, block.getNumSamples(), scratch, nonFinite); });
    if (peakThread.joinable())
    {
        // The loudness may be done long before the peak. Polling each millisecond keeps shouldStop
        // being asked meanwhile; going straight to join would leave a stop unheard until the peak
        // was finished.
        while (shouldStop != nullptr && ! peakMeasured && ! stopNow())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Needed on every path, stopped or not: the thread refers to locals of this function, and
        // destroying a joinable std::thread ends the process.
        peakThread.join();
    }
    else if (! stopped)
    {
        // Runs on the calling thread, so it can ask shouldStop itself through stopNow.
        truePeak = truepeak::ofRange (audio, range, sampleRate, stopNow);
    }
    if (! fed || stopped)
        return {};
    // The oversampler spreads a NaN or an infinity over its neighbours: measured again without.
    if (nonFinite > 0)
        truePeak = truepeak::ofRange (FiniteBlocks (audio), range, sampleRate, stopNow);
    if (stopped)
        return {};

    LoudnessStats stats;
    stats.nonFiniteSamples = nonFinite;
    double value = 0.0;
    // Silence, or audio wholly below the gate, reads as minus infinity; the finite test then
    // leaves the default of -100.
    if (ebur128_loudness_global (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        stats.integratedLufs = (float) value;
    if (ebur128_loudness_range (state.get(), &value) == EBUR128_SUCCESS && std::isfinite (value))
        stats.loudnessRangeLu = (float) value;
    // 1.0 gives 0 dBTP and 0.5 about -6.02; a peak of zero has no logarithm and takes the floor
    // value.
    stats.truePeakDbtp = truePeak > 0.0 ? (float) (20.0 * std::log10 (truePeak)) : -100.0f;
    return stats;
}

SelectionInfo selectionInfo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    return selectionInfo (BufferBlocks (buffer), range, sampleRate);
}

SelectionInfo selectionInfo (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate)
{
    SelectionInfo info;
    const int length = rangeLength (range);
    // Filled in before the test for an empty range, so the layout and rate are reported even when
    // there are no levels to measure.
    info.numChannels = audio.getNumChannels();
    info.sampleRate = sampleRate;
    info.durationS = sampleRate > 0.0 ? length / sampleRate : 0.0;
    if (length <= 0 || audio.getNumChannels() == 0)
        return info;

    const auto levels = measureLevels (audio, range);
    info.peakDb = toDb (levels.peak);
    info.rmsDb = toDb (levels.rms);
    // A difference of decibels is a ratio of levels: a peak of -3 dB over an RMS of -15 dB is a
    // crest factor of 12 dB.
    info.crestFactorDb = info.peakDb - info.rmsDb;
    info.dcOffset = levels.dcOffset;
    info.nonFiniteSamples = levels.nonFinite;
    return info;
}

DynamicsStats dynamics (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    return dynamics (BufferBlocks (buffer), range);
}

DynamicsStats dynamics (const AudioBlocks& audio, juce::Range<juce::int64> range)
{
    DynamicsStats stats;
    if (rangeLength (range) < 1)
        return stats;
    if (audio.getNumChannels() > 0)
    {
        const auto levels = measureLevels (audio, range);
        stats.peakDb = toDb (levels.peak);
        stats.rmsDb = toDb (levels.rms);
        stats.nonFiniteSamples = levels.nonFinite;
    }
    stats.crestFactorDb = stats.peakDb - stats.rmsDb;
    // Negative when float samples go beyond full scale. Without channels the peak is still the
    // default -100, which makes this 100.
    stats.headroomDb = 0.0f - stats.peakDb;
    return stats;
}

std::vector<LoudnessPoint> loudnessCurve (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                          double sampleRate, float intervalS)
{
    return loudnessCurve (BufferBlocks (buffer), range, sampleRate, intervalS);
}

// Feeds one state through the whole range and reads it at each interval's end, so a reading also
// hears audio from before its interval when that is shorter than the library's 400 ms momentary
// window.
std::vector<LoudnessPoint> loudnessCurve (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                          double sampleRate, float intervalS)
{
    std::vector<LoudnessPoint> points;
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length < 1 || audio.getNumChannels() == 0)
        return points;

    auto state = makeState (audio.getNumChannels(), sampleRate, EBUR128_MODE_M);
    if (state == nullptr)
        return points;

    const auto interval = juce::jlimit (0.05f, 10.0f, intervalS);
    // 0.1 s at 48 kHz makes chunks of 4800 samples; the lower bound of 1 keeps the loop below
    // advancing at very low rates.
    const int chunk = std::max (1, (int) (sampleRate * interval));
    std::vector<float> scratch;
    juce::int64 nonFinite = 0;
    // A reading at the end of every interval (the last one as long as the range leaves it),
    // timed at its start; an interval may span blocks.
    int intervalStart = 0, done = 0;
    // Cleared when any part of the current interval could not be added; that interval then gives
    // no point, and the next starts afresh.
    bool intervalFed = true;
    audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                        {
        for (int offset = 0; offset < block.getNumSamples();)
        {
            // Stops at the end of the block or of the interval, whichever comes first. With blocks
            // of 4096 and a chunk of 4800, the counts start 4096, 704 (a reading), 3392.
            const int count = std::min (block.getNumSamples() - offset, intervalStart + chunk - done);
            // addFrames stands first in the condition so that it still runs after an earlier
            // failure in the same interval.
            intervalFed = addFrames (state.get(), block, offset, count, scratch, nonFinite) && intervalFed;
            offset += count;
            done += count;
            if (done < intervalStart + chunk && done < length)
                continue;
            double momentary = 0.0;
            // A reading that is not finite adds no point, and a finite one below -70 is raised to
            // -70.
            if (intervalFed && ebur128_loudness_momentary (state.get(), &momentary) == EBUR128_SUCCESS && std::isfinite (momentary))
                points.push_back ({ (float) intervalStart / (float) sampleRate, std::max ((float) momentary, -70.0f) });
            intervalStart = done;
            intervalFed = true;
        }
        return true; });
    return points;
}
}
