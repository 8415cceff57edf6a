#pragma once

#include "analysis/AudioBlocks.h"

#include <functional>
#include <vector>

/** What a range contains, as labelled time segments from the sound classifier: "speech",
    "music", "singing", "drums", "applause", "laughter", "silence", "noise" or "other".
*/
namespace Analysis
{
/** One stretch with one label. */
struct ContentSegment
{
    double startS = 0.0;     /**< from the start of the audio */
    double endS = 0.0;       /**< from the start of the audio */
    juce::String label;      /**< One of the labels above. */
    float confidence = 0.0f; /**< mean score of the segment's frames */
};

struct ContentSegments
{
    std::vector<ContentSegment> segments; /**< in time order */
    bool modelAvailable = false;
    /** The most samples of the classifier's signal held at once: one pass's, however long. */
    size_t heldSignalSamples = 0;
};

/** Seconds between the starts of two classifier frames. */
constexpr double contentFrameS = 0.48;

/** The content label of a classifier class index; "other" for an ungrouped class. */
juce::String contentLabelForClass (int classIndex);

/** Rows of class scores, one per frame from startS on, merged into labelled segments. A row
    whose best grouped score is below minConfidence is "other", its score kept.
*/
std::vector<ContentSegment> contentSegmentsFromScores (const std::vector<std::vector<float>>& rows, double startS,
                                                       float minConfidence);

/** Classifies the range with the shared classifier of Yamnet::defaultModelDir();
    modelAvailable is false when there is none. shouldStop as for Yamnet::classify. The audio is
    read, mixed down and converted to the classifier's rate a block at a time, and classified a
    pass (about 31 s) at a time as the signal comes: the classifier holds one pass of its
    signal, never the range's, with the rows one pass over the whole signal gives.
*/
ContentSegments classifyContent (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                 double sampleRate, float minConfidence, const std::function<bool()>& shouldStop = {});
ContentSegments classifyContent (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                 double sampleRate, float minConfidence, const std::function<bool()>& shouldStop = {});
}
