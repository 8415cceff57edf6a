#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

// A document's untouched source audio, held as an immutable shared buffer so that a
// background render can share it instead of copying it: every change either replaces the
// whole buffer or, when someone else still shares it, edits a private copy first.
// Reads look like those of a plain juce::AudioBuffer. The two sizes are also kept as plain
// atomics, so the audio thread can read them while the message thread swaps the buffer.
class SourceAudio
{
public:
    SourceAudio();

    int getNumChannels() const noexcept { return numChannels.load (std::memory_order_relaxed); }
    int getNumSamples() const noexcept { return numSamples.load (std::memory_order_relaxed); }
    const float* getReadPointer (int channel) const noexcept { return audio->getReadPointer (channel); }
    const float* getReadPointer (int channel, int sample) const noexcept { return audio->getReadPointer (channel, sample); }
    float getSample (int channel, int sample) const noexcept { return audio->getSample (channel, sample); }
    const float* const* getArrayOfReadPointers() const noexcept { return audio->getArrayOfReadPointers(); }
    float getMagnitude (int channel, int start, int num) const noexcept { return audio->getMagnitude (channel, start, num); }
    float getRMSLevel (int channel, int start, int num) const noexcept { return audio->getRMSLevel (channel, start, num); }

    const juce::AudioBuffer<float>& buffer() const noexcept { return *audio; }
    operator const juce::AudioBuffer<float>&() const noexcept { return *audio; }

    // A share that stays valid and unchanged whatever happens to the document later.
    std::shared_ptr<const juce::AudioBuffer<float>> share() const { return audio; }

    // Takes over the storage of newAudio; returns the previous buffer so the caller can
    // release it outside any lock it holds.
    std::shared_ptr<const juce::AudioBuffer<float>> replace (juce::AudioBuffer<float>&& newAudio);

    // Shares a buffer that nobody writes any more (an undo step's audio): edits copy it first
    // for as long as anyone else holds it. Returns the previous buffer like replace.
    std::shared_ptr<const juce::AudioBuffer<float>> replace (std::shared_ptr<const juce::AudioBuffer<float>> shared);

    // Shares an existing buffer as the source (a recording's growing audio); returns the
    // previous buffer like replace.
    std::shared_ptr<const juce::AudioBuffer<float>> adopt (std::shared_ptr<juce::AudioBuffer<float>> shared);

    // Writable samples for in-place edits; copies first while the buffer is shared.
    // The size changes only through resize.
    juce::AudioBuffer<float>& edit();

    // Keeps the content and clears what is added; reuses the allocation where it can.
    void resize (int newNumChannels, int newNumSamples);

    // Replaces count samples from start with insertion, whose length may differ; channels the
    // insertion lacks are silent over it, and channels only the insertion has are silent
    // elsewhere. Works in place when nobody shares the buffer and it does not grow; otherwise
    // makes one copy, into storage when given (overwritten whole) or new storage, leaving the
    // shared buffer to its other holders. Returns the replaced buffer when nobody else holds it.
    std::shared_ptr<juce::AudioBuffer<float>> splice (int start, int count, const juce::AudioBuffer<float>& insertion,
                                                      std::shared_ptr<juce::AudioBuffer<float>> storage = {});
    // Whether splice would work in place.
    bool canSpliceInPlace (int count, int inserted, int insertionChannels) const noexcept;

private:
    void storeSizes() noexcept;

    std::shared_ptr<juce::AudioBuffer<float>> audio;
    std::atomic<int> numChannels { 0 };
    std::atomic<int> numSamples { 0 };
};
