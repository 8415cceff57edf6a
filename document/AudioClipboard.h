#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The one audio clipboard of the process, shared by every open document and separate from
// the system clipboard. It carries samples and their rate only; once it holds audio it is
// never emptied again. Message thread only.
class AudioClipboard
{
public:
    static AudioClipboard& instance();

    void set (juce::AudioBuffer<float> audio, double rate);
    bool holdsAudio() const { return buffer.getNumSamples() > 0; }

    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;

private:
    AudioClipboard() = default;
    JUCE_DECLARE_NON_COPYABLE (AudioClipboard)
};
