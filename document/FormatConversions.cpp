#include "document/FormatConversions.h"
#include "document/AudioDocument.h"
#include "effects/RenderGuards.h"
#include "storage/AudioRelease.h"
#include "storage/AudioStorage.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace
{
using DoneCallbacks = std::vector<std::function<void (FormatConversions::Outcome)>>;

// A result nobody adopts: an hour of audio takes long enough to free that the window must
// not be the one to let it go.
void releaseAway (SourceConversion::Storage result)
{
    if (result != nullptr)
        AudioRelease::releaseAway (std::make_shared<const SourceAudio::Version> (std::move (result)));
}

// Told last, once the queue is consistent again: a callback may ask for another conversion.
void tell (DoneCallbacks callbacks, FormatConversions::Outcome outcome)
{
    for (auto& done : callbacks)
        if (done != nullptr)
            done (outcome);
}
}

FormatConversions::FormatConversions (AudioDocument& d) : document (d)
{
}

FormatConversions::~FormatConversions()
{
    stop();
    masterReference.clear();
}

juce::uint64 FormatConversions::add (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto ticket = ++tickets;
    auto at = queue.end();
    if (request.withinOpenStep)
        at = std::find_if (queue.begin(), queue.end(), [] (const Queued& queued)
                           { return ! queued.request.withinOpenStep; });
    // A user's conversion running now would wait for the assistant's step to end, which waits
    // for this one: it begins again afterwards, from what this one leaves.
    const auto overtakesRunning = running && at == queue.begin();
    queue.insert (at, { std::move (request), ticket });
    if (overtakesRunning)
        abandonRunning();
    beginNext();
    // The shell shows that a conversion is pending.
    document.sendChangeMessage();
    return ticket;
}

bool FormatConversions::withdraw (juce::uint64 ticket)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto found = std::find_if (queue.begin(), queue.end(), [ticket] (const Queued& queued)
                                     { return queued.ticket == ticket; });
    if (found == queue.end())
        return false;
    const auto wasRunning = running && found == queue.begin();
    queue.erase (found);
    if (wasRunning)
    {
        abandonRunning();
        beginNext();
    }
    document.sendChangeMessage();
    return true;
}

void FormatConversions::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto abandoned = std::exchange (queue, {});
    abandonRunning();
    joinWorker();
    DoneCallbacks callbacks;
    for (auto& queued : abandoned)
        callbacks.push_back (std::move (queued.request.done));
    tell (std::move (callbacks), Outcome::abandoned);
}

void FormatConversions::abandonRunning()
{
    stopTimer();
    releaseAway (std::move (computed));
    origin = {};
    running = false;
    ++attempts;
    stopRequested = true;
}

void FormatConversions::joinWorker()
{
    // Never timed out and never killed: the worker asks its stop check between short blocks.
    if (worker.joinable())
        worker.join();
}

bool FormatConversions::changesDocument (const Request& request) const
{
    return request.numChannels > 0 ? document.channelConversionChanges (request.numChannels)
                                   : document.resampleChanges (request.sampleRate);
}

void FormatConversions::beginNext()
{
    // An adoption's listeners may have asked for another conversion, which has begun already.
    if (running)
        return;
    DoneCallbacks unchanged;
    std::vector<std::pair<std::function<void (Outcome)>, juce::String>> refused;
    while (! queue.empty() && ! changesDocument (queue.front().request))
    {
        // A rate the document would be too long at is refused with why, not passed over.
        const auto refusal = queue.front().request.numChannels > 0 ? juce::String() : document.resampleRefusal (queue.front().request.sampleRate);
        if (refusal.isNotEmpty())
            refused.emplace_back (std::move (queue.front().request.done), refusal);
        else
            unchanged.push_back (std::move (queue.front().request.done));
        queue.pop_front();
    }
    if (! queue.empty())
        launch (queue.front().request);
    tell (std::move (unchanged), Outcome::unchanged);
    // Each refusal is told with its own reason in the document's storageFailure.
    for (auto& [done, why] : refused)
    {
        document.failForStorage (why, AudioDocument::FailureCause::tooLongToConvert);
        if (done != nullptr)
            done (Outcome::noRoom);
    }
}

void FormatConversions::launch (const Request& request)
{
    // The worker before has posted its result and is ending, if it has not ended yet.
    joinWorker();
    origin = { document.source.share(), document.sampleRate, document.getChannelLayout() };
    running = true;
    stopRequested = false;
    Job job { { request.numChannels, request.sampleRate, false, {} }, ++attempts, origin };
    worker = std::thread ([this, job = std::move (job), self = juce::WeakReference<FormatConversions> (this)]() mutable
                          { compute (std::move (job), stopRequested, std::move (self)); });
}

