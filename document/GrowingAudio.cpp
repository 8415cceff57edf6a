#include "document/GrowingAudio.h"

void GrowingAudio::reset (int channels)
{
    numChannels = std::max (1, channels);
    last = {};
    usedInLast = framesPerChunk;
    recorded = std::make_shared<const SourceAudio::Version> (std::make_shared<juce::AudioBuffer<float>> (numChannels, 0));
}

void GrowingAudio::addChunk()
{
    // Unset samples: only the frames appended are ever read.
    auto storage = std::make_shared<juce::AudioBuffer<float>> (numChannels, framesPerChunk);
    SourceAudio::SharedBuffer view (new juce::AudioBuffer<float> (storage->getArrayOfWritePointers(), numChannels, framesPerChunk),
                                    [storage] (const juce::AudioBuffer<float>* buffer)
                                    { delete buffer; });
    last = { std::move (storage), std::move (view) };
    usedInLast = 0;
}

void GrowingAudio::append (const juce::AudioBuffer<float>& block)
{
    const int frames = block.getNumSamples();
    if (frames <= 0 || block.getNumChannels() == 0)
        return;
    jassert (getLength() + frames <= std::numeric_limits<int>::max());
    for (int done = 0; done < frames;)
    {
        if (usedInLast == framesPerChunk)
            addChunk();
        const auto count = std::min (frames - done, framesPerChunk - usedInLast);
        for (int c = 0; c < numChannels; ++c)
            last.storage->copyFrom (c, usedInLast, block, std::min (c, block.getNumChannels() - 1), done, count);
        recorded = recorded->followedBy (last.view, usedInLast, count);
        usedInLast += count;
        done += count;
    }
}
