#include "document/PlaybackFeed.h"

std::atomic<AudioBlockClock::Stamp>& AudioBlockClock::started() noexcept
{
    static std::atomic<Stamp> count { 0 };
    return count;
}

std::atomic<AudioBlockClock::Stamp>& AudioBlockClock::finished() noexcept
{
    static std::atomic<Stamp> count { 0 };
    return count;
}

void AudioBlockClock::waitUntilPassed (Stamp stamp)
{
    while (! hasPassed (stamp))
        std::this_thread::yield();
}

PlaybackFeed::~PlaybackFeed()
{
    // The owner detaches the feed from the engine before it goes; wait out a block that
    // may still have loaded the current record.
    AudioBlockClock::waitUntilPassed (AudioBlockClock::now());
}

void PlaybackFeed::publish (PlaybackRecord next)
{
    auto previous = std::atomic_exchange (&record, std::shared_ptr<const PlaybackRecord> (std::make_shared<PlaybackRecord> (std::move (next))));
    retired.retire (std::move (previous));
}