void FormatConversions::compute (Job job, const std::atomic<bool>& stop, juce::WeakReference<FormatConversions> self)
{
    renderguards::yieldToTheWindow();
    const auto shouldStop = [&stop]
    {
        return stop.load();
    };
    // Read from the source's pieces as they are: the undo step keeps this very version.
    const auto& from = *job.origin.source;
    SourceConversion::Storage result;
    try
    {
        result = job.request.numChannels > 0
            ? SourceConversion::convertChannels (from, job.origin.layout, job.request.numChannels, shouldStop)
            : SourceConversion::resample (from, job.origin.sampleRate, job.request.sampleRate, shouldStop);
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        juce::MessageManager::callAsync ([self = std::move (self), attempt = job.attempt, source = std::move (job.origin.source),
                                          why = juce::String (noRoom.what())]() mutable
                                         {
            if (auto* conversions = self.get())
                conversions->failed (attempt, std::move (source), why); });
        return;
    }
    // A result given up on is only ever ours: it goes here rather than on the message thread.
    if (stop)
        result.reset();

    // The source's share goes back to the message thread, where the document's buffers are
    // released.
    juce::MessageManager::callAsync ([self = std::move (self), attempt = job.attempt, source = std::move (job.origin.source),
                                      result = std::move (result)]() mutable
                                     {
        if (auto* conversions = self.get())
            conversions->finished (attempt, std::move (source), std::move (result));
        // A closed tab's conversion may hold the last share of its source.
        AudioRelease::releaseAway (std::move (source));
        releaseAway (std::move (result)); });
}

void FormatConversions::finished (juce::uint64 attempt, SourceAudio::SharedVersion from, SourceConversion::Storage result)
{
    AudioRelease::releaseAway (std::move (from));
    if (attempt != attempts || ! running)
    {
        releaseAway (std::move (result));
        return;
    }
    computed = std::move (result);
    settle();
}

void FormatConversions::failed (juce::uint64 attempt, SourceAudio::SharedVersion from, const juce::String& why)
{
    if (attempt != attempts || ! running)
        return;
    from.reset();
    stopTimer();
    running = false;
    origin = {};
    auto request = std::move (queue.front().request);
    queue.pop_front();
    document.failForStorage (why);
    if (request.done != nullptr)
        request.done (Outcome::noRoom);
    beginNext();
    if (queue.empty())
        document.sendChangeMessage();
}

void FormatConversions::timerCallback()
{
    settle();
}

bool FormatConversions::waitsForOpenStep() const
{
    // An assistant's request gathers its edits into one step while it runs: a user's
    // conversion then waits for it to end, so that it stays a step of its own.
    return document.history.isInTransaction() && ! queue.front().request.withinOpenStep;
}

void FormatConversions::settle()
{
    if (computed != nullptr && documentStillAt (origin) && waitsForOpenStep())
    {
        if (! isTimerRunning())
            startTimer (transactionPollMs);
        return;
    }
    stopTimer();
    running = false;
    auto result = std::move (computed);

    // A result is missing only when the worker gave up, which a stop asks; that attempt is
    // stale by then, but a missing one would begin again too.
    if (result == nullptr || ! documentStillAt (origin))
    {
        // Begins again from the document as it is now.
        origin = {};
        releaseAway (std::move (result));
        beginNext();
        if (queue.empty())
            document.sendChangeMessage();
        return;
    }

    auto request = std::move (queue.front().request);
    queue.pop_front();
    adopt (request, std::move (result));
    // Told before the next is looked at: it applied before any later one.
    if (request.done != nullptr)
        request.done (Outcome::applied);
    beginNext();
    if (queue.empty())
        document.sendChangeMessage();
}

bool FormatConversions::documentStillAt (const Origin& at) const
{
    return document.source.share() == at.source && document.sampleRate == at.sampleRate && document.getChannelLayout() == at.layout;
}

void FormatConversions::adopt (const Request& request, SourceConversion::Storage result)
{
    origin = {};
    auto before = document.source.share();
    // A gesture still running (a drag, a knob) is recorded as its own step first, as an undo
    // would record it, so the conversion's step never holds part of it. Inside an assistant's
    // open step the conversion joins that step, which recording a gesture would end.
    if (! document.history.isInTransaction())
        document.recordLiveGestures();
    if (request.numChannels > 0)
        document.adoptConvertedChannels (std::move (before), std::move (result));
    else
        document.adoptResampled (std::move (before), std::move (result), request.sampleRate);
}
