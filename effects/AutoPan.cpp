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
    const auto start = (int) range.getStart();
    const auto length = (int) range.getLength();
    auto* left = buffer.getWritePointer (0, start);
    auto* right = buffer.getWritePointer (1, start);
    for (int i = 0; i < length; ++i)
    {
        const auto swing = swingAt (omega * i);
        left[i] *= (float) (1.0 - depth * std::max (swing, 0.0));
        right[i] *= (float) (1.0 - depth * std::max (-swing, 0.0));
    }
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
