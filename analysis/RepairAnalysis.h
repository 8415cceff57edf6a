#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** Repair-oriented measurements: clipped samples, DC offset and the noise floor of a range. */
namespace Analysis
{
struct ClippingAnalysis
{
    /** Absolute sample positions in the buffer, both ends inclusive. */
    struct Run
    {
        int startSample = 0; /**< The run's first clipped sample. */
        int endSample = 0;   /**< The run's last clipped sample. */
    };

    int clippedSampleCount = 0; /**< per channel: a position clipped in two channels counts twice */
    std::vector<Run> runs;      /**< in time order */
    int runCount = 0;
};

struct DcOffsetAnalysis
{
    std::vector<float> perChannelOffset; /**< each channel's mean, linear */
    bool recommendRemoval = false;       /**< some |mean| > 0.001 */
};

struct NoiseFloorStats
{
    float noiseFloorDb = -100.0f;     /**< 10th-percentile block level */
    float medianLevelDb = -100.0f;    /**< 50th-percentile block level */
    int windows = 0;                  /**< blocks with a level */
    juce::int64 nonFiniteSamples = 0; /**< NaN and infinite samples, over all channels */
};

/** Level at which a sample counts as clipped for detectClipping. */
constexpr float clippingThreshold = 0.9999f;

/** Runs of positions where any channel reaches the clipping threshold. */
ClippingAnalysis detectClipping (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

/** One result per channel; a sample is clipped when |x| ≥ threshold. NaN never clips.
    shouldStop, when given, is asked every few thousand samples; once it answers true the scan
    ends there and the results are incomplete (a render that was asked to stop throws them away).
*/
std::vector<ClippingAnalysis> detectClippingPerChannel (const juce::AudioBuffer<float>& buffer,
                                                        juce::Range<juce::int64> range, float threshold,
                                                        const std::function<bool()>& shouldStop = {});

/** detectClipping's two counts (clippedSampleCount and the number of runs) over audio read a
    block at a time: each block is added after the one before it, and a run that goes on from
    one block into the next counts once. Nothing grows with the length.
*/
class ClippingCount
{
public:
    void add (const juce::AudioBuffer<float>& block);
    juce::int64 clippedSamples() const noexcept { return clipped; }
    juce::int64 runs() const noexcept { return runCount; }

private:
    juce::int64 clipped = 0;
    juce::int64 runCount = 0;
    bool lastClipped = false;
};

DcOffsetAnalysis detectDcOffset (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

/** Levels of half-overlapping 20 ms blocks (at least 256 samples) of the mono mix. NaN and
    infinite samples are counted and left out with the frames that hold them.
*/
NoiseFloorStats noiseFloor (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);
}
