#include "analysis/neural/ContentClassification.h"

#include "analysis/AnalysisCommon.h"
#include "analysis/Resampling.h"
#include "analysis/neural/Yamnet.h"

#include <algorithm>
#include <iterator>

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

// The classifier's signal taken a stretch at a time, in order: each of the passes the
// classifier makes over the whole signal is classified as soon as its stretch is complete and
// then let go of, so only one pass's samples (about 31 s) are held whatever the length, and
// the rows are those of one classification of the whole signal.
class RunFeeder
{
public:
    RunFeeder (const Yamnet& yamnet, int64_t totalSamples, const std::function<bool()>& stop)
        : classifier (yamnet), runs (Yamnet::runsOf (totalSamples)), shouldStop (stop)
    {
    }

    void add (const float* samples, size_t count)
    {
        if (failed)
            return;
        held.insert (held.end(), samples, samples + count);
        while (next < runs.size() && heldFrom + (int64_t) held.size() >= runs[next].start + runs[next].length)
            classifyNext();
    }

    // The rows of every pass, or none when one failed or was stopped.
    std::vector<std::vector<float>> takeRows()
    {
        if (failed || next < runs.size())
            return {};
        return std::move (rows);
    }

    // The most samples held at once.
    size_t getPeakHeld() const noexcept { return peakHeld; }

private:
    void classifyNext()
    {
        peakHeld = std::max (peakHeld, held.size());
        const auto& run = runs[next];
        auto scores = classifier.classify (held.data() + (run.start - heldFrom), (int) run.length, shouldStop);
        if (scores.scores.empty())
        {
            failed = true;
            return;
        }
        std::move (scores.scores.begin(), scores.scores.end(), std::back_inserter (rows));
        ++next;
        // What the next pass does not read goes.
        const auto keepFrom = next < runs.size() ? runs[next].start : heldFrom + (int64_t) held.size();
        held.erase (held.begin(), held.begin() + (std::ptrdiff_t) (keepFrom - heldFrom));
        heldFrom = keepFrom;
    }

    const Yamnet& classifier;
    const std::vector<Yamnet::Run> runs;
    const std::function<bool()>& shouldStop;
    std::vector<float> held;
    int64_t heldFrom = 0;
    size_t next = 0;
    size_t peakHeld = 0;
    bool failed = false;
    std::vector<std::vector<float>> rows;
};

// The range's mono mix at the classifier's rate, mixed a block at a time as the conversion takes
// it and handed on a block at a time as it comes out: neither the mix at its own rate nor the
// converted signal is held whole. False once shouldStop said true, which a long file's
// conversion on a worker must meet.
bool feedClassifierRate (const Analysis::AudioBlocks& audio, juce::Range<juce::int64> range, double sampleRate,
                         RunFeeder& feeder, const std::function<bool()>& shouldStop)
{
    std::vector<float> scratch;
    const auto mixBlock = [&scratch] (const juce::AudioBuffer<float>& block) -> const float*
    {
        scratch.resize ((size_t) block.getNumSamples());
        Analysis::monoMixInto (block, { 0, block.getNumSamples() }, scratch.data());
        return scratch.data();
    };
    if (Resampling::ratesAreEffectivelyEqual (sampleRate, classifierRate))
        return audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                                   {
                                       if (shouldStop && shouldStop())
                                           return false;
                                       feeder.add (mixBlock (block), (size_t) block.getNumSamples());
                                       return true; });

    const auto mixInto = [&] (size_t start, size_t count, float* into) -> const float*
    {
        const juce::Range<juce::int64> wanted { range.getStart() + (juce::int64) start, range.getStart() + (juce::int64) (start + count) };
        audio.forEachBlock (wanted, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                            {
                                Analysis::monoMixInto (block, { 0, block.getNumSamples() }, into + (position - wanted.getStart()));
                                return true; });
        return into;
    };
    return Resampling::bandLimitedStream (
        mixInto, (size_t) range.getLength(), sampleRate, classifierRate, [&feeder] (const float* samples, size_t count)
        { feeder.add (samples, count); },
        shouldStop);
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
    const auto signalLength = Resampling::resampledLength (range.getLength(), sampleRate, classifierRate);
    RunFeeder feeder (*classifier, signalLength, shouldStop);
    if (! feedClassifierRate (audio, range, sampleRate, feeder, shouldStop) || (shouldStop && shouldStop()))
        return result;
    result.segments = contentSegmentsFromScores (feeder.takeRows(), (double) range.getStart() / sampleRate, minConfidence);
    result.heldSignalSamples = feeder.getPeakHeld();
    return result;
}
}
