/*
 * Multiplies the samples in a range by a gain that follows an oscillator. apply walks the range in
 * blocks and asks gainAt for one gain per frame, which the channels share; parameterTable ties the
 * three settings to their ids and ranges.
 */
#include "effects/Tremolo.h"

#include "effects/EffectHelpers.h"
#include "effects/Lfo.h"
#include "effects/RenderGuards.h"

#include <cmath>

float Tremolo::gainAt (double phase) const noexcept
{
    const auto d = (double) depth;
    // At depth 0.5 the sine swings the gain from 1 at its crest to 0.5 at its trough; phase 0
    // gives 0.75.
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
    const auto first = (int) range.getStart();
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                      {
        for (int i = start; i < start + length; ++i)
        {
            // The phase counts from the range's start, not the block's, so the wave runs on
            // unbroken from block to block.
            const auto gain = gainAt (omega * (i - first));
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                channels[c][i] *= gain;
        } });
    if (finished)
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
