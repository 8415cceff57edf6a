#pragma once

#include "document/AudioConvert.h"
#include "document/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

// Counts the playback blocks of the audio thread, so the message thread can tell when no
// block that started before a given moment can still be running.
class AudioBlockClock
{
public:
    using Stamp = std::uint64_t;

    static void beginBlock() noexcept { started().fetch_add (1); }
    static void endBlock() noexcept { finished().fetch_add (1); }

    // A stamp taken now has passed once every block that had started by then has ended.
    static Stamp now() noexcept { return started().load(); }
    static bool hasPassed (Stamp stamp) noexcept { return finished().load() >= stamp; }

    // Message thread: returns once the stamp has passed (a block lasts milliseconds).
    static void waitUntilPassed (Stamp stamp);

private:
    static std::atomic<Stamp>& started() noexcept;
    static std::atomic<Stamp>& finished() noexcept;
};

// Shared objects that a playback block may still hold after they were replaced: kept here and
// released on the message thread once every block that could hold them has ended.
template <typename Object>
class RetiredShares
{
public:
    // Message thread: keeps old (if any) and releases whatever no block can hold any more.
    void retire (std::shared_ptr<const Object> old)
    {
        if (old != nullptr)
            entries.push_back ({ std::move (old), AudioBlockClock::now() });
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [] (const Entry& e)
                                       { return AudioBlockClock::hasPassed (e.stamp); }),
                       entries.end());
    }

private:
    struct Entry
    {
        std::shared_ptr<const Object> object;
        AudioBlockClock::Stamp stamp;
    };
    std::vector<Entry> entries;
};

// Everything a playback block reads of a document, published as one immutable whole so the
// audio thread never sees a rate, channel count or layout that is half changed.
struct PlaybackRecord
{
    SourceAudio::SharedVersion audio; // the rendered audio
    double sampleRate = 44100.0;
    int sourceChannels = 0;
    juce::int64 sourceLength = 0;
    juce::AudioChannelSet layout; // the effective layout of the source channels
    AudioConvert::DownmixMap downmix;
    std::uint32_t downmixVersion = 0;
};

// A document's published playback record. Replaced records are released on the message
// thread once no playback block can still hold them, never on the audio thread.
class PlaybackFeed
{
public:
    PlaybackFeed() = default;
    ~PlaybackFeed();

    // Message thread.
    void publish (PlaybackRecord record);

    // Any thread; the audio thread keeps the reference for one block only.
    std::shared_ptr<const PlaybackRecord> current() const noexcept { return std::atomic_load (&record); }

private:
    std::shared_ptr<const PlaybackRecord> record;
    RetiredShares<PlaybackRecord> retired;

    JUCE_DECLARE_NON_COPYABLE (PlaybackFeed)
};
