#include "analysis/RepairAnalysis.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/NonFiniteSamples.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace Analysis
{
namespace
{
    constexpr float dcRemovalThreshold = 0.001f;

    // Samples scanned between two looks at shouldStop: a fraction of a millisecond.
    constexpr int samplesBetweenStopChecks = 1 << 14;

    // Calls addRun (first, last) for each maximal run of offsets where isClipped holds. Asks
    // shouldStop (when given) every samplesBetweenStopChecks offsets and gives up when it
    // answers true: false then, with only the runs found so far reported.
    template <typename IsClipped, typename AddRun>
    bool scanRuns (int length, IsClipped&& isClipped, AddRun&& addRun, const std::function<bool()>& shouldStop = {})
    {
        int first = -1;
        for (int i = 0; i < length; ++i)
        {
            if (shouldStop != nullptr && i % samplesBetweenStopChecks == 0 && shouldStop())
                return false;
            if (isClipped (i))
            {
                if (first < 0)
                    first = i;
                continue;
            }
            if (first >= 0)
                addRun (first, i - 1);
            first = -1;
        }
        if (first >= 0)
            addRun (first, length - 1);
        return true;
    }

    void appendRun (ClippingAnalysis& result, juce::int64 start, int first, int last)
    {
        result.runs.push_back ({ (int) start + first, (int) start + last });
        ++result.runCount;
    }

    // A NaN compares false, so it never counts.
    bool reaches (float sample, float threshold) noexcept { return std::abs (sample) >= threshold; }
}

ClippingAnalysis detectClipping (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    return detectClipping (BufferBlocks (buffer), range);
}

ClippingAnalysis detectClipping (const AudioBlocks& audio, juce::Range<juce::int64> range)
{
    ClippingAnalysis result;
    if (rangeLength (range) <= 0 || audio.getNumChannels() == 0)
        return result;

    ClippingCount count (range.getStart());
    audio.forEachBlock (range, [&count] (const juce::AudioBuffer<float>& block, juce::int64)
                        {
        count.add (block);
        return true; });
    result.clippedSampleCount = (int) count.clippedSamples();
    result.runCount = (int) count.runs();
    result.runs = count.takeRuns();
    return result;
}

std::vector<ClippingAnalysis> detectClippingPerChannel (const juce::AudioBuffer<float>& buffer,
                                                        juce::Range<juce::int64> range, float threshold,
                                                        const std::function<bool()>& shouldStop)
{
    std::vector<ClippingAnalysis> results ((size_t) buffer.getNumChannels());
    const int length = rangeLength (range);
    if (length <= 0)
        return results;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto& result = results[(size_t) c];
        const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
        const auto finished = scanRuns (
            length, [&] (int i)
            { return reaches (samples[i], threshold); },
            [&] (int first, int last)
            {
                result.clippedSampleCount += last - first + 1;
                appendRun (result, range.getStart(), first, last);
            },
            shouldStop);
        if (! finished)
            break;
    }
    return results;
}

void ClippingCount::add (const juce::AudioBuffer<float>& block)
{
    const int numChannels = block.getNumChannels();
    const auto* const* channels = block.getArrayOfReadPointers();
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        bool clippedHere = false;
        for (int c = 0; c < numChannels; ++c)
        {
            if (reaches (channels[c][i], clippingThreshold))
            {
                clippedHere = true;
                ++clipped;
            }
        }
        if (clippedHere && ! lastClipped)
        {
            ++runCount;
            if (keepRuns)
                kept.push_back ({ (int) (position + i), (int) (position + i) });
        }
        if (clippedHere && keepRuns)
            kept.back().endSample = (int) (position + i);
        lastClipped = clippedHere;
    }
    position += block.getNumSamples();
}

DcOffsetAnalysis detectDcOffset (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    return detectDcOffset (BufferBlocks (buffer), range);
}

DcOffsetAnalysis detectDcOffset (const AudioBlocks& audio, juce::Range<juce::int64> range)
{
    DcOffsetAnalysis result;
    if (rangeLength (range) <= 0 || audio.getNumChannels() == 0)
        return result;
    // The mean of the finite samples: one NaN or infinity would leave it without a value.
    std::vector<double> sums ((size_t) audio.getNumChannels(), 0.0);
    std::vector<juce::int64> finite (sums.size(), 0);
    audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                        {
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            const auto* samples = block.getReadPointer (c);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                if (std::isfinite (samples[i]))
                {
                    sums[(size_t) c] += samples[i];
                    ++finite[(size_t) c];
                }
            }
        }
        return true; });
    for (size_t c = 0; c < sums.size(); ++c)
    {
        const auto mean = (float) (sums[c] / (double) std::max (finite[c], (juce::int64) 1));
        result.perChannelOffset.push_back (mean);
        result.recommendRemoval = result.recommendRemoval || std::abs (mean) > dcRemovalThreshold;
    }
    return result;
}

NoiseFloorStats noiseFloor (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    return noiseFloor (BufferBlocks (buffer), range, sampleRate);
}

NoiseFloorStats noiseFloor (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate)
{
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length <= 0)
        return {};
    // Compared as a double first: an absurd rate must not overflow the block length.
    const double blockSamples = std::max (256.0, std::trunc (sampleRate * 0.02));
    const int blockLength = blockSamples > length ? 0 : (int) blockSamples;
    const int hop = blockLength / 2;

    // The mix is not finite where a channel is not: such frames are left out of their blocks'
    // levels, and a block of nothing else has no level.
    NoiseFloorStats stats;
    std::vector<float> levels;
    if (blockLength > 0)
        levels.reserve ((size_t) ((length - blockLength) / hop + 1));
    MonoFrames frames (blockLength, hop);
    const auto addLevels = [&] (int, int count, const float* mono)
    {
        for (int f = 0; f < count; ++f)
        {
            const auto block = spanOf (mono + (size_t) f * (size_t) hop, blockLength);
            if (block.nonFinite < blockLength)
                levels.push_back (toDb ((float) std::sqrt (block.sumOfSquares / (double) (blockLength - block.nonFinite))));
        }
        return true;
    };
    audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                        {
        for (int c = 0; c < block.getNumChannels(); ++c)
            stats.nonFiniteSamples += countNonFinite (block.getReadPointer (c), block.getNumSamples());
        return blockLength == 0 || frames.add (block, addLevels); });
    if (levels.empty())
        return stats;
    std::sort (levels.begin(), levels.end());
    const auto n = levels.size();
    stats.noiseFloorDb = levels[n / 10];
    stats.medianLevelDb = levels[n / 2];
    stats.windows = (int) n;
    return stats;
}
}
