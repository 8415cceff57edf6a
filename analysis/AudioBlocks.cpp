/*
 * Walks audio in blocks and mixes it down as it goes, either into one vector or into overlapping
 * frames. The reader drives: forEachBlock calls a lambda per block, and a false from it, whether
 * from a stop request or from the consumer, ends the walk and travels back to the caller.
 * MonoFrames carries unfinished frames from one block to the next, so blocks must be added in
 * order.
 */
#include "analysis/AudioBlocks.h"

#include "analysis/AnalysisCommon.h"

#include <algorithm>

namespace Analysis
{
namespace
{
    bool stopAsked (const std::function<bool()>& shouldStop) { return shouldStop != nullptr && shouldStop(); }
}

bool BufferBlocks::forEachBlock (juce::Range<juce::int64> range, const BlockUse& use) const
{
    for (auto position = range.getStart(); position < range.getEnd(); position += maxBlockSamples)
    {
        const auto count = (int) std::min ((juce::int64) maxBlockSamples, range.getEnd() - position);
        // This constructor refers to the samples from position on and wants writable pointers; the
        // cast holds only while use treats the block as const.
        const juce::AudioBuffer<float> block (const_cast<float* const*> (audio.getArrayOfReadPointers()), audio.getNumChannels(), (int) position, count);
        if (! use (block, position))
            return false;
    }
    return true;
}

MonoFrames::MonoFrames (int frameSizeToUse, int hopToUse) : frameSize (std::max (frameSizeToUse, 1)), hop (std::max (hopToUse, 1))
{
}

bool MonoFrames::add (const juce::AudioBuffer<float>& block, const FrameRunUse& use)
{
    const auto count = block.getNumSamples();
    const auto held = mix.size();
    mix.resize (held + (size_t) count);
    monoMixInto (block, { 0, count }, mix.data() + held);

    const auto end = mixStart + (juce::int64) mix.size();
    const auto firstStart = nextFrame * hop;
    if (end >= firstStart + frameSize)
    {
        // With frameSize 1024 and hop 512, a first block of 65536 samples completes (65536 - 1024)
        // / 512 + 1 = 127 frames; the next starts at 65024, so 512 samples are kept.
        const auto frames = (int) ((end - firstStart - frameSize) / hop + 1);
        if (! use ((int) nextFrame, frames, mix.data() + (firstStart - mixStart)))
            return false;
        nextFrame += frames;
    }
    // What no later frame reads goes.
    const auto keepFrom = std::min (nextFrame * hop, end);
    // With a hop longer than a frame the next start can lie beyond end; keepFrom then stops at end
    // and the mix empties.
    mix.erase (mix.begin(), mix.begin() + (std::ptrdiff_t) (keepFrom - mixStart));
    mixStart = keepFrom;
    return true;
}

bool forEachFrameRun (const AudioBlocks& audio, juce::Range<juce::int64> range, int frameSize, int hop,
                      const FrameRunUse& use, const std::function<bool()>& shouldStop)
{
    MonoFrames frames (frameSize, hop);
    return audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64)
                               { return ! stopAsked (shouldStop) && frames.add (block, use); });
}

std::vector<float> monoMix (const AudioBlocks& audio, juce::Range<juce::int64> range, const std::function<bool()>& shouldStop)
{
    std::vector<float> mix ((size_t) std::max (0, rangeLength (range)));
    const auto mixed = audio.forEachBlock (range, [&] (const juce::AudioBuffer<float>& block, juce::int64 position)
                                           {
        if (stopAsked (shouldStop))
            return false;
        monoMixInto (block, { 0, block.getNumSamples() }, mix.data() + (position - range.getStart()));
        return true; });
    // A mix cut short is dropped whole, so no caller sees one with a silent tail.
    if (! mixed)
        return {};
    return mix;
}
}
