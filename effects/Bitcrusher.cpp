/*
 * Crushes each channel by repeating one sample for a whole hold and rounding it to a limited
 * number of steps, then blends the result with the dry signal. holdLength and quantisationLevels
 * turn the settings into the two numbers that apply's loop needs.
 */
#include "effects/Bitcrusher.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <cmath>
#include <limits>

juce::int64 Bitcrusher::holdLength (double sampleRate) const noexcept
{
    if (! renderguards::usableSampleRate (sampleRate))
        return 1;
    // NaN holds nothing, like a target rate at or above the document's.
    const auto target = std::isnan (sampleRateHz) ? sampleRate : std::max (std::min ((double) sampleRateHz, sampleRate), 1.0);
    // Halves go to even; a hold longer than any buffer is as good as an endless one.
    const auto samples = std::nearbyint (sampleRate / target);
    // At 44100 Hz with a target of 8000, 5.5125 rounds to a hold of 6 samples. The lower limit of
    // 1 also keeps the modulo in apply valid.
    return (juce::int64) renderguards::limited (samples, 1.0, (double) std::numeric_limits<int>::max());
}

float Bitcrusher::quantisationLevels() const noexcept
{
    // Limiting before the shift keeps it within an int. A depth of 8 gives 255 levels, a depth of
    // 1 gives a single one.
    const auto bits = (int) std::nearbyint (renderguards::limited (bitDepth, 1.0f, 16.0f));
    return (float) ((1 << bits) - 1);
}

void Bitcrusher::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    const auto hold = holdLength (sampleRate);
    const auto levels = quantisationLevels();
    const auto first = (int) range.getStart();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        // Lives outside the block callback so that a hold carries on across block boundaries. The
        // first sample of the range always replaces this zero.
        float held = 0.0f;
        const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                          {
            for (int i = start; i < start + length; ++i)
            {
                const auto x = samples[i];
                if ((i - first) % hold == 0)
                    held = x;
                // With 255 levels, 0.5 becomes 127.5, rounds to 128 and comes out as about 0.502.
                const auto crushed = std::round (held * levels) / levels; // halves away from zero
                samples[i] = x * (1.0f - mix) + mix * crushed;
            } });
        // An unfinished pass ends the whole effect, leaving the later channels as they were.
        if (! finished)
            return;
    }
    renderguards::zeroNonFinite (buffer, range);
}

const ParameterTable<Bitcrusher>& Bitcrusher::parameterTable()
{
    static const ParameterTable<Bitcrusher> table {
        { "sample_rate_hz", "Rate", "Hz", 200.0f, 48000.0f, &Bitcrusher::sampleRateHz, {} },
        { "bit_depth", "Bits", "", 1.0f, 16.0f, &Bitcrusher::bitDepth, {} },
        { "mix", "Mix", "", 0.0f, 1.0f, &Bitcrusher::mix, {} }
    };
    return table;
}
