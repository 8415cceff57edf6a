#include "ui/timeline/WaveColumn.h"
#include "analysis/NonFiniteSamples.h"

#include <cmath>

namespace wavecolumn
{
juce::Rectangle<float> column (float x, float lo, float hi, float middle, float scale, float top, float bottom) noexcept
{
    // Far enough out to reach past any lane, near enough to stay a float after scaling.
    constexpr float farLevel = 1.0e6f;
    const auto yOf = [&] (float level)
    {
        return juce::jlimit (top, bottom, middle - Analysis::drawableLevel (level, farLevel) * scale);
    };
    const float y1 = yOf (hi), y2 = yOf (lo);
    return { x, juce::jmin (y1, y2), 1.0f, juce::jmax (std::abs (y1 - y2), 1.0f) };
}
}
