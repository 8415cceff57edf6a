#include "document/AudioClipboard.h"

AudioClipboard& AudioClipboard::instance()
{
    static AudioClipboard clipboard;
    return clipboard;
}

void AudioClipboard::set (juce::AudioBuffer<float> audio, double rate)
{
    buffer = std::move (audio);
    sampleRate = rate;
}
