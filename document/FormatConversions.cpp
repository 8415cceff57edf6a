#include "document/FormatConversions.h"
#include "document/AudioDocument.h"
#include "effects/RenderGuards.h"

FormatConversions::FormatConversions (AudioDocument& d) : document (d)
{
}

FormatConversions::~FormatConversions()
{
    stop();
    masterReference.clear();
}

void FormatConversions::add (Request request)
{
    JUCE_ASSERT_MESSAGE_THREAD
    queue.push_back (request);
    if (running)
        return;
    beginNext (nullptr);
    // The shell shows that a conversion is pending.
    document.sendChangeMessage();
}

void FormatConversions::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    stopTimer();
    queue.clear();
    computed.reset();
    computedBefore.reset();
    running = false;
    ++attempts;
    stopRequested = true;
    joinWorker();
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

void FormatConversions::beginNext (SourceConversion::Storage storage)
{
    // An adoption's listeners may have asked for another conversion, which has begun already.
    if (running)
        return;
    while (! queue.empty() && ! changesDocument (queue.front()))
        queue.pop_front();
    if (queue.empty())
        return;
    launch (queue.front(), std::move (storage));
}

void FormatConversions::launch (const Request& request, SourceConversion::Storage storage)
{
    // The worker before has posted its result and is ending, if it has not ended yet.
    joinWorker();
    origin = { document.source.share(), document.sampleRate, document.getChannelLayout() };
    running = true;
    stopRequested = false;
    Job job { request, ++attempts, origin, std::move (storage) };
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
    // An edited source is copied out as one buffer first, and the conversion's undo step keeps
    // that: undoing the conversion then puts back audio that is published as it is, where a
    // source of pieces would be copied out on the message thread into fresh pages of the other
    // channel count or length.
    auto before = SourceConversion::asOneBuffer (*job.origin.source, shouldStop);
    SourceConversion::Storage result;
    if (before != nullptr)
    {
        const SourceAudio::Version from (before);
        result = job.request.numChannels > 0
            ? SourceConversion::convertChannels (from, job.origin.layout, job.request.numChannels, std::move (job.storage), shouldStop)
            : SourceConversion::resample (from, job.origin.sampleRate, job.request.sampleRate, std::move (job.storage), shouldStop);
    }

    // Every share goes back to the message thread, where the document's buffers are released.
    juce::MessageManager::callAsync ([self = std::move (self), attempt = job.attempt, source = std::move (job.origin.source),
                                      before = std::move (before), result = std::move (result)]() mutable
                                     {
        if (auto* conversions = self.get())
            conversions->finished (attempt, std::move (source), std::move (before), std::move (result)); });
}

void FormatConversions::finished (juce::uint64 attempt, SourceAudio::SharedVersion from, SourceAudio::SharedBuffer before,
                                  SourceConversion::Storage result)
{
    if (attempt != attempts || ! running)
        return;
    from.reset();
    computedBefore = std::move (before);
    computed = std::move (result);
    settle();
}

void FormatConversions::timerCallback()
{
    settle();
}

void FormatConversions::settle()
{
    // An assistant's request gathers its edits into one step while it runs: an adoption then
    // waits for it to end, so that the conversion stays a step of its own.
    if (computed != nullptr && documentStillAt (origin) && document.history.isInTransaction())
    {
        if (! isTimerRunning())
            startTimer (transactionPollMs);
        return;
    }
    stopTimer();
    running = false;
    auto result = std::move (computed);
    if (result == nullptr || ! documentStillAt (origin))
        computedBefore.reset();

    // A result is missing only when the worker gave up, which a stop asks; that attempt is
    // stale by then, but a missing one would begin again too.
    if (result == nullptr || ! documentStillAt (origin))
    {
        // Begins again from the document as it is now; the result's storage serves again.
        origin = {};
        beginNext (std::move (result));
        if (queue.empty())
            document.sendChangeMessage();
        return;
    }

    const auto request = queue.front();
    queue.pop_front();
    adopt (request, std::move (result));
    beginNext (nullptr);
    if (queue.empty())
        document.sendChangeMessage();
}

bool FormatConversions::documentStillAt (const Origin& at) const
{
    return document.source.share() == at.source && document.sampleRate == at.sampleRate && document.getChannelLayout() == at.layout;
}

void FormatConversions::adopt (const Request& request, SourceConversion::Storage result)
{
    // The same audio as one buffer takes the place of the pieces, so the undo step holds it.
    if (auto whole = std::exchange (computedBefore, nullptr); whole != nullptr && origin.source->whole() == nullptr)
        document.setSourceAndRate (std::make_shared<const SourceAudio::Version> (std::move (whole)), document.sampleRate);
    origin = {};
    auto before = document.source.share();
    // A gesture still running (a drag, a knob) is recorded as its own step first, as an undo
    // would record it, so the conversion's step never holds part of it.
    document.recordLiveGestures();
    if (request.numChannels > 0)
        document.adoptConvertedChannels (std::move (before), std::move (result));
    else
        document.adoptResampled (std::move (before), std::move (result), request.sampleRate);
}
