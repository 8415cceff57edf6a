#include "document/AudioClipboard.h"

#include "document/AudioRelease.h"

#include <utility>

AudioClipboard& AudioClipboard::instance()
{
    static AudioClipboard clipboard;
    return clipboard;
}

void AudioClipboard::set (SourceAudio::SharedVersion newAudio, double rate)
{
    auto previous = std::exchange (audio, std::move (newAudio));
    sampleRate = rate;
    AudioRelease::releaseAway (std::move (previous));
}
