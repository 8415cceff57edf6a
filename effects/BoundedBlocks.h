#pragma once

#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>

/** Runs a juce::dsp processor over one range in blocks of bounded size. The processors used
    here keep their whole running state between blocks, so the result does not depend on the
    block size, while their scratch buffers stay small however long the range is. The block
    size is a parameter so that this independence can be checked.
*/
namespace boundedblocks
{
/** The block size renders use. */
inline constexpr int defaultBlockSize = renderguards::maxBlockSamples;

/** Prepares processor for blocks of at most maxBlockSize samples and processes range of
    every channel of buffer through it, block after block, until the render is asked to stop.
*/
template <typename Processor>
void prepareAndProcess (Processor& processor, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                        double sampleRate, int maxBlockSize = defaultBlockSize)
{
    const auto length = (int) range.getLength();
    if (length <= 0 || buffer.getNumChannels() == 0)
        return;
    const auto blockSize = std::min (length, std::max (1, maxBlockSize));
    processor.prepare ({ sampleRate, (juce::uint32) blockSize, (juce::uint32) buffer.getNumChannels() });

    auto rangeBlock = juce::dsp::AudioBlock<float> (buffer).getSubBlock ((size_t) range.getStart(), (size_t) length);
    renderguards::StopCheck stop;
    for (int offset = 0; offset < length; offset += blockSize)
    {
        const auto count = std::min (blockSize, length - offset);
        auto block = rangeBlock.getSubBlock ((size_t) offset, (size_t) count);
        processor.process (juce::dsp::ProcessContextReplacing<float> (block));
        if (stop.after (count))
            return;
    }
}
}
