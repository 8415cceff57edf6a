#include "storage/PlaybackReadAhead.h"

#include "storage/AudioRelease.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace
{
// Samples of every channel brought in between two stop checks.
constexpr int samplesPerStep = 1 << 14;
// How often the thread looks at the playhead.
constexpr int pollMs = 10;
// Kept behind the playhead: a block that began before the thread read the playhead still reads
// there.
constexpr double secondsBehind = 0.5;
constexpr std::uintptr_t pageBytes = 4096;
constexpr juce::int64 everything = std::numeric_limits<juce::int64>::max();

std::atomic<float> touchedSum { 0.0f };

// Reads one sample of every page from samples on, so that the kernel brings them in now.
void touch (const float* samples, int count)
{
    constexpr int samplesPerPage = (int) (pageBytes / sizeof (float));
    float sum = 0.0f;
    for (int i = 0; i < count; i += samplesPerPage)
        sum += static_cast<const volatile float*> (samples)[i];
    if (count > 0)
        sum += static_cast<const volatile float*> (samples)[count - 1];
    // Kept, so the reads are not left out.
    touchedSum.store (sum, std::memory_order_relaxed);
}
}

PlaybackReadAhead::PlaybackReadAhead (RecordSource recordSource, PlayheadSource playheadSource)
    : juce::Thread ("Playback read-ahead"), records (std::move (recordSource)), playhead (std::move (playheadSource))
{
    scratch.resize (samplesPerStep);
}

PlaybackReadAhead::~PlaybackReadAhead()
{
    setRunning (false);
}

void PlaybackReadAhead::setRunning (bool shouldRun)
{
    if (shouldRun)
    {
        if (! isThreadRunning())
            startThread();
        return;
    }
    signalThreadShouldExit();
    notify();
    // Never killed: the thread asks between steps of a few milliseconds.
    stopThread (-1);
}

template <typename Serves>
bool PlaybackReadAhead::isPublished (juce::int64 start, juce::int64 end, Serves&& serves) const noexcept
{
    const auto before = sequence.load();
    if ((before & 1) != 0)
        return false;
    // The thread keeps the version it published until every block that may read it has ended
    // (follow), so a block may read it here even while it changes.
    const auto* resident = residentAudio.load();
    const auto inMain = start >= mainFrom.load() && end <= mainTo.load();
    const auto inHead = start >= headFrom.load() && end <= headTo.load();
    return resident != nullptr && (inMain || inHead) && serves (*resident) && sequence.load() == before;
}

bool PlaybackReadAhead::covers (const SourceAudio::Version* audio, juce::int64 start, juce::int64 end) const noexcept
{
    return audio != nullptr && isPublished (start, end, [audio] (const SourceAudio::Version& resident)
                                            { return &resident == audio; });
}

bool PlaybackReadAhead::playable (const SourceAudio::Version& audio, juce::int64 start, juce::int64 end) const noexcept
{
    if (start < 0 || end > audio.getNumSamples())
        return false;
    if (audio.inMemoryOver ((int) start, (int) end))
        return true;
    return isPublished (start, end, [&audio, start, end] (const SourceAudio::Version& resident)
                        { return &resident == &audio || audio.readsAsEarlierUntil (resident, (int) start, (int) end) >= end; });
}

const SourceAudio::Version* PlaybackReadAhead::standInFor (const SourceAudio::Version& audio, juce::int64 start, juce::int64 end) const noexcept
{
    const SourceAudio::Version* before = nullptr;
    const auto found = isPublished (start, end, [&audio, &before] (const SourceAudio::Version& resident)
                                    {
                                        before = &resident;
                                        return &resident != &audio && resident.getNumSamples() == audio.getNumSamples()
                                               && resident.getNumChannels() == audio.getNumChannels(); });
    return found ? before : nullptr;
}

void PlaybackReadAhead::publish (const SourceAudio::Version* audio, juce::int64 mainStart, juce::int64 mainEnd,
                                 juce::int64 headStart, juce::int64 headEnd) noexcept
{
    ++sequence;
    residentAudio = audio;
    mainFrom = mainStart;
    mainTo = mainEnd;
    headFrom = headStart;
    headTo = headEnd;
    ++sequence;
}

void PlaybackReadAhead::follow (std::shared_ptr<const PlaybackRecord> record)
{
    auto previous = std::exchange (held, std::move (record));
    if (! keepResident (previous.get()) && ! keepStandingIn (previous))
    {
        publish (nullptr, 0, 0, 0, 0);
        unlockBefore (everything);
        residentStart = residentEnd = 0;
        dropStandIn();
    }
    // A block that began before may still compare its audio with the previous one (playable):
    // that share goes once those blocks ended, here, off the audio thread.
    AudioBlockClock::waitUntilPassed (AudioBlockClock::now());
    // This may be the last share of the version replaced: giving an hour's pages back takes
    // seconds, which this thread owes to reading the new version ahead.
    if (previous != nullptr)
    {
        auto audio = previous->audio;
        previous.reset();
        AudioRelease::releaseAway (std::move (audio));
    }
}

bool PlaybackReadAhead::keepResident (const PlaybackRecord* previous)
{
    if (previous == nullptr || held == nullptr || previous->audio == nullptr || held->audio == nullptr || residentEnd <= residentStart)
        return false;
    const auto& audio = *held->audio;
    const auto end = std::min<juce::int64> (residentEnd, audio.getNumSamples());
    const auto kept = (juce::int64) audio.readsAsEarlierUntil (*previous->audio, (int) residentStart, (int) end);
    const auto position = playhead().position;
    if (position < residentStart || position >= kept)
        return false;
    unlockFrom (kept);
    residentEnd = kept;
    // The loop's start is touched again on the next pass.
    publish (&audio, residentStart, residentEnd, 0, 0);
    return true;
}

