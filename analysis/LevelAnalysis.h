#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Level, loudness and dynamics measurements over a sample range of a buffer. The range must
    lie inside the buffer; bad input gives the neutral values below, never an exception.
*/
namespace Analysis
{
    struct LoudnessStats
    {
        float integratedLufs = -100.0f;
        float loudnessRangeLu = 0.0f;
        float truePeakDbtp = -100.0f;
    };

    struct SelectionInfo
    {
        double durationS = 0.0;
        int numChannels = 0;
        double sampleRate = 0.0;
        float peakDb = -100.0f;
        float rmsDb = -100.0f;
        float crestFactorDb = 0.0f;
        float dcOffset = 0.0f; /**< largest absolute channel mean, linear */
    };

    struct DynamicsStats
    {
        float peakDb = -100.0f;
        float rmsDb = -100.0f;
        float crestFactorDb = 0.0f;
        float headroomDb = 0.0f;
    };

    struct LoudnessPoint
    {
        float timeS = 0.0f; /**< from the start of the range */
        float lufs = -70.0f;
    };

    /** EBU R128 integrated loudness, loudness range and true peak. */
    LoudnessStats loudness (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);

    SelectionInfo selectionInfo (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate);

    DynamicsStats dynamics (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

    /** Momentary loudness read every intervalS seconds (clamped to 0.05..10). */
    std::vector<LoudnessPoint> loudnessCurve (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                              double sampleRate, float intervalS);
}
