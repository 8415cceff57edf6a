#include "storage/AudioStorage.h"

#include "storage/AudioBudget.h"
#include "storage/AudioDiskCache.h"
#include "storage/HugePages.h"
#include "storage/AudioRelease.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace
{
constexpr int growthRoomDivisor = 16;

// A length with that room added (and a little more, for the allocation's rounding).
int withRoomToGrow (int numSamples) noexcept
{
    const auto room = (juce::int64) numSamples / growthRoomDivisor + 16;
    return (int) std::min<juce::int64> (std::numeric_limits<int>::max(), numSamples + room);
}

// The buffers whose samples lie in the disk cache.
std::mutex onDiskMutex;
std::unordered_set<const juce::AudioBuffer<float>*> onDisk; // guarded by onDiskMutex

void noteOnDisk (const juce::AudioBuffer<float>* buffer, bool isThere)
{
    const std::lock_guard<std::mutex> lock (onDiskMutex);
    if (isThere)
        onDisk.insert (buffer);
    else
        onDisk.erase (buffer);
}

// Samples per channel as laid out in a mapping: each channel starts on a 16-byte boundary.
size_t channelStride (int numSamples)
{
    return ((size_t) numSamples + 3) & ~(size_t) 3;
}

AudioStorage::Buffer inMemory (int numChannels, int numSamples, size_t bytes, bool mapPages)
{
    auto* buffer = mapPages ? new juce::AudioBuffer<float> (AudioStorage::makeUninitialised (numChannels, numSamples, AudioStorage::Pages::huge))
                            : new juce::AudioBuffer<float> (numChannels, numSamples);
    if (! mapPages)
        hugepages::adviseFor (*buffer);
    return AudioStorage::Buffer (buffer, [bytes] (juce::AudioBuffer<float>* owned)
                                 {
                                     delete owned;
                                     AudioBudget::giveBack (bytes); });
}

AudioStorage::Buffer onDiskCache (int numChannels, int numSamples)
{
    const auto stride = channelStride (numSamples);
    juce::String error;
    const auto mapping = AudioDiskCache::map ((size_t) numChannels * stride * sizeof (float), error);
    if (mapping.address == nullptr)
        throw AudioStorage::NoRoom (error.toStdString());
    std::vector<float*> channels;
    for (int c = 0; c < numChannels; ++c)
        channels.push_back (static_cast<float*> (mapping.address) + (size_t) c * stride);
    // The buffer copies the channel list; the samples stay in the mapping.
    auto* buffer = new juce::AudioBuffer<float> (channels.data(), numChannels, numSamples);
    noteOnDisk (buffer, true);
    return AudioStorage::Buffer (buffer, [mapping] (juce::AudioBuffer<float>* owned)
                                 {
                                     noteOnDisk (owned, false);
                                     delete owned;
                                     AudioDiskCache::unmap (mapping); });
}

// Takes bytes from the budget where they fit, or would fit once replacedBytes in memory have
// gone (taken at once then: they count twice only while the replaced buffers go).
bool takeRoom (size_t bytes, size_t replacedBytes)
{
    if (AudioBudget::tryTake (bytes))
        return true;
    if (replacedBytes == 0 || ! AudioBudget::fits (bytes - std::min (bytes, replacedBytes)))
        return false;
    AudioBudget::take (bytes);
    return true;
}

AudioStorage::Buffer allocateWithin (int numChannels, int numSamples, bool mapPages, size_t replacedBytes = 0)
{
    numChannels = std::max (0, numChannels);
    numSamples = std::max (0, numSamples);
    const auto bytes = (size_t) numChannels * (size_t) numSamples * sizeof (float);
    if (bytes == 0)
        return std::make_shared<juce::AudioBuffer<float>> (numChannels, numSamples);
    if (takeRoom (bytes, replacedBytes))
    {
        try
        {
            return inMemory (numChannels, numSamples, bytes, mapPages);
        }
        catch (...)
        {
            AudioBudget::giveBack (bytes);
            throw;
        }
    }
    return onDiskCache (numChannels, numSamples);
}
}

