/*
 * Orders and clamps a selection's ends; a negative length counts as zero, so clampTo then leaves
 * it empty.
 */
#include "document/Selection.h"

#include <algorithm>

void Selection::normalise()
{
    if (end < start)
        std::swap (start, end);
}

void Selection::clampTo (juce::int64 length)
{
    const auto upper = std::max<juce::int64> (0, length);
    start = std::clamp<juce::int64> (start, 0, upper);
    end = std::clamp<juce::int64> (end, 0, upper);
    normalise();
}
