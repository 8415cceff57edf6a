#include "document/SourceAudio.h"

SourceAudio::SourceAudio() : audio (std::make_shared<juce::AudioBuffer<float>>()) {}

std::shared_ptr<const juce::AudioBuffer<float>> SourceAudio::replace (juce::AudioBuffer<float>&& newAudio)
{
    auto previous = std::move (audio);
    audio = std::make_shared<juce::AudioBuffer<float>> (std::move (newAudio));
    storeSizes();
    return previous;
}

std::shared_ptr<const juce::AudioBuffer<float>> SourceAudio::adopt (std::shared_ptr<juce::AudioBuffer<float>> shared)
{
    auto previous = std::move (audio);
    audio = std::move (shared);
    storeSizes();
    return previous;
}

juce::AudioBuffer<float>& SourceAudio::edit()
{
    // Only the message thread makes new shares, so a count of one cannot grow meanwhile.
    if (audio.use_count() > 1)
        audio = std::make_shared<juce::AudioBuffer<float>> (*audio);
    return *audio;
}

void SourceAudio::resize (int newNumChannels, int newNumSamples)
{
    edit().setSize (newNumChannels, newNumSamples, true, true, true);
    storeSizes();
}

void SourceAudio::storeSizes() noexcept
{
    numChannels.store (audio->getNumChannels(), std::memory_order_relaxed);
    numSamples.store (audio->getNumSamples(), std::memory_order_relaxed);
}
