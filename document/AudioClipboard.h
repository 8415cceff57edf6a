#pragma once

#include "document/SourceAudio.h"

// The one audio clipboard of the process, shared by every open document and separate from
// the system clipboard. It carries a share of the samples copied (the pieces of the source
// they were copied from, see SourceAudio) and their rate; once it holds audio it is never
// emptied again. Message thread only.
class AudioClipboard
{
public:
    static AudioClipboard& instance();

    // What it held before goes away from the window when this was its last share.
    void set (SourceAudio::SharedVersion audio, double rate);
    bool holdsAudio() const { return audio != nullptr && audio->getNumSamples() > 0; }

    SourceAudio::SharedVersion audio;
    double sampleRate = 44100.0;

private:
    AudioClipboard() = default;
    JUCE_DECLARE_NON_COPYABLE (AudioClipboard)
};
