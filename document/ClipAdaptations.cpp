/*
 * Runs queued clip insertions one at a time: the front request is adapted on a worker thread, and
 * its result is posted back to the message thread, which inserts it into the document and starts
 * the next. The queue, the running flag and the attempt number belong to the message thread; the
 * worker holds its own share of the clip and reads only the stop flag. A result counts only while
 * its attempt number is still the current one.
 */
#include "document/ClipAdaptations.h"

#include "document/AudioDocument.h"
#include "document/SourceConversion.h"
#include "effects/RenderGuards.h"
#include "storage/AudioRelease.h"
#include "storage/AudioStorage.h"

#include <algorithm>
#include <utility>

ClipAdaptations::ClipAdaptations (AudioDocument& d) : document (d)
{
}

ClipAdaptations::~ClipAdaptations()
{
    // The worker holds a reference to stopRequested, so it must be joined before the members go.
    // Messages already posted find a cleared weak reference and do nothing to this object.
    stop();
    masterReference.clear();
}

juce::uint64 ClipAdaptations::add (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    queue.push_back ({ std::move (request), ++tickets });
    // Numbers start at 1, because the counter is raised before it is stored.
    const auto ticket = queue.back().ticket;
    beginNext();
    return ticket;
}

bool ClipAdaptations::withdraw (juce::uint64 ticket)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find_if (queue.begin(), queue.end(), [ticket] (const Queued& queued)
                                     { return queued.ticket == ticket; });
    if (found == queue.end())
        return false;
    // Only the front request is ever being adapted. This is worked out before the erase, which
    // invalidates the iterator.
    const auto wasRunning = running && found == queue.begin();
    AudioRelease::releaseAway (std::move (found->request.clip));
    queue.erase (found);
    if (wasRunning)
    {
        abandonRunning();
        beginNext();
    }
    document.sendChangeMessage();
    return true;
}

void ClipAdaptations::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    abandonRunning();
    joinWorker();
    // The queue is emptied before any closed callback runs, so isPending is already false inside
    // them.
    auto abandoned = std::exchange (queue, {});
    for (auto& queued : abandoned)
        AudioRelease::releaseAway (std::move (queued.request.clip));
    for (auto& queued : abandoned)
        if (queued.request.closed != nullptr)
            queued.request.closed();
}

void ClipAdaptations::abandonRunning()
{
    // Example: a launch takes number 1, a withdrawal raises the count to 2 and the next launch
    // takes 3; the late result of 1 no longer matches and is ignored.
    ++attempts;
    stopRequested = true;
    running = false;
}

void ClipAdaptations::joinWorker()
{
    // Never timed out: the worker asks its stop check between short blocks.
    if (worker.joinable())
        worker.join();
}

void ClipAdaptations::beginNext()
{
    if (running || queue.empty())
        return;
    // Must come before the stop flag is lowered, or an abandoned worker could miss its stop.
    // Assigning to a thread that is still joinable would also end the program.
    joinWorker();
    // A document without audio takes the clip's format and needs no adaptation.
    const Target target { document.source.getNumChannels(), document.sampleRate };
    const auto& request = queue.front().request;
    running = true;
    stopRequested = false;
    worker = std::thread ([clip = request.clip, clipRate = request.clipRate, target, attempt = ++attempts,
                           self = juce::WeakReference<ClipAdaptations> (this), &stop = stopRequested]() mutable
                          {
        renderguards::yieldToTheWindow();
        SourceAudio::SharedVersion adapted;
        try
        {
            adapted = SourceConversion::adapt (clip, clipRate, target.numChannels, target.sampleRate, [&stop]
                                               { return stop.load(); });
        }
        catch (const AudioStorage::NoRoom& noRoom)
        {
            // The worker lets go of its share before posting, so the request's share outlasts it.
            clip.reset();
            juce::MessageManager::callAsync ([self = std::move (self), attempt, why = juce::String (noRoom.what())]
                                             {
                if (auto* adaptations = self.get())
                    adaptations->failed (attempt, why); });
            return;
        }
        clip.reset();
        juce::MessageManager::callAsync ([self = std::move (self), attempt, target, adapted = std::move (adapted)]() mutable
                                         {
            if (auto* adaptations = self.get())
                adaptations->finished (attempt, target, std::move (adapted));
            // Still holds the result when this object has gone; otherwise finished has taken it.
            AudioRelease::releaseAway (std::move (adapted)); }); });
}

void ClipAdaptations::finished (juce::uint64 attempt, Target target, SourceAudio::SharedVersion adapted)
{
    if (attempt != attempts || ! running)
        return;
    running = false;
    const bool stillFits = document.source.getNumChannels() == 0 || target == Target { document.source.getNumChannels(), document.sampleRate };
    if (adapted == nullptr || ! stillFits)
    {
        // The document took another rate or channel count meanwhile: adapted again to it.
        AudioRelease::releaseAway (std::move (adapted));
        // The request was not popped, so the same one is launched again with a fresh target.
        beginNext();
        return;
    }

    // Taken off the queue before insertion and callback. If done adds another request, that add
    // launches the front one and the beginNext below finds running set.
    auto request = std::move (queue.front().request);
    queue.pop_front();
    const auto range = document.insertClip (request.position, std::move (adapted), target.sampleRate, request.selection, request.name, {});
    AudioRelease::releaseAway (std::move (request.clip));
    if (request.done != nullptr)
        request.done (range);
    beginNext();
}

void ClipAdaptations::failed (juce::uint64 attempt, const juce::String& why)
{
    if (attempt != attempts || ! running)
        return;
    running = false;
    auto request = std::move (queue.front().request);
    queue.pop_front();
    AudioRelease::releaseAway (std::move (request.clip));
    // Comes before noRoom, so the callback finds the document already holding the reason.
    document.failForStorage (why);
    if (request.noRoom != nullptr)
        request.noRoom (why);
    beginNext();
}
