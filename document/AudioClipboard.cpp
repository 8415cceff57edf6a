#include "document/AudioClipboard.h"

#include "storage/AudioRelease.h"
#include "storage/AudioStorage.h"

#include <juce_events/juce_events.h>

#include <utility>

AudioClipboard& AudioClipboard::instance()
{
    static AudioClipboard clipboard;
    return clipboard;
}

AudioClipboard::~AudioClipboard()
{
    stopCompacting();
}

void AudioClipboard::set (SourceAudio::SharedVersion newAudio, double rate)
{
    auto previous = std::exchange (audio, std::move (newAudio));
    sampleRate = rate;
    ++sets;
    AudioRelease::releaseAway (std::move (previous));
    keepOnlyWhatIsCovered();
}

void AudioClipboard::stopCompacting()
{
    // The copy asks its stop check between stretches of a few milliseconds.
    if (compactorStop != nullptr)
        *compactorStop = true;
    if (compactor.joinable())
        compactor.join();
}

void AudioClipboard::keepOnlyWhatIsCovered()
{
    stopCompacting();
    if (audio == nullptr || ! audio->coversLittleOfItsBuffers())
        return;
    compactorStop = std::make_shared<std::atomic<bool>> (false);
    compactor = std::thread ([from = audio, stop = compactorStop, forSet = sets]() mutable
                             {
        SourceAudio::SharedVersion compacted;
        try
        {
            compacted = from->compacted ([&stop]
                                         { return stop->load(); });
        }
        catch (const AudioStorage::NoRoom&)
        {
            // No room for the copy: the clipboard keeps sharing what it was cut from.
        }
        from.reset();
        if (compacted == nullptr)
            return;
        juce::MessageManager::callAsync ([forSet, compacted = std::move (compacted)]() mutable
                                         { AudioClipboard::instance().adoptCompacted (forSet, std::move (compacted)); }); });
}

void AudioClipboard::adoptCompacted (juce::uint64 forSet, SourceAudio::SharedVersion compacted)
{
    if (forSet != sets)
    {
        AudioRelease::releaseAway (std::move (compacted));
        return;
    }
    // The pieces it read go with their document; the copy is now the clipboard's own.
    AudioRelease::releaseAway (std::exchange (audio, std::move (compacted)));
}
