#include "effects/Overdub.h"

#include "analysis/AudioConvert.h"
#include "effects/RenderGuards.h"

#include <cmath>

void Overdub::setSource (std::shared_ptr<const juce::AudioBuffer<float>> newSource, double sampleRate, juce::String label)
{
    source = std::move (newSource);
    sourceRate = sampleRate > 0.0 ? sampleRate : 44100.0;
    sourceLabel = std::move (label);
    matched.setSize (0, 0);
    matchedRate = 0.0;
    matchedChannels = 0;
}

std::unique_ptr<Effect> Overdub::clone() const
{
    auto copy = std::make_unique<Overdub>();
    copy->source = source;
    copy->sourceRate = sourceRate;
    copy->sourceLabel = sourceLabel;
    copy->mix = mix;
    return copy;
}

juce::int64 Overdub::maxRegionSamples (double sampleRate) const
{
    if (! hasClip() || ! (sourceRate > 0.0))
        return -1;
    return (juce::int64) std::llround (sampleRate * source->getNumSamples() / sourceRate);
}

void Overdub::ensureMatched (double sampleRate, int numChannels)
{
    if (matchedRate == sampleRate && matchedChannels == numChannels && matched.getNumSamples() > 0)
        return;
    if (! hasClip())
        return;

    // A NaN or infinity in the clip would spread through the resampler and, times a mix of 0,
    // still be NaN: it is mixed as silence.
    auto converted = AudioConvert::convertChannels (*source, numChannels, {});
    renderguards::zeroNonFinite (converted, { 0, converted.getNumSamples() });
    matched = AudioConvert::resample (std::move (converted), sourceRate, sampleRate);
    matchedRate = sampleRate;
    matchedChannels = numChannels;
}

void Overdub::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    const int numChannels = buffer.getNumChannels();
    if (! hasClip() || range.getLength() < 1 || numChannels < 1)
        return;

    ensureMatched (sampleRate, numChannels);
    if (matched.getNumSamples() < 1 || matched.getNumChannels() < 1)
        return;

    const auto n = (int) std::min<juce::int64> (matched.getNumSamples(), range.getLength());
    const float keep = 1.0f - mix;
    for (int c = 0; c < numChannels; ++c)
    {
        auto* x = buffer.getWritePointer (c, (int) range.getStart());
        const auto* clip = matched.getReadPointer (std::min (c, matched.getNumChannels() - 1));
        for (int k = 0; k < n; ++k)
            x[k] = (std::isfinite (x[k]) ? x[k] * keep : 0.0f) + clip[k] * mix;
    }
}

const ParameterTable<Overdub>& Overdub::parameterTable()
{
    static const ParameterTable<Overdub> table {
        { "mix", "Mix", "", 0.0f, 1.0f, &Overdub::mix, {}, [] (float value)
          {
              return renderguards::limited (value, 0.0f, 1.0f);
          } }
    };
    return table;
}
