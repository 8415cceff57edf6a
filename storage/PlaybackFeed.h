#pragma once

#include "analysis/AudioConvert.h"
#include "storage/AudioRelease.h"
#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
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

// Shares that readers may still hold after they were replaced: a playback block that began
// before the replacement and read them through a plain pointer, and on the message thread a
// plain reference taken before it. Each is kept until every block that had begun by its
// retirement has ended, then let go of from the event loop (a short timer sweeps while any are
// kept) or when its owner asks (releasePassed), its audio away from the window (AudioRelease).
// So the audio thread never drops a share, and nothing waits for a later change to let go.
// Message thread.
class RetiredShares : private juce::Timer
{
public:
    RetiredShares() = default;
    ~RetiredShares() override;

    // Keeps holder (what a block may read, if anything) and audio (the audio it reads).
    void retire (std::shared_ptr<const void> holder, SourceAudio::SharedVersion audio);
    // Lets go of every share whose blocks have ended.
    void releasePassed();
    // Lets go of everything, once no block can still hold any of it, into batch.
    void releaseAllInto (AudioRelease::Batch& batch);

    size_t size() const noexcept { return entries.size(); }

    // How often the kept shares are looked at.
    static constexpr int sweepMs = 10;

private:
    struct Entry
    {
        std::shared_ptr<const void> holder;
        SourceAudio::SharedVersion audio;
        AudioBlockClock::Stamp stamp;
    };

    void timerCallback() override;

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (RetiredShares)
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
    // Some of the audio lies in the disk cache: blocks play it only where the engine's
    // read-ahead has brought it into memory. Set by PlaybackFeed::publish.
    bool readsFromDisk = false;
};

// A document's published playback record. The audio thread reads it through one atomic
// pointer (no lock, no reference count to change); the message thread owns it, and keeps a
// replaced record until no playback block can still read it (RetiredShares).
class PlaybackFeed
{
public:
    PlaybackFeed() = default;
    ~PlaybackFeed();

    // Message thread.
    void publish (PlaybackRecord record);
    // Message thread: the published record, shared.
    std::shared_ptr<const PlaybackRecord> current() const { return owned; }
    // Any thread but the audio thread (it takes a lock): the published record, shared, when
    // some of its audio lies on disk; else null.
    std::shared_ptr<const PlaybackRecord> shareForReadAhead() const;
    // Message thread: withdraws the record (blocks read nothing afterwards) and hands it with
    // every replaced one to batch, once no block can still read them.
    void releaseAllInto (AudioRelease::Batch& batch);

    // Audio thread, inside a block the block clock counts: the published record, valid until
    // that block ends.
    const PlaybackRecord* forBlock() const noexcept { return live.load(); }

private:
    std::shared_ptr<const PlaybackRecord> owned;
    std::atomic<const PlaybackRecord*> live { nullptr };
    mutable std::mutex readAheadMutex;
    std::shared_ptr<const PlaybackRecord> forReadAhead; // guarded by readAheadMutex
    RetiredShares retired;

    JUCE_DECLARE_NON_COPYABLE (PlaybackFeed)
};
