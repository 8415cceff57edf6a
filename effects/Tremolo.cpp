#include "effects/Tremolo.h"

#include "effects/EffectHelpers.h"
#include "effects/Lfo.h"
#include "effects/RenderGuards.h"

#include <cmath>

float Tremolo::gainAt (double phase) const noexcept
{
    const auto d = (double) depth;
    if (waveform == 0)
        return (float) (1.0 - d * (1.0 - std::sin (phase)) / 2.0);
    if (waveform == 1)
        return (float) (1.0 - d * (1.0 - lfo::triangle (phase)));
    return std::sin (phase) < 0.0 ? (float) (1.0 - d) : 1.0f;
}

void Tremolo::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared() || ! renderguards::usableSampleRate (sampleRate))
        return;

    const auto omega = lfo::radiansPerSample (rateHz, sampleRate);
    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    auto* const* channels = buffer.getArrayOfWritePointers();
    for (int i = 0; i < length; ++i)
    {
        const auto gain = gainAt (omega * i);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            channels[c][start + i] *= gain;
    }
    renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<Tremolo>& Tremolo::parameterTable()
{
    static const ParameterTable<Tremolo> table {
        { "rate_hz", "Rate", "Hz", 0.05f, 20.0f, &Tremolo::rateHz, {} },
        { "depth", "Depth", "", 0.0f, 1.0f, &Tremolo::depth, {} },
        { "waveform", "Waveform", "", 0.0f, 2.0f, &Tremolo::waveform, { "Sine", "Triangle", "Square" } }
    };
    return table;
}
