#include "effects/Fade.h"

#include "effects/EffectHelpers.h"

float Fade::factorAt (juce::int64 i, juce::int64 n) const noexcept
{
    const float t = (float) i / (float) (n - 1);
    const float ramp = direction == 0 ? t : 1.0f - t;
    return curve == 1 ? ramp * ramp : ramp;
}

void Fade::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double)
{
    const auto n = range.getLength();
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    if (n == 1)
    {
        effecthelpers::scaleRange (buffer, range, direction == 0 ? 1.0f : 0.0f);
        return;
    }

    const auto start = (int) range.getStart();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c, start);
        for (juce::int64 i = 0; i < n; ++i)
            samples[i] *= factorAt (i, n);
    }
}

const ParameterTable<Fade>& Fade::parameterTable()
{
    static const ParameterTable<Fade> table {
        { "direction", "Direction", "", 0.0f, 1.0f, &Fade::direction, { "In", "Out" }, effecthelpers::binaryChoice },
        { "curve", "Curve", "", 0.0f, 1.0f, &Fade::curve, { "Linear", "Exponential" }, effecthelpers::binaryChoice }
    };
    return table;
}
