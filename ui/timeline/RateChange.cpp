/*
 * Converts frame positions by the ratio of the two rates, which needs a non-zero oldRate.
 */
#include "ui/timeline/RateChange.h"

#include <algorithm>
#include <cmath>

bool RateChange::changesRate() const
{
    return oldRate > 0.0 && newRate > 0.0 && std::abs (newRate - oldRate) > 0.0;
}

juce::int64 RateChange::follow (juce::int64 position) const
{
    if (position >= oldLength)
        return newLength;
    // From 44100 to 48000 Hz, frame 441 becomes 480; a negative position ends at 0.
    const auto nearest = (juce::int64) std::llround ((double) position * ratio());
    return std::clamp<juce::int64> (nearest, 0, newLength);
}

Selection RateChange::follow (Selection selection) const
{
    return { follow (selection.start), follow (selection.end) };
}
