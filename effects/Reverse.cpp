/*
 * Reverses the range in place, one channel after another, by swapping samples from both ends
 * inwards, in blocks that let a stop request end it early.
 */
#include "effects/Reverse.h"

#include "effects/RenderGuards.h"

#include <utility>

void Reverse::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    if (buffer.getNumChannels() < 1 || range.getLength() < 2 || buffer.hasBeenCleared())
        return;
    // Pairs from both ends swap places, the outer ones first.
    const auto length = (int) range.getLength();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* first = buffer.getWritePointer (c, (int) range.getStart());
        // Half the length is enough: of 5 samples, 0 swaps with 4 and 1 with 3, while 2 stays put.
        const auto finished = renderguards::forEachBlock ({ 0, length / 2 }, [&] (int start, int count)
                                                          {
            for (int i = start; i < start + count; ++i)
                std::swap (first[i], first[length - 1 - i]); });
        if (! finished)
            return;
    }
}
