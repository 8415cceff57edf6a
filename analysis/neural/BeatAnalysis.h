#pragma once

#include "analysis/AudioBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

/** The whole-buffer beat analysis behind a document's beat grid: it classifies the content,
    skips speech, measures tempo and beats over the longest music-like stretch.
*/
namespace Analysis
{
/** The tempo and beats of a buffer's longest music-like stretch. */
struct BeatAnalysis
{
    float bpm = 0.0f;                 /**< tempo the beats were placed with */
    float confidence = 0.0f;          /**< of the measured tempo, also when a hint was used */
    std::vector<double> beats;        /**< seconds from the start of the buffer */
    juce::int64 firstBeatSample = 0;  /**< The first beat as a sample position. */
    juce::String context = "unknown"; /**< "unknown", "speech", "music" or "mixed" */
    bool hasBeat = false;             /**< False: no tempo was found and beats is empty. */
    juce::int64 analyzedStart = 0;    /**< Where the measured stretch starts, in samples. */
    juce::int64 analyzedEnd = 0;      /**< Where the measured stretch ends, in samples. */
};

/** bpmHint above 0 sets the tempo of the beats. A worker passes shouldStop, asked between and
    inside the stages; a stopped analysis has no beat.
*/
BeatAnalysis analyzeBeats (const juce::AudioBuffer<float>& buffer, double sampleRate, float bpmHint,
                           const std::function<bool()>& shouldStop = {});
/** The same for numSamples of audio read a block at a time (a document's, in pieces): it holds
    no mix of the audio at its own rate, only the classifier's signal and the measurements'
    frames.
*/
BeatAnalysis analyzeBeats (const AudioBlocks& audio, juce::int64 numSamples, double sampleRate, float bpmHint,
                           const std::function<bool()>& shouldStop = {});
}
