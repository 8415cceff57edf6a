#include "effects/Fade.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

namespace
{
constexpr int factorsPerBlock = 2048;

// The factors for positions first .. first + count - 1 of a range whose last position is
// last. A sample index always fits an int, and an int converts to the same float as the
// 64-bit index would. A whole block runs a loop of fixed length, which the optimiser turns
// into vector code.
template <bool fadeOut, bool squareLaw>
void fillFactors (float* factors, int first, int count, float last) noexcept
{
    if (count == factorsPerBlock)
    {
        for (int i = 0; i < factorsPerBlock; ++i)
            factors[i] = Fade::curveAt ((float) (first + i) / last, fadeOut, squareLaw);
        return;
    }
    for (int i = 0; i < count; ++i)
        factors[i] = Fade::curveAt ((float) (first + i) / last, fadeOut, squareLaw);
}

// One curve value per position, shared by every channel.
template <bool fadeOut, bool squareLaw>
void fadeChannels (juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    float factors[factorsPerBlock];
    const float last = (float) (length - 1);
    renderguards::StopCheck stop;
    for (int done = 0; done < length; done += factorsPerBlock)
    {
        const int count = std::min (factorsPerBlock, length - done);
        fillFactors<fadeOut, squareLaw> (factors, done, count, last);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c, start + done), factors, count);
        if (stop.after (count))
            return;
    }
}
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
    const auto length = (int) n;
    if (direction == 0)
        curve == 1 ? fadeChannels<false, true> (buffer, start, length) : fadeChannels<false, false> (buffer, start, length);
    else
        curve == 1 ? fadeChannels<true, true> (buffer, start, length) : fadeChannels<true, false> (buffer, start, length);
}

const ParameterTable<Fade>& Fade::parameterTable()
{
    static const ParameterTable<Fade> table {
        { "direction", "Direction", "", 0.0f, 1.0f, &Fade::direction, { "In", "Out" }, effecthelpers::binaryChoice },
        { "curve", "Curve", "", 0.0f, 1.0f, &Fade::curve, { "Linear", "Exponential" }, effecthelpers::binaryChoice }
    };
    return table;
}
