#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The whole-buffer beat analysis behind a document's beat grid: it classifies the content,
    skips speech, measures tempo and beats over the longest music-like stretch.
*/
namespace Analysis
{
    struct BeatAnalysis
    {
        float bpm = 0.0f;            /**< tempo the beats were placed with */
        float confidence = 0.0f;     /**< of the measured tempo, also when a hint was used */
        std::vector<double> beats;   /**< seconds from the start of the buffer */
        juce::int64 firstBeatSample = 0;
        juce::String context = "unknown"; /**< "unknown", "speech", "music" or "mixed" */
        bool hasBeat = false;
        juce::int64 analyzedStart = 0;
        juce::int64 analyzedEnd = 0;
    };

    /** bpmHint above 0 sets the tempo of the beats. */
    BeatAnalysis analyzeBeats (const juce::AudioBuffer<float>& buffer, double sampleRate, float bpmHint);
}
