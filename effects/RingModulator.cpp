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
    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < length; ++i)
    {
        const auto carrier = (float) std::sin (omega * i);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto x = channels[c][start + i];
            channels[c][start + i] = x * (1.0f - mix) + x * carrier * mix;
        }
    }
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
