#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Audio that grows at its end, as a recording does, in chunks of a fixed size: an append copies
// only the block it adds, never what was recorded before, so it costs the same three hours into
// a take as at its start. Every version handed out is the chunks' samples so far as pieces; it
// never changes, because appends only write past the end of every earlier version.
class GrowingAudio
{
public:
    // About 22 s at 48 kHz: a new chunk is one allocation of a few megabytes, whose pages are
    // taken as they are written, and three hours are a few hundred pieces.
    static constexpr int framesPerChunk = 1 << 20;

    void reset (int numChannels);

    // A mono block fills every channel; channels beyond ours are ignored.
    void append (const juce::AudioBuffer<float>& block);

    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLength() const noexcept { return recorded->getNumSamples(); }

    // The frames appended so far, sharing the chunks: valid and unchanged whatever is appended later.
    SourceAudio::SharedVersion view() const { return recorded; }

private:
    // A chunk is written through storage and read through view, a buffer object of its own over
    // the same samples (which keeps storage alive): the writer and readers share no member.
    struct Chunk
    {
        std::shared_ptr<juce::AudioBuffer<float>> storage;
        SourceAudio::SharedBuffer view;
    };

    void addChunk();

    int numChannels = 1;
    Chunk last;
    int usedInLast = framesPerChunk;
    SourceAudio::SharedVersion recorded = std::make_shared<const SourceAudio::Version> (std::make_shared<juce::AudioBuffer<float>> (1, 0));
};
