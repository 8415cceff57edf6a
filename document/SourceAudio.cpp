/*
 * Keeps the current samples behind a shared pointer and changes them copy-on-write: edit and
 * splice write into the buffer only while this object is its one holder, so an earlier share keeps
 * the samples it was given. replace and adopt swap the pointer and hand the old buffer back. Each
 * change of size ends in storeSizes, which publishes the two atomics that the size getters read.
 */
#include "document/SourceAudio.h"

#include "document/AudioStorage.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Starts with an empty buffer, not a null pointer, because the accessors dereference audio
// unchecked.
SourceAudio::SourceAudio() : audio (std::make_shared<juce::AudioBuffer<float>>()) {}

std::shared_ptr<const juce::AudioBuffer<float>> SourceAudio::replace (juce::AudioBuffer<float>&& newAudio)
{
    auto previous = std::move (audio);
    audio = std::make_shared<juce::AudioBuffer<float>> (std::move (newAudio));
    storeSizes();
    return previous;
}

std::shared_ptr<const juce::AudioBuffer<float>> SourceAudio::replace (std::shared_ptr<const juce::AudioBuffer<float>> shared)
{
    // Writable only through edit and splice, which copy while another holder remains.
    return adopt (std::const_pointer_cast<juce::AudioBuffer<float>> (std::move (shared)));
}

// shared must not be null, since storeSizes reads it at once. While the caller keeps its own
// pointer, edit and splice copy; a size changed through that pointer reaches the atomics only at
// the next storeSizes.
std::shared_ptr<const juce::AudioBuffer<float>> SourceAudio::adopt (std::shared_ptr<juce::AudioBuffer<float>> shared)
{
    auto previous = std::move (audio);
    audio = std::move (shared);
    storeSizes();
    return previous;
}

// The copy has the same size, so the atomics stay right without storeSizes. A reference from an
// earlier call may point to the old buffer once a share has been taken and edit has run again.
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

namespace
{
// Writes channel c of insertion at position, or silence where it has no such channel.
void writeInsertion (juce::AudioBuffer<float>& target, int channel, int position, const juce::AudioBuffer<float>& insertion)
{
    const auto inserted = insertion.getNumSamples();
    if (inserted == 0)
        return;
    if (channel < insertion.getNumChannels())
        target.copyFrom (channel, position, insertion, channel, 0, inserted);
    else
        target.clear (channel, position, inserted);
}
}

// An empty insertion never widens, whatever its channel count, so a plain deletion can stay in
// place.
bool SourceAudio::canSpliceInPlace (int count, int inserted, int insertionChannels) const noexcept
{
    const auto widens = inserted > 0 && insertionChannels > getNumChannels();
    return audio.use_count() == 1 && inserted <= count && ! widens;
}

std::shared_ptr<juce::AudioBuffer<float>> SourceAudio::splice (int start, int count, const juce::AudioBuffer<float>& insertion,
                                                               std::shared_ptr<juce::AudioBuffer<float>> storage)
{
    const auto length = getNumSamples();
    const auto oldChannels = getNumChannels();
    // start is clamped first so that length - start cannot be negative. With length 100, start 90
    // and count 30, count becomes 10 and tail 0; inserting 4 samples then gives a length of 94.
    start = std::clamp (start, 0, length);
    count = std::clamp (count, 0, length - start);
    const auto inserted = insertion.getNumSamples();
    const auto tail = length - start - count;
    const auto newLength = length - count + inserted;
    const auto newChannels = inserted > 0 ? std::max (oldChannels, insertion.getNumChannels()) : oldChannels;

    if (canSpliceInPlace (count, inserted, insertion.getNumChannels()))
    {
        auto& target = *audio;
        for (int c = 0; c < oldChannels; ++c)
        {
            // The tail's old and new places can overlap, hence memmove. With start 10, count 5 and
            // 2 inserted, it moves from 15 to 12.
            auto* samples = target.getWritePointer (c);
            if (tail > 0 && inserted != count)
                std::memmove (samples + start + inserted, samples + start + count, (size_t) tail * sizeof (float));
            writeInsertion (target, c, start, insertion);
        }
        // Shrinking keeps the allocation and the channel pointers.
        target.setSize (newChannels, newLength, true, false, true);
        storeSizes();
        return {};
    }

    if (storage == nullptr)
        storage = std::make_shared<juce::AudioBuffer<float>>();
    // Old content of storage does not matter: head, insertion and tail below cover the whole new
    // length. storage must not be the current buffer, which is still read while the result is
    // written.
    AudioStorage::prepareForOverwrite (*storage, newChannels, newLength, AudioStorage::Pages::huge);
    auto& result = *storage;
    for (int c = 0; c < newChannels; ++c)
    {
        if (c < oldChannels)
        {
            result.copyFrom (c, 0, *audio, c, 0, start);
            result.copyFrom (c, start + inserted, *audio, c, start + count, tail);
        }
        else
        {
            result.clear (c, 0, start);
            result.clear (c, start + inserted, tail);
        }
        writeInsertion (result, c, start, insertion);
    }
    auto previous = std::exchange (audio, std::move (storage));
    storeSizes();
    // A buffer that others still hold is let go and null returned, so the caller only gets one it
    // may overwrite, for example as storage for a later splice.
    if (previous.use_count() != 1)
        previous.reset();
    return previous;
}

// Relaxed stores give no order between the two values: another thread may briefly see the new
// channel count with the old length.
void SourceAudio::storeSizes() noexcept
{
    numChannels.store (audio->getNumChannels(), std::memory_order_relaxed);
    numSamples.store (audio->getNumSamples(), std::memory_order_relaxed);
}
