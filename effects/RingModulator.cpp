/*
 * Multiplies the range by a sine that starts at phase zero on its first sample, and blends the
 * product with the dry signal by mix. A pass that runs to its end then zeroes non-finite samples;
 * a stopped one skips that, since its output is thrown away.
 */
#include "effects/RingModulator.h"

#include "effects/EffectHelpers.h"
#include "effects/Lfo.h"
#include "effects/RenderGuards.h"

#include <cmath>

void RingModulator::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared() || ! renderguards::usableSampleRate (sampleRate))
        return;

    const auto omega = lfo::radiansPerSample (carrierHz, sampleRate);
    const auto first = (int) range.getStart();
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                      {
        for (int i = start; i < start + length; ++i)
        {
            // Taken from the offset in the range, not a running sum, so blocks join without a
            // jump; all channels share it.
            const auto carrier = (float) std::sin (omega * (i - first));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const auto x = channels[c][i];
                // With mix 0.25 and carrier -1, x becomes 0.75x - 0.25x = 0.5x.
                channels[c][i] = x * (1.0f - mix) + x * carrier * mix;
            }
        } });
    if (finished)
        renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<RingModulator>& RingModulator::parameterTable()
{
    static const ParameterTable<RingModulator> table {
        { "carrier_hz", "Carrier", "Hz", 20.0f, 5000.0f, &RingModulator::carrierHz, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &RingModulator::mix, {} }
    };
    return table;
}
