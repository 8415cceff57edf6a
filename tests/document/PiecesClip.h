#pragma once

#include "effects/ClipAudio.h"
#include "storage/SourceAudio.h"

namespace documenttest
{
// A clip of its own kind over audio in pieces, as another layer than the document's might bring
// one: what reads it must not count on the document's kind of clip.
struct PiecesClip : ClipAudio
{
    explicit PiecesClip (SourceAudio::SharedVersion held) : audio (std::move (held)) {}
    int getNumChannels() const override { return audio->getNumChannels(); }
    int getNumSamples() const override { return audio->getNumSamples(); }
    void read (juce::AudioBuffer<float>& target, int targetStart, int start, int count) const override
    {
        audio->read (target, targetStart, start, count);
    }
    SourceAudio::SharedVersion storedAudio() const override { return audio; }
    SourceAudio::SharedVersion audio;
};
}
