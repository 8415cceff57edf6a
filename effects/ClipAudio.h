#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** Audio an effect reads from where it already lies, never copying it whole: the pieces of
    another open file's audio, which the document layer brings. It never changes once made, so
    any thread that holds it may read it.
*/
class ClipAudio
{
public:
    virtual ~ClipAudio() = default;

    virtual int getNumChannels() const = 0;
    virtual int getNumSamples() const = 0;
    /** Copies count samples of every channel from start into target at targetStart; target has
        this clip's channels.
    */
    virtual void read (juce::AudioBuffer<float>& target, int targetStart, int start, int count) const = 0;
    /** The store's audio the clip reads, shared: what takes the clip whole (a preview, a
        project's asset) reads it from there a block at a time.
    */
    virtual SourceAudio::SharedVersion storedAudio() const = 0;
};
