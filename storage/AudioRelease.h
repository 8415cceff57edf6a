#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <vector>

// Lets go of audio where freeing it cannot hold the window: the pages of an hour of audio take
// long enough to give back that the message thread must not be the one to drop the last share.
namespace AudioRelease
{
// Below this, freeing costs less than starting a thread.
constexpr size_t smallestReleasedAwayBytes = 64u << 20;

// Drops this share; when it is the last one of a long version, the buffers go on a short-lived
// thread of their own.
void releaseAway (SourceAudio::SharedVersion version);

// Audio on its way out. A replaced render whose buffers nothing else holds gives its room back
// once its last readers (the views drawing it until their new pictures are made, the playback
// blocks under way) let go of it, and a thread here freeing audio gives it back as it ends. A
// worker that finds no room for new audio waits for that room rather than spill to the disk
// cache: a render that replaces the last one asks for its room a moment before the last one
// has gone.
void noteLeaving (const SourceAudio::SharedVersion& version);
// The bytes of the audio's budget on their way back: versions noted within the last few seconds
// that some reader still holds or whose pages are still being freed, and what the threads here
// are freeing.
size_t bytesOnTheirWay();

// Audio let go of together, when it goes out of scope: on one thread of its own once it holds
// enough between its parts (a closing document's source, render and history), else here.
class Batch
{
public:
    Batch() = default;
    ~Batch();

    void add (SourceAudio::SharedVersion version);
    void add (juce::AudioBuffer<float>&& buffer);

private:
    std::vector<SourceAudio::SharedVersion> versions;

    JUCE_DECLARE_NON_COPYABLE (Batch)
};
}
