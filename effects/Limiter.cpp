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

float rangePeak (const juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range)
{
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, (int) range.getStart(), (int) range.getLength()));
    return peak;
}

// Scales in double precision so the peak sample lands exactly on target, and so a tiny peak
// cannot overflow the factor.
void matchPeak (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, float peak, float target)
{
    const double factor = (double) target / (double) peak;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* samples = buffer.getWritePointer (c, (int) range.getStart());
        for (juce::int64 i = 0; i < range.getLength(); ++i)
            samples[i] = (float) ((double) samples[i] * factor);
    }
}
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
    renderguards::forEachBlock (range, [&] (int start, int length)
    {
        auto block = whole.getSubBlock ((size_t) start, (size_t) length);
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
    });

    const float peak = rangePeak (buffer, range);
    const float target = effecthelpers::dbToGain (ceiling);
    if (target == 0.0f)
        effecthelpers::scaleRange (buffer, range, 0.0f); // exact zeros, never -0
    else if (peak > 0.0f)
        matchPeak (buffer, range, peak, target);
}

std::vector<Effect::Param> Limiter::getParameters() const
{
    return { { "ceiling_db", "Ceiling", "dBFS", ceilingDb, -24.0f, 0.0f, false, {} },
             { "release_ms", "Release", "ms", releaseMs, 5.0f, 1000.0f, false, {} } };
}

void Limiter::setParameter (const juce::String& id, float value)
{
    if (id == "ceiling_db")
        ceilingDb = value;
    else if (id == "release_ms")
        releaseMs = value;
}