bool PlaybackReadAhead::keepStandingIn (std::shared_ptr<const PlaybackRecord>& previous)
{
    if (held == nullptr || held->audio == nullptr)
        return false;
    const auto sameShape = [this] (const PlaybackRecord* record)
    {
        return record != nullptr && record->audio != nullptr && record->audio->getNumSamples() == held->audio->getNumSamples()
               && record->audio->getNumChannels() == held->audio->getNumChannels();
    };
    if (standIn == nullptr)
    {
        if (previous == nullptr || residentAudio.load() != previous->audio.get() || residentEnd <= residentStart || ! sameShape (previous.get()))
            return false;
        standIn = std::move (previous);
        standInLocked.swap (locked);
    }
    else if (! sameShape (standIn.get()))
    {
        return false;
    }
    residentStart = residentEnd = 0;
    return true;
}

void PlaybackReadAhead::dropStandIn()
{
    if (standIn == nullptr)
        return;
    // A block that began before it was replaced may still read it.
    AudioBlockClock::waitUntilPassed (AudioBlockClock::now());
    for (const auto& range : standInLocked)
        munlock (range.address, range.bytes);
    standInLocked.clear();
    auto audio = standIn->audio;
    standIn.reset();
    AudioRelease::releaseAway (std::move (audio));
}

void PlaybackReadAhead::lockPages (const float* samples, int count, juce::int64 end)
{
    // Only whole pages of this range: a page shared with the next range would be unlocked with
    // this one.
    const auto first = (reinterpret_cast<std::uintptr_t> (samples) + pageBytes - 1) & ~(pageBytes - 1);
    const auto last = reinterpret_cast<std::uintptr_t> (samples + count) & ~(pageBytes - 1);
    if (! mayLock || last <= first)
        return;
    auto* address = reinterpret_cast<void*> (first);
    if (mlock (address, last - first) != 0)
    {
        mayLock = false; // not permitted here: touching alone from now on
        return;
    }
    locked.push_back ({ end, address, last - first });
}

void PlaybackReadAhead::unlockBefore (juce::int64 position)
{
    while (! locked.empty() && locked.front().end <= position)
    {
        munlock (locked.front().address, locked.front().bytes);
        locked.pop_front();
    }
}

void PlaybackReadAhead::unlockFrom (juce::int64 position)
{
    while (! locked.empty() && locked.back().end > position)
    {
        munlock (locked.back().address, locked.back().bytes);
        locked.pop_back();
    }
}

bool PlaybackReadAhead::bringIn (juce::int64 start, juce::int64 count, bool keep)
{
    const auto& audio = *held->audio;
    for (auto at = start; at < start + count; at += samplesPerStep)
    {
        if (threadShouldExit())
            return false;
        const auto n = (int) std::min<juce::int64> (samplesPerStep, start + count - at);
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto* samples = audio.channelSamples (c, (int) at, n, scratch.data());
            // Copied into scratch, the samples were read already.
            if (samples == scratch.data())
                continue;
            touch (samples, n);
            if (keep)
                lockPages (samples, n, at + n);
        }
    }
    return true;
}

void PlaybackReadAhead::run()
{
    while (! threadShouldExit())
    {
        if (auto record = records(); record != held)
            follow (std::move (record));
        if (held != nullptr && held->readsFromDisk && held->audio != nullptr && ! readAhead())
            break;
        wait (pollMs);
    }
    follow (nullptr);
}

bool PlaybackReadAhead::readAhead()
{
    const auto* audio = held->audio.get();
    const auto length = (juce::int64) audio->getNumSamples();
    const auto rate = std::max (1000.0, held->sampleRate);
    const auto ahead = (juce::int64) (secondsAhead * rate);
    const auto where = playhead();
    const auto position = std::clamp<juce::int64> (where.position, 0, length);

    // A seek, or a new version: what is in memory is elsewhere.
    if (position < residentStart || position > residentEnd)
    {
        // What stands in stays published until this version's first step is in.
        if (standIn == nullptr)
            publish (nullptr, 0, 0, 0, 0);
        unlockBefore (everything);
        residentStart = residentEnd = position;
    }

    // A loop that ends within the window plays its start next: that is kept too, touched only.
    juce::int64 headStart = 0, headEnd = 0;
    auto windowEnd = std::min (length, position + ahead);
    if (where.looping && where.loopStart < where.loopEnd && position < where.loopEnd && position + ahead > where.loopEnd)
    {
        windowEnd = std::min (windowEnd, where.loopEnd);
        headStart = std::clamp<juce::int64> (where.loopStart, 0, length);
        headEnd = std::clamp<juce::int64> (where.loopStart + (position + ahead - where.loopEnd), headStart, std::min (where.loopEnd, length));
        if (! bringIn (headStart, headEnd - headStart, false))
            return false;
    }

    while (residentEnd < windowEnd)
    {
        const auto count = std::min<juce::int64> (samplesPerStep, windowEnd - residentEnd);
        if (! bringIn (residentEnd, count, true))
            return false;
        residentEnd += count;
        publish (audio, residentStart, residentEnd, headStart, headEnd);
        dropStandIn();
    }

    residentStart = std::max (residentStart, position - (juce::int64) (secondsBehind * rate));
    unlockBefore (residentStart);
    publish (audio, residentStart, residentEnd, headStart, headEnd);
    dropStandIn();
    return true;
}
