/*
 * Finds the part of the audio worth measuring, then its tempo, then its beats. chooseStretch
 * reduces the classifier's segments to one range and a context word, and analyzeBeats runs both
 * measurements over that range. Tempo comes before beats because detectBeats is given the bpm. A
 * stop seen after the classification or after the beats discards the whole result.
 */
#include "analysis/neural/BeatAnalysis.h"

#include "analysis/RhythmAnalysis.h"
#include "analysis/neural/ContentClassification.h"

#include <algorithm>
#include <cmath>

namespace
{
// Windows whose best score is lower are labelled "other", which chooseStretch counts as neither
// speech nor music.
constexpr float contentConfidence = 0.3f;

bool isMusicLike (const juce::String& label)
{
    return label == "music" || label == "singing" || label == "drums";
}

struct Stretch
{
    juce::String context = "unknown";
    juce::Range<juce::int64> range;
    bool speechOnly = false;
};

// Without a model, or with neither speech nor music found, the whole audio is kept and the context
// stays "unknown".
Stretch chooseStretch (const Analysis::ContentSegments& content, double rate, juce::int64 numSamples)
{
    Stretch stretch;
    stretch.range = { 0, numSamples };
    if (! content.modelAvailable)
        return stretch;

    double speechTotal = 0.0, musicTotal = 0.0;
    const Analysis::ContentSegment* longestMusic = nullptr;
    for (const auto& segment : content.segments)
    {
        const double duration = segment.endS - segment.startS;
        if (segment.label == "speech")
            speechTotal += duration;
        else if (isMusicLike (segment.label))
        {
            musicTotal += duration;
            // Strictly longer, so the earliest of equally long segments wins.
            if (longestMusic == nullptr || duration > longestMusic->endS - longestMusic->startS)
                longestMusic = &segment;
        }
    }

    if (musicTotal > 0.0 && longestMusic != nullptr)
    {
        stretch.context = speechTotal > 0.0 ? "mixed" : "music";
        const auto start = (juce::int64) std::llround (rate * longestMusic->startS);
        const auto end = std::max ((juce::int64) std::llround (rate * longestMusic->endS), start);
        // A segment may reach past the audio: at 48000 Hz, 0.96 to 2.4 s is 46080 to 115200, cut
        // to 100000 when that is numSamples.
        const auto clampedStart = std::clamp (start, (juce::int64) 0, numSamples);
        stretch.range = { clampedStart, std::clamp (end, clampedStart, numSamples) };
    }
    else if (speechTotal > 0.0)
    {
        stretch.context = "speech";
        stretch.range = {};
        stretch.speechOnly = true;
    }
    return stretch;
}
}

namespace Analysis
{
BeatAnalysis analyzeBeats (const juce::AudioBuffer<float>& buffer, double sampleRate, float bpmHint,
                           const std::function<bool()>& shouldStop)
{
    return analyzeBeats (BufferBlocks (buffer), buffer.getNumSamples(), sampleRate, bpmHint, shouldStop);
}

BeatAnalysis analyzeBeats (const AudioBlocks& audio, juce::int64 numSamples, double sampleRate, float bpmHint,
                           const std::function<bool()>& shouldStop)
{
    BeatAnalysis result;
    if (sampleRate <= 0.0 || numSamples <= 0 || audio.getNumChannels() == 0)
        return result;

    const auto stopped = [&shouldStop]
    {
        return shouldStop && shouldStop();
    };
    const auto stretch = chooseStretch (classifyContent (audio, { 0, numSamples }, sampleRate, contentConfidence, shouldStop),
                                        sampleRate, numSamples);
    // A stopped classification has no segments and would pass for unknown content, so this check
    // must come before the stretch is used.
    if (stopped())
        return {};
    result.context = stretch.context;
    if (stretch.speechOnly)
        return result;

    // Measured even when a hint replaces its bpm, since the confidence comes from here.
    const auto tempo = detectTempo (audio, stretch.range, sampleRate, shouldStop);
    result.bpm = bpmHint > 0.0f ? bpmHint : tempo.bpm;
    result.confidence = tempo.confidence;
    result.beats = detectBeats (audio, stretch.range, sampleRate, result.bpm, shouldStop);
    if (stopped())
        return {};
    if (! result.beats.empty())
        result.firstBeatSample = (juce::int64) std::llround (sampleRate * result.beats.front());
    result.analyzedStart = stretch.range.getStart();
    result.analyzedEnd = stretch.range.getEnd();
    // Follows the bpm, not the beats: a hint above 0 sets it even if beats is empty.
    result.hasBeat = result.bpm > 0.0f;
    return result;
}
}
