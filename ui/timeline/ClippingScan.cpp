#include "ui/timeline/ClippingScan.h"

namespace
{
void appendBlock (Analysis::ClippingAnalysis& into, const Analysis::ClippingAnalysis& block)
{
    into.clippedSampleCount += block.clippedSampleCount;
    for (const auto& run : block.runs)
    {
        if (! into.runs.empty() && into.runs.back().endSample + 1 == run.startSample)
            into.runs.back().endSample = run.endSample;
        else
            into.runs.push_back (run);
    }
    into.runCount = (int) into.runs.size();
}
} // namespace

namespace ClippingScan
{
std::optional<std::vector<Analysis::ClippingAnalysis>> scan (const juce::AudioBuffer<float>& audio, juce::int64 length,
                                                             const std::function<bool()>& shouldStop, int samplesPerBlock)
{
    const auto end = juce::jlimit ((juce::int64) 0, (juce::int64) audio.getNumSamples(), length);
    const auto step = (juce::int64) juce::jmax (1, samplesPerBlock);
    std::vector<Analysis::ClippingAnalysis> results ((size_t) audio.getNumChannels());

    for (juce::int64 start = 0; start < end; start += step)
    {
        if (shouldStop && shouldStop())
            return std::nullopt;

        const auto block = Analysis::detectClippingPerChannel (audio, { start, juce::jmin (start + step, end) }, threshold);
        for (size_t c = 0; c < results.size(); ++c)
            appendBlock (results[c], block[c]);
    }
    return results;
}
} // namespace ClippingScan
