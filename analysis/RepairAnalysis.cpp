/*
 * Finds clipped runs, DC offset and the noise floor in a range of samples. The two clipping
 * detectors share scanRuns, which turns a test per offset into runs, and appendRun, which records
 * them as positions in the buffer; ClippingCount keeps similar counts for audio that arrives in
 * blocks. Non-finite samples are kept out of the means and block levels by counting the finite
 * ones and dividing by that number.
 */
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
    // Linear, so 0.1 % of full scale, or -60 dB.
    constexpr float dcRemovalThreshold = 0.001f;

    // Samples scanned between two looks at shouldStop: a fraction of a millisecond.
    constexpr int samplesBetweenStopChecks = 1 << 14;

    // Calls addRun (first, last) for each maximal run of offsets where isClipped holds. Asks
    // shouldStop (when given) every samplesBetweenStopChecks offsets and gives up when it
    // answers true: false then, with only the runs found so far reported.
    template <typename IsClipped, typename AddRun>
    bool scanRuns (int length, IsClipped&& isClipped, AddRun&& addRun, const std::function<bool()>& shouldStop = {})
    {
        // The offset where the open run began, or -1 while no run is open.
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
            // The run ended one offset earlier. With offsets 2, 3, 4 and 7 of 8 clipped, this
            // reports (2, 4) when i is 5.
            if (first >= 0)
                addRun (first, i - 1);
            first = -1;
        }
        // A run that reaches the end meets no unclipped offset to close it, such as (7, 7) in a
        // length of 8.
        if (first >= 0)
            addRun (first, length - 1);
        return true;
    }

    // Turns offsets within the range into buffer positions, both ends inclusive: a range starting
    // at 1000 with offsets 2 to 4 is stored as 1002 to 1004.
    void appendRun (ClippingAnalysis& result, juce::int64 start, int first, int last)
    {
        result.runs.push_back ({ (int) start + first, (int) start + last });
        ++result.runCount;
    }

    // A NaN compares false, so it never counts.
    bool reaches (float sample, float threshold) noexcept { return std::abs (sample) >= threshold; }
}

// Merges the channels: a run covers offsets where at least one channel clips, while
// clippedSampleCount counts every channel's samples. Two channels clipping at the same 3 offsets
// give one run and 6 samples.
ClippingAnalysis detectClipping (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    ClippingAnalysis result;
    const int length = rangeLength (range);
    if (length <= 0 || buffer.getNumChannels() == 0)
        return result;

    std::vector<bool> clipped ((size_t) length, false);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
        for (int i = 0; i < length; ++i)
        {
            if (reaches (samples[i], clippingThreshold))
            {
                clipped[(size_t) i] = true;
                ++result.clippedSampleCount;
            }
        }
    }
    scanRuns (
        length, [&] (int i)
        { return clipped[(size_t) i]; },
        [&] (int first, int last)
        { appendRun (result, range.getStart(), first, last); });
    return result;
}

// Scans each channel separately and returns one entry per channel whatever happens. After a stop,
// the channel being scanned keeps the runs closed so far and the channels after it stay empty.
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
                // Counted by whole runs, so the sample count agrees with the listed runs even when
                // the scan was cut short.
                result.clippedSampleCount += last - first + 1;
                appendRun (result, range.getStart(), first, last);
            },
            shouldStop);
        if (! finished)
            break;
    }
    return results;
}

// Blocks have to be added in playing order. lastClipped carries the state of the final frame into
// the next call, so a run that crosses a block boundary is counted once.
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
        // Only the step from an unclipped frame to a clipped one opens a run; channels that clip
        // in the same frame share it.
        if (clippedHere && ! lastClipped)
            ++runCount;
        lastClipped = clippedHere;
    }
}

DcOffsetAnalysis detectDcOffset (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    DcOffsetAnalysis result;
    const int length = rangeLength (range);
    if (length <= 0 || buffer.getNumChannels() == 0)
        return result;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c, (int) range.getStart());
        // The mean of the finite samples: one NaN or infinity would leave it without a value.
        double sum = 0.0;
        int finite = 0;
        for (int i = 0; i < length; ++i)
        {
            if (std::isfinite (samples[i]))
            {
                sum += samples[i];
                ++finite;
            }
        }
        // A channel with no finite sample has a sum of 0 and gets an offset of 0 here rather than
        // 0 / 0.
        const auto mean = (float) (sum / std::max (finite, 1));
        result.perChannelOffset.push_back (mean);
        // One channel beyond the threshold is enough to recommend removal for the whole range.
        result.recommendRemoval = result.recommendRemoval || std::abs (mean) > dcRemovalThreshold;
    }
    return result;
}

// Takes the levels of overlapping blocks of the mono mix, sorts them and reads the noise floor
// near the quiet end, so loud passages hardly move it.
NoiseFloorStats noiseFloor (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    const int length = rangeLength (range);
    if (sampleRate <= 0.0 || length <= 0)
        return {};
    NoiseFloorStats stats;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        stats.nonFiniteSamples += countNonFinite (buffer.getReadPointer (c, (int) range.getStart()), length);
    // Compared as a double first: an absurd rate must not overflow the block length.
    const double blockSamples = std::max (256.0, std::trunc (sampleRate * 0.02));
    // Blocks last 20 ms but hold at least 256 samples: 960 at 48 kHz, 256 at 8 kHz. A range
    // shorter than one block returns only the count of non-finite samples.
    if (blockSamples > length)
        return stats;
    const int blockLength = (int) blockSamples;
    const int hop = blockLength / 2;

    // The mix is not finite where a channel is not: such frames are left out of their blocks'
    // levels, and a block of nothing else has no level.
    const auto mono = monoMix (buffer, range);
    std::vector<float> levels;
    // The number of block starts the loop visits: 48000 samples with blocks of 960 and a hop of
    // 480 give 47040 / 480 + 1 = 99.
    levels.reserve ((size_t) ((length - blockLength) / hop + 1));
    for (int s = 0; s <= length - blockLength; s += hop)
    {
        const auto block = spanOf (mono.data() + s, blockLength);
        // The mean square is taken over the finite frames alone, so the ones left out do not lower
        // the level.
        if (block.nonFinite < blockLength)
            levels.push_back (toDb ((float) std::sqrt (block.sumOfSquares / (double) (blockLength - block.nonFinite))));
    }
    if (levels.empty())
        return stats;
    std::sort (levels.begin(), levels.end());
    const auto n = levels.size();
    // The level a tenth of the way up the sorted list: with 99 blocks the floor is entry 9 and the
    // median entry 49. For fewer than 10 blocks it is the quietest one.
    stats.noiseFloorDb = levels[n / 10];
    stats.medianLevelDb = levels[n / 2];
    stats.windows = (int) n;
    return stats;
}
}
