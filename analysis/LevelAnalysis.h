#pragma once

#include "analysis/AudioBlocks.h"

#include <functional>
#include <vector>

/** Level, loudness and dynamics measurements over a sample range of a buffer, or of audio read a
    block at a time (each holds nothing that grows with the range). The range must lie inside
    the audio; bad input gives the neutral values below, never an exception.
    NaN and infinite samples are counted in nonFiniteSamples and otherwise left out: the levels
    are those of the finite samples (the loudness hears silence in their place).
*/
namespace Analysis
{
/** EBU R128 figures of a range. */
struct LoudnessStats
{
    float integratedLufs = -100.0f;   /**< Integrated loudness over the range. */
    float loudnessRangeLu = 0.0f;     /**< Loudness range (LRA). */
    float truePeakDbtp = -100.0f;     /**< Highest inter-sample peak of any channel. */
    juce::int64 nonFiniteSamples = 0; /**< NaN and infinite samples, over all channels. */
};

/** What the status bar shows about a selection. */
struct SelectionInfo
{
    double durationS = 0.0;           /**< The range's length in seconds. */
    int numChannels = 0;              /**< The buffer's channels. */
    double sampleRate = 0.0;          /**< The rate the range was measured at. */
    float peakDb = -100.0f;           /**< The largest sample of any channel, in dBFS. */
    float rmsDb = -100.0f;            /**< The RMS level over every channel, in dBFS. */
    float crestFactorDb = 0.0f;       /**< peakDb - rmsDb. */
    float dcOffset = 0.0f;            /**< largest absolute channel mean, linear */
    juce::int64 nonFiniteSamples = 0; /**< NaN and infinite samples, over all channels. */
};

/** Peak, RMS and what follows from them. */
struct DynamicsStats
{
    float peakDb = -100.0f;           /**< The largest sample of any channel, in dBFS. */
    float rmsDb = -100.0f;            /**< The RMS level over every channel, in dBFS. */
    float crestFactorDb = 0.0f;       /**< peakDb - rmsDb. */
    float headroomDb = 0.0f;          /**< How far the peak lies below 0 dBFS. */
    juce::int64 nonFiniteSamples = 0; /**< NaN and infinite samples, over all channels. */
};

/** One reading of a loudness curve. */
struct LoudnessPoint
{
    float timeS = 0.0f;  /**< from the start of the range */
    float lufs = -70.0f; /**< Momentary loudness at timeS. */
};

/** EBU R128 integrated loudness, loudness range and true peak. shouldStop, when given, is asked
    on the calling thread between chunks; once it says true the measurement ends at once and
    gives the stats of nothing measured.
*/
LoudnessStats loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate,
                        const std::function<bool()>& shouldStop = {});
LoudnessStats loudness (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                        const std::function<bool()>& shouldStop = {});

/** Length, layout and levels of a range. */
SelectionInfo selectionInfo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);
SelectionInfo selectionInfo (const AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate);

/** Peak, RMS, crest factor and headroom of a range. */
DynamicsStats dynamics (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);
DynamicsStats dynamics (const AudioBlocks& audio, juce::Range<juce::int64> range);

/** Momentary loudness read every intervalS seconds (clamped to 0.05..10). */
std::vector<LoudnessPoint> loudnessCurve (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                          double sampleRate, float intervalS);
std::vector<LoudnessPoint> loudnessCurve (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                          double sampleRate, float intervalS);
}
