#include "document/GrowingAudio.h"

void GrowingAudio::reset (int channels)
{
    numChannels = std::max (1, channels);
    length = 0;
    store = std::make_shared<juce::AudioBuffer<float>> (numChannels, 0);
}

void GrowingAudio::reserve (juce::int64 frames)
{
    if (store != nullptr && frames <= store->getNumSamples())
        return;
    const auto capacity = std::max<juce::int64> ({ frames, 2 * (store != nullptr ? store->getNumSamples() : 0), 48000 });
    jassert (capacity <= std::numeric_limits<int>::max());
    // Views of the old storage keep it alive; they only ever read frames that are copied here.
    auto grown = std::make_shared<juce::AudioBuffer<float>> (numChannels, (int) capacity);
    for (int c = 0; c < numChannels; ++c)
        if (length > 0)
            grown->copyFrom (c, 0, *store, c, 0, (int) length);
    store = std::move (grown);
}

void GrowingAudio::append (const juce::AudioBuffer<float>& block)
{
    const int frames = block.getNumSamples();
    if (frames <= 0 || block.getNumChannels() == 0)
        return;
    if (store == nullptr)
        reset (block.getNumChannels());
    reserve (length + frames);
    for (int c = 0; c < numChannels; ++c)
        store->copyFrom (c, (int) length, block, std::min (c, block.getNumChannels() - 1), 0, frames);
    length += frames;
}

std::shared_ptr<juce::AudioBuffer<float>> GrowingAudio::view() const
{
    if (store == nullptr)
        return std::make_shared<juce::AudioBuffer<float>> (numChannels, 0);
    auto storage = store;
    return std::shared_ptr<juce::AudioBuffer<float>> (
        new juce::AudioBuffer<float> (storage->getArrayOfWritePointers(), numChannels, (int) length),
        [storage] (juce::AudioBuffer<float>* buffer)
        { delete buffer; });
}
