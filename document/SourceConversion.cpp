#include "document/SourceConversion.h"
#include "analysis/Resampling.h"
#include "document/AudioConvert.h"
#include "storage/BlockwiseStorage.h"

#include <algorithm>
#include <utility>

namespace
{
// Samples of every channel between two stop checks: well under a millisecond of work, and a
// block that stays in the cache.
constexpr int samplesPerBlock = 1 << 16;

bool stopped (const SourceConversion::StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// No room to grow: the result stays the source until a later edit, which never writes into it.
// Null once shouldStop says true while its pages are mapped, which takes seconds for an hour.
SourceConversion::Storage exactStorage (int numChannels, int numSamples, const SourceConversion::StopCheck& shouldStop)
{
    return BlockwiseStorage::allocate (numChannels, numSamples, shouldStop);
}

// count samples of buffer from start, written in place. Taking the write pointers also tells
// buffer that it is no longer clear.
SourceAudio::SharedVersion asVersion (SourceConversion::Storage storage)
{
    return storage != nullptr ? std::make_shared<const SourceAudio::Version> (std::move (storage)) : nullptr;
}

juce::AudioBuffer<float> stretchOf (juce::AudioBuffer<float>& buffer, int start, int count)
{
    return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, count);
}
}

namespace SourceConversion
{
Storage convertChannels (const SourceAudio::Version& from, const juce::AudioChannelSet& layout, int numChannels,
                         const StopCheck& shouldStop)
{
    const auto length = from.getNumSamples();
    auto storage = exactStorage (std::max (numChannels, 1), length, shouldStop);
    if (storage == nullptr)
        return nullptr;
    if (from.getNumChannels() == 0)
    {
        storage->clear();
        return storage;
    }

    // Block by block through a small buffer: the conversion reads each sample once and mixes
    // only within one instant, so no contiguous copy of a long source is needed.
    juce::AudioBuffer<float> block (from.getNumChannels(), std::min (samplesPerBlock, std::max (length, 1)));
    for (int start = 0; start < length; start += samplesPerBlock)
    {
        if (stopped (shouldStop))
            return nullptr;
        const auto count = std::min (samplesPerBlock, length - start);
        auto input = stretchOf (block, 0, count);
        from.read (input, 0, start, count);
        auto output = stretchOf (*storage, start, count);
        AudioConvert::convertChannelsInto (input, layout, output);
    }
    return storage;
}

Storage resample (const SourceAudio::Version& from, double fromRate, double toRate, const StopCheck& shouldStop)
{
    const auto length = (int) AudioConvert::resampledLength (from.getNumSamples(), fromRate, toRate);
    auto storage = exactStorage (from.getNumChannels(), length, shouldStop);
    if (storage == nullptr)
        return nullptr;
    // Straight from the pieces, a block at a time: a block that lies in one piece is read where
    // it lies, one across a cut is copied into the converter's own block.
    const auto readChannel = [&from] (int channel, juce::int64 start, int count, float* scratch)
    {
        return from.channelSamples (channel, (int) start, count, scratch);
    };
    if (! AudioConvert::resampleInto (readChannel, from.getNumChannels(), from.getNumSamples(), fromRate, toRate, *storage, shouldStop))
        return nullptr;
    return storage;
}

SourceAudio::SharedVersion adapt (const SourceAudio::SharedVersion& clip, double clipRate, int numChannels, double rate,
                                  const StopCheck& shouldStop)
{
    const auto resampled = [&] (SourceAudio::SharedVersion audio) -> SourceAudio::SharedVersion
    {
        if (audio == nullptr || clipRate <= 0.0 || rate <= 0.0 || Resampling::ratesAreEffectivelyEqual (clipRate, rate))
            return audio;
        return asVersion (resample (*audio, clipRate, rate, shouldStop));
    };
    const auto converted = [&] (SourceAudio::SharedVersion audio) -> SourceAudio::SharedVersion
    {
        if (audio == nullptr || audio->getNumChannels() == numChannels)
            return audio;
        return asVersion (convertChannels (*audio, {}, numChannels, shouldStop));
    };
    if (numChannels > clip->getNumChannels())
        return converted (resampled (clip));
    return resampled (converted (clip));
}
}
