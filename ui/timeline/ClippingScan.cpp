/*
 * Walks the audio in blocks, has each block examined for clipping on its own, and joins the
 * results into one list of runs per channel. The buffer overload wraps its argument in a share
 * without ownership and forwards to the Version overload, which does the work. Blocks must be
 * appended in ascending order, since joining compares a run with the last one stored.
 */
#include "ui/timeline/ClippingScan.h"

namespace
{
void appendBlock (Analysis::ClippingAnalysis& into, const Analysis::ClippingAnalysis& block, int blockStart)
{
    into.clippedSampleCount += block.clippedSampleCount;
    for (auto run : block.runs)
    {
        run.startSample += blockStart;
        run.endSample += blockStart;
        // endSample is inclusive: a run ending at 65535 and one starting at 65536 are neighbours
        // and become a single run.
        if (! into.runs.empty() && into.runs.back().endSample + 1 == run.startSample)
            into.runs.back().endSample = run.endSample;
        else
            into.runs.push_back (run);
    }
    // Counted from the joined list, because adding up the block counts would count a run that
    // crosses a boundary twice.
    into.runCount = (int) into.runs.size();
}
} // namespace

namespace ClippingScan
{
std::optional<std::vector<Analysis::ClippingAnalysis>> scan (const juce::AudioBuffer<float>& audio, juce::int64 length,
                                                             const std::function<bool()>& shouldStop, int samplesPerBlock)
{
    // Read in place: the share lives only for this call.
    const SourceAudio::SharedBuffer borrowed (&audio, [] (const juce::AudioBuffer<float>*) {});
    return scan (SourceAudio::Version (borrowed), length, shouldStop, samplesPerBlock);
}

std::optional<std::vector<Analysis::ClippingAnalysis>> scan (const SourceAudio::Version& audio, juce::int64 length,
                                                             const std::function<bool()>& shouldStop, int samplesPerBlock)
{
    const auto end = juce::jlimit ((juce::int64) 0, (juce::int64) audio.getNumSamples(), length);
    const auto step = (juce::int64) juce::jmax (1, samplesPerBlock);
    std::vector<Analysis::ClippingAnalysis> results ((size_t) audio.getNumChannels());
    // Never longer than the audio, so a short file does not allocate a full block.
    juce::AudioBuffer<float> block (audio.getNumChannels(), (int) juce::jmin (step, end));

    for (juce::int64 start = 0; start < end; start += step)
    {
        if (shouldStop && shouldStop())
            return std::nullopt;

        const auto count = juce::jmin (step, end - start);
        audio.read (block, 0, (int) start, (int) count);
        const auto found = Analysis::detectClippingPerChannel (block, { 0, count }, threshold);
        for (size_t c = 0; c < results.size(); ++c)
            appendBlock (results[c], found[c], (int) start);
    }
    return results;
}
} // namespace ClippingScan
