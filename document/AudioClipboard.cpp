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
    // The copy asks its stop between stretches of a few milliseconds; the wait wakes at once.
    if (compaction != nullptr)
    {
        compaction->stop = true;
        compaction->wake.signal();
    }
    if (compactor.joinable())
        compactor.join();
}

namespace
{
// How often the worker looks whether the clipboard has become the one holder of the buffers it
// covers little of: a share count, which costs nothing, while the copy is at most this late.
constexpr int holderCheckMs = 250;
}

void AudioClipboard::keepOnlyWhatIsCovered()
{
    stopCompacting();
    if (audio == nullptr || ! audio->coversLittleOfItsBuffers())
        return;
    compaction = std::make_shared<Compaction>();
    compactor = std::thread ([from = audio, job = compaction, forSet = sets]() mutable
                             {
        while (! job->shouldStop() && ! from->coversLittleOfBuffersOnlyItHolds())
            job->wake.wait (holderCheckMs);
        SourceAudio::SharedVersion compacted;
        try
        {
            if (! job->shouldStop())
                compacted = from->compacted ([&job]
                                             { return job->shouldStop(); });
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
    // The pieces it read go with their document; the copy is now the clipboard's own. Pieces
    // still shared with another holder wait for it in turn.
    AudioRelease::releaseAway (std::exchange (audio, std::move (compacted)));
    keepOnlyWhatIsCovered();
}
