/*
 * Appends blocks to the last chunk and publishes each addition as a new version that extends the
 * previous one by a piece. Readers hold versions while the writer moves on through usedInLast, the
 * boundary between published frames and free space. reset() sets the channel count and must
 * precede appends that need more than one channel.
 */
#include "document/GrowingAudio.h"

#include "document/AudioFileReading.h"

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<int> standInLimit { 0 };
}

juce::int64 GrowingAudio::lengthLimit() noexcept
{
    const auto standIn = standInLimit.load();
    return standIn > 0 ? standIn : AudioFileReading::maxFrames;
}

void GrowingAudio::reset (int channels)
{
    numChannels = std::max (1, channels);
    last = {};
    // Counting the absent chunk as full makes the first append allocate one.
    usedInLast = framesPerChunk;
    recorded = std::make_shared<const SourceAudio::Version> (std::make_shared<juce::AudioBuffer<float>> (numChannels, 0));
}

void GrowingAudio::addChunk()
{
    // Unset samples whose pages are taken as they are written: only the frames appended are
    // ever read.
    auto storage = AudioStorage::allocateUnmapped (numChannels, framesPerChunk);
    auto view = AudioStorage::shareForReading (storage);
    // Reached only once allocation has succeeded, so after a throw the old chunk still counts as
    // full and the next append tries again.
    last = { std::move (storage), std::move (view) };
    usedInLast = 0;
}

int GrowingAudio::append (const juce::AudioBuffer<float>& block)
{
    if (block.getNumChannels() == 0)
        return 0;
    // A stand-in limit may lie below what the take holds already: then nothing fits.
    const auto frames = (int) std::min<juce::int64> (block.getNumSamples(), std::max<juce::int64> (0, lengthLimit() - getLength()));
    int done = 0;
    while (done < frames)
    {
        if (usedInLast == framesPerChunk)
            addChunk();
        // With 576 frames left in the chunk, a block of 1000 is split into 576 and 424.
        const auto count = std::min (frames - done, framesPerChunk - usedInLast);
        for (int c = 0; c < numChannels; ++c)
            last.storage->copyFrom (c, usedInLast, block, std::min (c, block.getNumChannels() - 1), done, count);
        recorded = recorded->followedBy (last.view, usedInLast, count);
        usedInLast += count;
        done += count;
    }
    return done;
}

GrowingAudio::ScopedLengthLimit::ScopedLengthLimit (int frames)
{
    standInLimit = frames;
}

GrowingAudio::ScopedLengthLimit::~ScopedLengthLimit()
{
    standInLimit = 0;
}
