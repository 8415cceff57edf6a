/*
 * Pans by lowering one side of a stereo buffer at a time while the other keeps its full level.
 * apply turns each sample's distance from the start of the range into an oscillator phase, and
 * swingAt turns that into a position whose sign picks the side.
 */
#include "effects/AutoPan.h"

#include "effects/EffectHelpers.h"
#include "effects/Lfo.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>

double AutoPan::swingAt (double phase) const noexcept
{
    if (waveform == 0)
        return std::sin (phase);
    return 2.0 * lfo::triangle (phase) - 1.0;
}

void AutoPan::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.getNumChannels() != 2 || buffer.hasBeenCleared() || ! renderguards::usableSampleRate (sampleRate))
        return;

    const auto omega = lfo::radiansPerSample (rateHz, sampleRate);
    const auto first = (int) range.getStart();
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                      {
        for (int i = start; i < start + length; ++i)
        {
            // The phase comes from the sample index, not a running sum, so block boundaries
            // neither shift it nor let rounding errors build up.
            const auto swing = swingAt (omega * (i - first));
            // At depth 0.5 a swing of 1 halves the left and leaves the right alone; a swing of -1
            // does the reverse.
            left[i] *= (float) (1.0 - depth * std::max (swing, 0.0));
            right[i] *= (float) (1.0 - depth * std::max (-swing, 0.0));
        } });
    if (finished)
        renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<AutoPan>& AutoPan::parameterTable()
{
    static const ParameterTable<AutoPan> table {
        { "rate_hz", "Rate", "Hz", 0.05f, 10.0f, &AutoPan::rateHz, {} },
        { "depth", "Depth", "", 0.0f, 1.0f, &AutoPan::depth, {} },
        { "waveform", "Waveform", "", 0.0f, 1.0f, &AutoPan::waveform, { "Sine", "Triangle" } }
    };
    return table;
}
