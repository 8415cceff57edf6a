/*
 * Settles which samples and channels an effect instance touches, and runs the effect on them in
 * place. An empty range from renderedRange stands for nothing to render; applyToChannels passes
 * its range on unchecked.
 */
#include "document/EffectRendering.h"

#include <algorithm>

namespace EffectRendering
{
juce::Range<juce::int64> resolveRange (const EffectRegion& region, juce::int64 length)
{
    const auto upper = std::max<juce::int64> (0, length);
    const auto start = region.fullFile ? 0 : std::clamp<juce::int64> (region.start, 0, upper);
    const auto end = region.fullFile ? upper : std::clamp<juce::int64> (region.end, 0, upper);
    // With length 100, a region from 80 to 20 becomes 80 to 80, and one from 150 to 120 becomes
    // 100 to 100: both empty.
    return { start, std::max (start, end) };
}

juce::Range<juce::int64> renderedRange (const EffectInstance& instance, juce::int64 length)
{
    if (! instance.enabled || instance.orphaned || instance.effect == nullptr)
        return {};
    return resolveRange (instance.region, length);
}

bool applyToChannels (Effect& effect, juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range,
                      const std::vector<int>& channels, double sampleRate)
{
    if (channels.empty())
    {
        effect.apply (buffer, range, sampleRate);
        return true;
    }

    std::vector<float*> chosen;
    chosen.reserve (channels.size());
    for (auto channel : channels)
        if (channel >= 0 && channel < buffer.getNumChannels())
            chosen.push_back (buffer.getWritePointer (channel));

    if (chosen.empty())
        return false;

    // The view refers to buffer's own samples, so what the effect writes lands there directly.
    juce::AudioBuffer<float> view (chosen.data(), (int) chosen.size(), buffer.getNumSamples());
    effect.apply (view, range, sampleRate);
    return true;
}
}
