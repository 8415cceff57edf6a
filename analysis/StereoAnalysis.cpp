/*
 * Measures how the first two channels of a range relate: correlation, mid and side level, width
 * and mono compatibility. Blocks are added to one FieldSums, and the ratios are taken only after
 * the last block, so block boundaries do not affect which samples count. One-channel audio takes a
 * shorter path that yields a mid level alone.
 */
#include "analysis/StereoAnalysis.h"

#include "analysis/AnalysisCommon.h"

#include <algorithm>
#include <cmath>

namespace Analysis
{
namespace
{
    // The sums over the frames whose two channels are finite, in the order of the frames.
    struct FieldSums
    {
        double sumLR = 0.0, sumLL = 0.0, sumRR = 0.0, mid = 0.0, side = 0.0;
        // frames counts usable frames, while nonFinite counts samples, so a frame that is bad in
        // both channels adds 2.
        juce::int64 frames = 0, nonFinite = 0;

        // A frame holding a NaN or an infinity in either channel is left out: one such sample
        // would leave every sum without a value.
        void add (const float* left, const float* right, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                const bool leftFinite = std::isfinite (left[i]), rightFinite = std::isfinite (right[i]);
                if (! leftFinite || ! rightFinite)
                {
                    nonFinite += (leftFinite ? 0 : 1) + (rightFinite ? 0 : 1);
                    continue;
                }
                const double l = left[i], r = right[i];
                ++frames;
                sumLR += l * r;
                sumLL += l * l;
                sumRR += r * r;
                // The square of (l + r) / 2; a sample of 1 on the left and 0 on the right adds
                // 0.25 to both mid and side.
                mid += (l + r) * (l + r) * 0.25;
                side += (l - r) * (l - r) * 0.25;
            }
        }

        // One channel alone: its finite samples' energy.
        void addMono (const float* samples, int count) noexcept
        {
            for (int i = 0; i < count; ++i)
            {
                if (! std::isfinite (samples[i]))
                {
                    ++nonFinite;
                    continue;
                }
                ++frames;
                mid += (double) samples[i] * (double) samples[i];
            }
        }
    };
}

StereoAnalysis analyzeStereo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    return analyzeStereo (BufferBlocks (buffer), range, sampleRate);
}

StereoAnalysis analyzeStereo (const AudioBlocks& audio, juce::Range<juce::int64> range, double)
{
    StereoAnalysis result;
    if (rangeLength (range) < 1 || audio.getNumChannels() == 0)
        return result;

    const bool mono = audio.getNumChannels() == 1;
    FieldSums sums;
    audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                        {
        // Channels after the second are not read.
        if (mono)
            sums.addMono (block.getReadPointer (0), block.getNumSamples());
        else
            sums.add (block.getReadPointer (0), block.getReadPointer (1), block.getNumSamples());
        return true; });
    // Set before the early return, so a range without a single usable frame still reports its
    // count.
    result.nonFiniteSamples = sums.nonFinite;
    if (sums.frames == 0)
        return result;

    const auto frames = (double) sums.frames;
    if (mono)
    {
        result.midEnergyDb = toDb ((float) std::sqrt (sums.mid / frames));
        return result;
    }
    // With one channel silent the quotient has no value, so the default stays. The clamp absorbs
    // rounding.
    if (sums.sumLL * sums.sumRR > 0.0)
        result.correlation = (float) std::clamp (sums.sumLR / std::sqrt (sums.sumLL * sums.sumRR), -1.0, 1.0);
    result.midEnergyDb = toDb ((float) std::sqrt (sums.mid / frames));
    result.sideEnergyDb = toDb ((float) std::sqrt (sums.side / frames));
    // Amplitude ratio of side to mid in percent, capped at 100. Left 1 and right 0.5 give
    // sqrt(0.0625 / 0.5625), about 33.3.
    result.width = (float) std::clamp (100.0 * std::sqrt (sums.side / (sums.mid + 1e-30)), 0.0, 100.0);
    const double meanChannelEnergy = (sums.sumLL + sums.sumRR) / 2.0;
    // Share of the mean channel energy that survives the mono mix: 1 for equal channels, 0 for
    // opposite ones, 0.5625 / 0.625 = 0.9 for left 1 and right 0.5.
    if (meanChannelEnergy > 0.0)
        result.monoCompatibility = (float) std::clamp (sums.mid / meanChannelEnergy, 0.0, 1.0);
    return result;
}
}
