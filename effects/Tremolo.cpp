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
    if (effecthelpers::nothingToProcess (buffer, range) || buffer.hasBeenCleared()
        || ! renderguards::usableSampleRate (sampleRate))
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

std::vector<Effect::Param> Tremolo::getParameters() const
{
    return { { "rate_hz", "Rate", "Hz", rateHz, 0.05f, 20.0f, false, {} },
             { "depth", "Depth", {}, depth, 0.0f, 1.0f, false, {} },
             { "waveform", "Waveform", {}, (float) waveform, 0.0f, 2.0f, true, { "Sine", "Triangle", "Square" } } };
}

void Tremolo::setParameter (const juce::String& id, float value)
{
    if (id == "rate_hz")
        rateHz = value;
    else if (id == "depth")
        depth = value;
    else if (id == "waveform")
        waveform = effecthelpers::choiceIndex (value);
}
