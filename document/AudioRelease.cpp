/*
 * Moves the freeing of large audio off the calling thread. A single share, or the versions a batch
 * has gathered, is measured with bytesHeld; from smallestReleasedAwayBytes up it goes to one
 * process-wide Releases object, which starts a thread to drop it, while less is dropped on the
 * spot. Finished threads are joined at the next start, the rest when that object is destroyed at
 * exit.
 */
#include "document/AudioRelease.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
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
        running.push_back ({ std::thread ([held = std::move (versions), done]() mutable
                                          {
                                              // Cleared before the flag is set, so done means this
                                              // thread has dropped its shares and joining it is
                                              // brief.
                                              held.clear();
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
        // A joined thread is no longer joinable, which is what the erase selects by; destroying a
        // joinable one would call std::terminate.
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
    // While others hold shares, dropping this one frees nothing.
    if (version == nullptr || version.use_count() > 1 || version->bytesHeld() < smallestReleasedAwayBytes)
        return;
    std::vector<SourceAudio::SharedVersion> versions;
    versions.push_back (std::move (version));
    releases().start (std::move (versions));
}

Batch::~Batch()
{
    // Summed, so versions too short alone can together earn one thread.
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