namespace AudioStorage
{
Buffer allocate (int numChannels, int numSamples)
{
    return allocateWithin (numChannels, numSamples, true);
}

Buffer allocateUnmapped (int numChannels, int numSamples)
{
    return allocateWithin (numChannels, numSamples, false);
}

Buffer allocateReplacing (int numChannels, int numSamples, std::size_t replacedBytes)
{
    return allocateWithin (numChannels, numSamples, false, replacedBytes);
}

Buffer adopt (juce::AudioBuffer<float>&& buffer)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    const auto bytes = (size_t) numChannels * (size_t) numSamples * sizeof (float);
    if (bytes == 0)
        return std::make_shared<juce::AudioBuffer<float>> (std::move (buffer));
    if (AudioBudget::tryTake (bytes))
        return Buffer (new juce::AudioBuffer<float> (std::move (buffer)), [bytes] (juce::AudioBuffer<float>* owned)
                       {
                           delete owned;
                           AudioBudget::giveBack (bytes); });
    auto stored = onDiskCache (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        stored->copyFrom (c, 0, buffer, c, 0, numSamples);
    buffer = {};
    return stored;
}

Buffer keep (juce::AudioBuffer<float>&& buffer)
{
    const auto bytes = (size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples() * sizeof (float);
    AudioBudget::take (bytes);
    return Buffer (new juce::AudioBuffer<float> (std::move (buffer)), [bytes] (juce::AudioBuffer<float>* owned)
                   {
                       delete owned;
                       AudioBudget::giveBack (bytes); });
}

void shorten (juce::AudioBuffer<float>& buffer, int numSamples)
{
    numSamples = std::clamp (numSamples, 0, buffer.getNumSamples());
    if (isOnDisk (buffer))
        // Refers to fewer samples of the same mapping: setSize would move it to the heap.
        buffer = juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
    else
        buffer.setSize (buffer.getNumChannels(), numSamples, true, false, true);
}

void requireRoomFor (const std::vector<std::size_t>& bufferBytes)
{
    // Room on its way back (a render being replaced) is memory the workers wait for.
    auto memory = AudioBudget::roomBytes ((std::int64_t) AudioRelease::bytesOnTheirWay());
    std::int64_t disk = 0;
    for (const auto bytes : bufferBytes)
    {
        if ((std::int64_t) bytes <= memory)
            memory -= (std::int64_t) bytes;
        else
            disk += (std::int64_t) bytes;
    }
    if (const auto why = AudioDiskCache::roomFor (disk); why.isNotEmpty())
        throw NoRoom (why.toStdString());
}

bool isOnDisk (const juce::AudioBuffer<float>& buffer)
{
    const std::lock_guard<std::mutex> lock (onDiskMutex);
    return onDisk.count (&buffer) > 0;
}

std::shared_ptr<const juce::AudioBuffer<float>> shareForReading (const Buffer& buffer)
{
    const auto onDiskToo = isOnDisk (*buffer);
    auto* reader = new juce::AudioBuffer<float> (buffer->getArrayOfWritePointers(), buffer->getNumChannels(), buffer->getNumSamples());
    if (onDiskToo)
        noteOnDisk (reader, true);
    return std::shared_ptr<const juce::AudioBuffer<float>> (reader, [buffer, onDiskToo] (const juce::AudioBuffer<float>* owned)
                                                            {
                                                                if (onDiskToo)
                                                                    noteOnDisk (owned, false);
                                                                delete owned; });
}

juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples, Pages pages)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    if (pages == Pages::huge)
        hugepages::adviseFor (buffer);
    if (numChannels > 0)
        hugepages::populate (buffer.getWritePointer (0), (size_t) numChannels * (size_t) numSamples);
    return buffer;
}

void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Pages pages)
{
    // Emptied first: a buffer that refers to memory it does not own then gets storage of its
    // own instead of writing through to that memory, while an allocation of its own is kept.
    buffer.setSize (0, 0, false, false, true);
    const auto* const* allocation = buffer.getArrayOfReadPointers();
    buffer.setSize (numChannels, numSamples, false, false, true);
    if (numChannels == 0 || buffer.getArrayOfReadPointers() == allocation)
        return;

    // Too small, so it had to be replaced: replaced once more by one with room to grow, which
    // costs nothing while the new pages are untouched. The room is only reserved address
    // space until an edit lengthens the audio into it.
    buffer.setSize (numChannels, withRoomToGrow (numSamples), false, false, false);
    if (pages == Pages::huge)
        hugepages::adviseFor (buffer);
    buffer.setSize (numChannels, numSamples, false, false, true);
    // The new pages are untouched: map the part about to be written in one call, not the room.
    hugepages::populate (buffer.getWritePointer (0), (size_t) numChannels * (size_t) numSamples);
}

void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, Pages pages)
{
    prepareForOverwrite (target, source.getNumChannels(), source.getNumSamples(), pages);
    for (int c = 0; c < source.getNumChannels(); ++c)
        target.copyFrom (c, 0, source, c, 0, source.getNumSamples());
}
}
