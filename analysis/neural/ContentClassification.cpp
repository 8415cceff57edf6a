#include "analysis/neural/ContentClassification.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/Resampling.h"
#include "analysis/neural/Yamnet.h"

namespace
{
constexpr double classifierRate = 16000.0;

struct ClassGroup
{
    int first, last; // both included
    const char* label;
};

// Tested in this order; the first group holding an index names it (so the drums inside the
// music range stay drums).
constexpr ClassGroup classGroups[] = {
    { 0, 5, "speech" },
    { 65, 65, "speech" },
    { 494, 494, "silence" },
    { 13, 18, "laughter" },
    { 24, 30, "singing" },
    { 58, 58, "applause" },
    { 61, 62, "applause" },
    { 157, 163, "drums" },
    { 132, 276, "music" },
    { 507, 512, "noise" },
};

const char* groupLabel (int classIndex)
{
    for (const auto& group : classGroups)
        if (classIndex >= group.first && classIndex <= group.last)
            return group.label;
    return nullptr;
}

struct RowLabel
{
    juce::String label;
    float score = 0.0f;
};

RowLabel labelRow (const std::vector<float>& row, float minConfidence)
{
    const char* label = "other";
    float best = 0.0f;
    for (size_t c = 0; c < row.size(); ++c)
    {
        const auto* group = groupLabel ((int) c);
        if (group != nullptr && row[c] > best) // NaN never wins
        {
            label = group;
            best = row[c];
        }
    }
    return { best < minConfidence ? juce::String ("other") : juce::String (label), best };
}

// The range's mono mix at the classifier's rate, mixed a block at a time as the conversion takes
// it: no mix of the whole range at its own rate is held beside the signal the classifier hears.
// Nothing once shouldStop said true, which a long file's conversion on a worker must meet.
std::vector<float> atClassifierRate (const Analysis::AudioBlocks& audio, juce::Range<juce::int64> range,
                                     double sampleRate, const std::function<bool()>& shouldStop)
{
    if (Resampling::ratesAreEffectivelyEqual (sampleRate, classifierRate))
        return Analysis::monoMix (audio, range, shouldStop);
    const auto length = (size_t) range.getLength();
    std::vector<float> converted ((size_t) Resampling::resampledLength ((long long) length, sampleRate, classifierRate));
    const auto mixInto = [&] (size_t start, size_t count, float* scratch) -> const float*
    {
        const juce::Range<juce::int64> wanted { range.getStart() + (juce::int64) start, range.getStart() + (juce::int64) (start + count) };
        audio.forEachBlock (wanted, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                            {
                                Analysis::monoMixInto (block, { 0, block.getNumSamples() }, scratch + (position - wanted.getStart()));
                                return true; });
        return scratch;
    };
    // One piece: the whole range converted as one pass converts it.
    const Resampling::Piece whole { 0, length, 0, converted.size(), 0 };
    if (! Resampling::bandLimitedPiece (mixInto, sampleRate, classifierRate, whole, converted.data(), shouldStop))
        return {};
    return converted;
}
}

namespace Analysis
{
juce::String contentLabelForClass (int classIndex)
{
    const auto* label = groupLabel (classIndex);
    return label != nullptr ? label : "other";
}

std::vector<ContentSegment> contentSegmentsFromScores (const std::vector<std::vector<float>>& rows, double startS,
                                                       float minConfidence)
{
    std::vector<ContentSegment> segments;
    size_t runStart = 0;
    double scoreSum = 0.0;
    juce::String runLabel;
    for (size_t i = 0; i <= rows.size(); ++i)
    {
        const auto row = i < rows.size() ? labelRow (rows[i], minConfidence) : RowLabel {};
        if (i > runStart && (i == rows.size() || row.label != runLabel))
        {
            segments.push_back ({ startS + (double) runStart * contentFrameS, startS + (double) i * contentFrameS,
                                  runLabel, (float) (scoreSum / (double) (i - runStart)) });
            runStart = i;
            scoreSum = 0.0;
        }
        runLabel = row.label;
        scoreSum += row.score;
    }
    return segments;
}

ContentSegments classifyContent (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                                 double sampleRate, float minConfidence, const std::function<bool()>& shouldStop)
{
    return classifyContent (BufferBlocks (buffer), range, sampleRate, minConfidence, shouldStop);
}

ContentSegments classifyContent (const AudioBlocks& audio, juce::Range<juce::int64> range,
                                 double sampleRate, float minConfidence, const std::function<bool()>& shouldStop)
{
    ContentSegments result;
    if (sampleRate <= 0.0 || rangeLength (range) <= 0)
        return result;

    const auto classifier = Yamnet::getCached (Yamnet::defaultModelDir());
    if (classifier == nullptr)
        return result;

    result.modelAvailable = true;
    const auto signal = atClassifierRate (audio, range, sampleRate, shouldStop);
    if (shouldStop && shouldStop())
        return result;
    const auto scores = classifier->classify (signal.data(), (int) signal.size(), shouldStop);
    result.segments = contentSegmentsFromScores (scores.scores, (double) range.getStart() / sampleRate, minConfidence);
    return result;
}
}
