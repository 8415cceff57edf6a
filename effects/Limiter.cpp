/*
 * Limits the range block by block with one juce_dsp limiter, then rescales the whole range so that
 * its sample peak lands on the ceiling. The second step needs the finished result of the first,
 * because its factor depends on the peak across all the processed blocks. Both steps use the same
 * bounded ceiling, while the stored setting is left alone.
 */
#include "effects/Limiter.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

#include <limits>

namespace
{
constexpr float largest = std::numeric_limits<float>::max();
// JUCE's limiter divides by its threshold's gain, which is 0 at or below -200 dB, and
// silences everything from +100 dB up.
constexpr float lowestCeilingDb = -150.0f;
constexpr float highestCeilingDb = 60.0f;
}

void Limiter::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range))
        return;

    const float ceiling = renderguards::limited (ceilingDb, lowestCeilingDb, highestCeilingDb);
    juce::dsp::Limiter<float> limiter;
    limiter.setThreshold (ceiling);
    limiter.setRelease (renderguards::limited (releaseMs, 0.0f, largest));
    limiter.prepare ({ sampleRate, renderguards::blockSizeFor (range), (juce::uint32) buffer.getNumChannels() });

    juce::dsp::AudioBlock<float> whole (buffer); // takes write pointers: no longer cleared
    const auto finished = renderguards::forEachBlock (range, [&] (int start, int length)
                                                      {
        // A view into the buffer, so processing is in place. The limiter carries its envelope from
        // one block to the next, which is why it is prepared once, outside the loop.
        auto block = whole.getSubBlock ((size_t) start, (size_t) length);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block)); });
    if (! finished)
        return;

    effecthelpers::scaleToPeak (buffer, range, effecthelpers::rangePeak (buffer, range), effecthelpers::dbToGain (ceiling));
}

const ParameterTable<Limiter>& Limiter::parameterTable()
{
    static const ParameterTable<Limiter> table {
        { "ceiling_db", "Ceiling", "dBFS", -24.0f, 0.0f, &Limiter::ceilingDb, {} },
        { "release_ms", "Release", "ms", 5.0f, 1000.0f, &Limiter::releaseMs, {} }
    };
    return table;
}
