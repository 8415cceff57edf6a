#pragma once

#include "storage/AudioStorage.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Audio that grows at its end, as a recording does, in chunks of a fixed size: an append copies
// only the block it adds, never what was recorded before, so it costs the same three hours into
// a take as at its start. Every version handed out is the chunks' samples so far as pieces; it
// never changes, because appends only write past the end of every earlier version. The chunks
// are the store's like any other audio (AudioStorage: in memory within the budget, then in the
// disk cache), so a night's take holds no more memory than the budget allows, and a take never
// grows past what a document holds.
class GrowingAudio
{
public:
    // About 22 s at 48 kHz: a new chunk is one allocation of a few megabytes, whose pages are
    // taken as they are written, and three hours are a few hundred pieces.
    static constexpr int framesPerChunk = 1 << 20;

    // The longest a take grows: what a document holds (AudioFileReading::maxFrames), unless a
    // ScopedLengthLimit stands in for it.
    static juce::int64 lengthLimit() noexcept;

    void reset (int numChannels);

    // Appends what of block fits within lengthLimit() and returns how many frames that was. A
    // mono block fills every channel; channels beyond ours are ignored. Throws
    // AudioStorage::NoRoom when neither memory nor disk has room for the next chunk; what was
    // appended before stays.
    int append (const juce::AudioBuffer<float>& block);

    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLength() const noexcept { return recorded->getNumSamples(); }
    // Whether the take has reached lengthLimit(): nothing more will be appended.
    bool isFull() const noexcept { return getLength() >= lengthLimit(); }

    // The frames appended so far, sharing the chunks: valid and unchanged whatever is appended later.
    SourceAudio::SharedVersion view() const { return recorded; }

    // Stands in for the length limit while it lives (a take that reaches it in seconds).
    class ScopedLengthLimit
    {
    public:
        explicit ScopedLengthLimit (int frames);
        ~ScopedLengthLimit();

        JUCE_DECLARE_NON_COPYABLE (ScopedLengthLimit)
    };

private:
    // A chunk is written through storage and read through view, a buffer object of its own over
    // the same samples (which keeps storage alive): the writer and readers share no member.
    struct Chunk
    {
        AudioStorage::Buffer storage;
        SourceAudio::SharedBuffer view;
    };

    void addChunk();

    int numChannels = 1;
    Chunk last;
    int usedInLast = framesPerChunk;
    SourceAudio::SharedVersion recorded = std::make_shared<const SourceAudio::Version> (std::make_shared<juce::AudioBuffer<float>> (1, 0));
};
