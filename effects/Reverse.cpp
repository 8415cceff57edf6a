#include "effects/Reverse.h"

#include <algorithm>

void Reverse::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    if (buffer.getNumChannels() < 1 || range.getLength() < 2 || buffer.hasBeenCleared())
        return;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* first = buffer.getWritePointer (c, (int) range.getStart());
        std::reverse (first, first + range.getLength());
    }
}
