#pragma once

#include "effects/Effect.h"

// Lays a clip over the start of the range: the range becomes a crossfade between the audio
// already there and the clip. The clip is shared between copies, never copied; each copy keeps
// its own version of it converted to the rate and channel count it last rendered at.
class Overdub : public Effect
{
public:
    std::shared_ptr<const juce::AudioBuffer<float>> source;
    double sourceRate = 44100.0;
    juce::String sourceLabel;
    float mix = 0.5f;

    Overdub() = default;

    // A rate of 0 or less records 44100. Drops the converted copy.
    void setSource (std::shared_ptr<const juce::AudioBuffer<float>> newSource, double sampleRate, juce::String label);

    juce::String getName() const override { return "Overdub"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override;
    std::vector<Param> getParameters() const override;
    void setParameter (const juce::String& id, float value) override;

    // The clip's length at sampleRate; -1 without a clip.
    juce::int64 maxRegionSamples (double sampleRate) const override;

    // Converts the clip for a render at sampleRate with numChannels channels, unless the copy
    // already fits.
    void ensureMatched (double sampleRate, int numChannels);

    const juce::AudioBuffer<float>& matchedClip() const noexcept { return matched; }

private:
    bool hasClip() const noexcept { return source != nullptr && source->getNumSamples() > 0 && source->getNumChannels() > 0; }

    juce::AudioBuffer<float> matched;
    double matchedRate = 0.0;
    int matchedChannels = 0;
};
