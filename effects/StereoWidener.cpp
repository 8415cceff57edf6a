/*
 * Splits each stereo pair into mid (half the sum) and side (half the difference), scales the side
 * by width and joins them again, in place. Buffers without exactly two channels are left as they
 * are.
 */
#include "effects/StereoWidener.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

void StereoWidener::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.getNumChannels() != 2 || buffer.hasBeenCleared())
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                      {
        for (int i = start; i < start + length; ++i)
        {
            // Mid and side are both taken before either channel is overwritten.
            const auto mid = (left[i] + right[i]) / 2.0f;
            const auto side = (left[i] - right[i]) / 2.0f;
            // Left 1, right 0 and width 2 give 1.5 and -0.5; width 0 puts mid on both channels.
            left[i] = mid + width * side;
            right[i] = mid - width * side;
        } });
    if (finished)
        renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<StereoWidener>& StereoWidener::parameterTable()
{
    static const ParameterTable<StereoWidener> table {
        { "width", "Width", "", 0.0f, 2.0f, &StereoWidener::width, {} }
    };
    return table;
}
