#pragma once

#include "storage/PlaybackFeed.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// Keeps the audio a few seconds ahead of the playhead in memory when some of it lies in the
// disk cache, so that the audio thread never waits for the disk. A thread of its own touches the
// pages ahead (and locks them where the system permits it, which keeps the kernel from dropping
// them again; otherwise touching alone), then publishes through atomics the ranges that are in
// memory. The audio thread asks playable() and plays silence for a block outside them (AudioEngine
// counts it as late), never waits. Audio all in memory needs none of this.
//
// A new version (a render or an edit landing while it plays) keeps what is in memory where it
// reads the same samples as the version before, or samples in memory: its blocks there play at
// once, before this thread has followed it, and after (nothing is read again). Where it reads
// other samples on disk (a Gain's render changes them all), blocks play the version before, still
// published and read ahead, until this thread has brought the new one in at the playhead: the
// turn is heard a moment later. So a knob's turn never plays a block of silence.
class PlaybackReadAhead : private juce::Thread
{
public:
    // What the thread follows: the record playing and the playhead, asked every few
    // milliseconds from the thread.
    struct Playhead
    {
        juce::int64 position = 0;
        bool looping = false;
        juce::int64 loopStart = 0;
        juce::int64 loopEnd = 0;
    };
    using RecordSource = std::function<std::shared_ptr<const PlaybackRecord>()>;
    using PlayheadSource = std::function<Playhead()>;

    // How far ahead of the playhead the audio is kept in memory.
    static constexpr double secondsAhead = 4.0;

    PlaybackReadAhead (RecordSource records, PlayheadSource playhead);
    // Stops the thread.
    ~PlaybackReadAhead() override;

    // Starts or stops the thread; stopping it withdraws what it published. Message thread.
    void setRunning (bool shouldRun);
    bool isRunning() const { return isThreadRunning(); }

    // Whether [start, end) of audio is published as read ahead now (audio the thread follows).
    bool covers (const SourceAudio::Version* audio, juce::int64 start, juce::int64 end) const noexcept;
    // Audio thread, inside a block the block clock counts: whether a block may read [start, end)
    // of audio now: it lies in memory, or in what is read ahead for audio or for the version
    // before it where audio reads the same samples. Real-time safe.
    bool playable (const SourceAudio::Version& audio, juce::int64 start, juce::int64 end) const noexcept;
    // Audio thread, as playable, where audio is not: the version published as read ahead over
    // [start, end) when it is another of as many samples and channels (the version audio replaced,
    // before this thread has followed audio), valid until the block ends; else null. A block
    // plays it rather than silence. Real-time safe.
    const SourceAudio::Version* standInFor (const SourceAudio::Version& audio, juce::int64 start, juce::int64 end) const noexcept;

private:
    struct Locked
    {
        juce::int64 end = 0; // the sample position the range ends at
        void* address = nullptr;
        size_t bytes = 0;
    };

    // Whether [start, end) lies in the published ranges, read whole, and serves (the published
    // version) says they serve it.
    template <typename Serves>
    bool isPublished (juce::int64 start, juce::int64 end, Serves&& serves) const noexcept;
    void run() override;
    void follow (std::shared_ptr<const PlaybackRecord> record);
    // Publishes what is in memory for held where it reads as previous does around the
    // playhead; false when nothing there serves it.
    bool keepResident (const PlaybackRecord* previous);
    // Keeps what is published for the version before held (or the one standing in already)
    // published where it has held's shape, until readAhead has brought held in at the playhead;
    // false when there is none.
    bool keepStandingIn (std::shared_ptr<const PlaybackRecord>& previous);
    // Withdraws what stood in, once no block can still read it.
    void dropStandIn();
    // Brings in what lies ahead of the playhead and publishes it; false when asked to stop.
    bool readAhead();
    // Touches count samples of every channel from start, locking them when keep; false when
    // asked to stop.
    bool bringIn (juce::int64 start, juce::int64 count, bool keep);
    void lockPages (const float* samples, int count, juce::int64 end);
    void unlockBefore (juce::int64 position);
    void unlockFrom (juce::int64 position);
    void publish (const SourceAudio::Version* audio, juce::int64 mainStart, juce::int64 mainEnd, juce::int64 headStart, juce::int64 headEnd) noexcept;

    RecordSource records;
    PlayheadSource playhead;

    // The thread's own state.
    std::shared_ptr<const PlaybackRecord> held;
    juce::int64 residentStart = 0, residentEnd = 0;
    std::deque<Locked> locked;
    // The version before held, still published while held is brought in, and its locked pages.
    std::shared_ptr<const PlaybackRecord> standIn;
    std::deque<Locked> standInLocked;
    bool mayLock = true;
    std::vector<float> scratch;

    // Published: a sequence count, odd while the ranges change.
    std::atomic<std::uint64_t> sequence { 0 };
    std::atomic<const SourceAudio::Version*> residentAudio { nullptr };
    std::atomic<juce::int64> mainFrom { 0 }, mainTo { 0 }, headFrom { 0 }, headTo { 0 };

    JUCE_DECLARE_NON_COPYABLE (PlaybackReadAhead)
};
