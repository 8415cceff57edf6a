#include "storage/PlaybackFeed.h"

#include <thread>
#include <utility>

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

RetiredShares::~RetiredShares()
{
    stopTimer();
}

void RetiredShares::retire (std::shared_ptr<const void> holder, SourceAudio::SharedVersion audio)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (holder == nullptr && audio == nullptr)
        return;
    entries.push_back ({ std::move (holder), std::move (audio), AudioBlockClock::now() });
    if (! isTimerRunning())
        startTimer (sweepMs);
}

void RetiredShares::releasePassed()
{
    // Taken out first: letting go of the audio may lead back here.
    std::vector<Entry> passed;
    for (auto it = entries.begin(); it != entries.end();)
    {
        if (AudioBlockClock::hasPassed (it->stamp))
        {
            passed.push_back (std::move (*it));
            it = entries.erase (it);
        }
        else
        {
            ++it;
        }
    }
    for (auto& entry : passed)
    {
        // The holder goes first, so that the audio's share is the last one where nothing else
        // reads it.
        entry.holder.reset();
        AudioRelease::releaseAway (std::move (entry.audio));
    }
    if (entries.empty())
        stopTimer();
}

void RetiredShares::releaseAllInto (AudioRelease::Batch& batch)
{
    stopTimer();
    auto all = std::move (entries);
    entries.clear();
    for (auto& entry : all)
    {
        AudioBlockClock::waitUntilPassed (entry.stamp);
        entry.holder.reset();
        batch.add (std::move (entry.audio));
    }
}

void RetiredShares::timerCallback()
{
    releasePassed();
}

PlaybackFeed::~PlaybackFeed()
{
    // The owner detaches the feed from the engine before it goes; wait out a block that
    // may still have read the current record.
    AudioBlockClock::waitUntilPassed (AudioBlockClock::now());
}

void PlaybackFeed::publish (PlaybackRecord next)
{
    JUCE_ASSERT_MESSAGE_THREAD
    next.readsFromDisk = next.audio != nullptr && next.audio->readsFromDisk();
    auto record = std::make_shared<const PlaybackRecord> (std::move (next));
    live = record.get();
    {
        // Audio all in memory needs no read-ahead, which then holds no share of it either.
        const std::lock_guard<std::mutex> lock (readAheadMutex);
        forReadAhead = record->readsFromDisk ? record : nullptr;
    }
    auto previous = std::exchange (owned, std::move (record));
    if (previous != nullptr)
    {
        auto audio = previous->audio;
        retired.retire (std::move (previous), std::move (audio));
    }
    // Readers here share the record: what no block holds goes now.
    retired.releasePassed();
}

std::shared_ptr<const PlaybackRecord> PlaybackFeed::shareForReadAhead() const
{
    const std::lock_guard<std::mutex> lock (readAheadMutex);
    return forReadAhead;
}

void PlaybackFeed::releaseAllInto (AudioRelease::Batch& batch)
{
    JUCE_ASSERT_MESSAGE_THREAD
    live = nullptr;
    {
        const std::lock_guard<std::mutex> lock (readAheadMutex);
        forReadAhead = nullptr;
    }
    if (auto previous = std::exchange (owned, nullptr))
    {
        auto audio = previous->audio;
        retired.retire (std::move (previous), std::move (audio));
    }
    retired.releaseAllInto (batch);
}
