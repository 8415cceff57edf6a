#include "storage/AudioRelease.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// A reader that keeps a replaced version longer than this is not waited for.
constexpr auto longestAwaited = std::chrono::seconds (10);
// After its last share has gone, a version's pages take a moment to give back.
constexpr auto freeingTime = std::chrono::seconds (1);

// The budget's bytes the threads here are freeing.
std::atomic<size_t> freeing { 0 };

struct Leaving
{
    std::weak_ptr<const SourceAudio::Version> version;
    size_t bytes = 0;
    Clock::time_point noted;
    std::optional<Clock::time_point> goneAt;
};

std::mutex leavingMutex;
std::vector<Leaving> leavingVersions; // guarded by leavingMutex
Clock::time_point lastAsked;          // guarded by leavingMutex

// A version found gone may have gone at any time since the list was last looked at: counted from
// then, one that went long before anyone asked (its document closed) is not room on its way a
// second time, its bytes being back in the budget already.
bool stillComing (Leaving& entry, Clock::time_point now, Clock::time_point lastSeenHeld)
{
    if (now - entry.noted > longestAwaited)
        return false;
    if (! entry.goneAt && entry.version.expired())
        entry.goneAt = std::max (entry.noted, lastSeenHeld);
    return ! entry.goneAt || now - *entry.goneAt < freeingTime;
}

// The threads freeing audio, each joined once it is done, and every one before the program's
// own objects are counted at exit: no buffer is still held by a thread when the program ends.
class Releases
{
public:
    ~Releases()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto& release : running)
            release.thread.join();
    }

    void start (std::vector<SourceAudio::SharedVersion> versions)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        joinFinished();
        auto done = std::make_shared<std::atomic<bool>> (false);
        size_t bytes = 0;
        for (const auto& version : versions)
            bytes += version->bytesInMemoryOnlyItHolds();
        freeing += bytes;
        running.push_back ({ std::thread ([held = std::move (versions), done, bytes]() mutable
                                          {
                                              held.clear();
                                              freeing -= bytes;
                                              *done = true; }),
                             done });
    }

private:
    struct Release
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void joinFinished()
    {
        for (auto& release : running)
            if (*release.done)
                release.thread.join();
        running.erase (std::remove_if (running.begin(), running.end(), [] (const Release& release)
                                       { return ! release.thread.joinable(); }),
                       running.end());
    }

    std::mutex mutex;
    std::vector<Release> running;
};

Releases& releases()
{
    static Releases instance;
    return instance;
}
}

namespace AudioRelease
{
void releaseAway (SourceAudio::SharedVersion version)
{
    if (version == nullptr || version.use_count() > 1 || version->bytesHeld() < smallestReleasedAwayBytes)
        return;
    std::vector<SourceAudio::SharedVersion> versions;
    versions.push_back (std::move (version));
    releases().start (std::move (versions));
}

void noteLeaving (const SourceAudio::SharedVersion& version)
{
    const auto bytes = version != nullptr ? version->bytesInMemoryOnlyItHolds() : 0;
    if (bytes == 0)
        return;
    const std::lock_guard<std::mutex> lock (leavingMutex);
    leavingVersions.push_back ({ version, bytes, Clock::now(), std::nullopt });
}

size_t bytesOnTheirWay()
{
    const auto now = Clock::now();
    const std::lock_guard<std::mutex> lock (leavingMutex);
    leavingVersions.erase (std::remove_if (leavingVersions.begin(), leavingVersions.end(), [now] (Leaving& entry)
                                           { return ! stillComing (entry, now, lastAsked); }),
                           leavingVersions.end());
    lastAsked = now;
    auto bytes = freeing.load();
    for (const auto& entry : leavingVersions)
        bytes += entry.bytes;
    return bytes;
}

Batch::~Batch()
{
    size_t bytes = 0;
    for (const auto& version : versions)
        bytes += version->bytesHeld();
    if (bytes >= smallestReleasedAwayBytes)
        releases().start (std::move (versions));
}

void Batch::add (SourceAudio::SharedVersion version)
{
    if (version != nullptr)
        versions.push_back (std::move (version));
}

void Batch::add (juce::AudioBuffer<float>&& buffer)
{
    if (buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0)
        versions.push_back (std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (std::move (buffer))));
}
}
