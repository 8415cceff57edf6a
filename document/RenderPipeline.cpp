#include "document/RenderPipeline.h"

#include "document/ClipRelease.h"
#include "document/EffectRendering.h"
#include "effects/RenderGuards.h"
#include "storage/AudioRelease.h"
#include "storage/BlockwiseStorage.h"

#include <algorithm>
#include <utility>

namespace
{
bool workerShouldExit()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

// The stretches the ranges cover, where they meet or overlap joined into one.
std::vector<juce::Range<juce::int64>> joinedStretches (std::vector<juce::Range<juce::int64>> ranges, juce::int64 length)
{
    for (auto& range : ranges)
        range = range.getIntersectionWith ({ 0, length });
    ranges.erase (std::remove_if (ranges.begin(), ranges.end(), [] (auto range)
                                  { return range.isEmpty(); }),
                  ranges.end());
    std::sort (ranges.begin(), ranges.end(), [] (auto a, auto b)
               { return a.getStart() < b.getStart(); });
    std::vector<juce::Range<juce::int64>> stretches;
    for (const auto& range : ranges)
    {
        if (! stretches.empty() && range.getStart() <= stretches.back().getEnd())
            stretches.back() = stretches.back().getUnionWith (range);
        else
            stretches.push_back (range);
    }
    return stretches;
}

// The stretches the applications cover.
std::vector<juce::Range<juce::int64>> coveredStretches (const std::vector<RenderPipeline::Application>& applications, juce::int64 length)
{
    std::vector<juce::Range<juce::int64>> ranges;
    for (const auto& application : applications)
        if (application.effect != nullptr)
            ranges.push_back (application.range);
    return joinedStretches (std::move (ranges), length);
}

std::vector<size_t> bytesOf (const std::vector<juce::Range<juce::int64>>& stretches, int numChannels)
{
    std::vector<size_t> bytes;
    for (const auto& stretch : stretches)
        bytes.push_back ((size_t) std::max (0, numChannels) * (size_t) stretch.getLength() * sizeof (float));
    return bytes;
}

// What a render whose effects could not all render tells; empty when they all did.
// A snapshot let go of, one the worker never took (on the message thread) or one it rendered:
// its clones may hold the last shares of their clips once the stack has let go of them, which
// neither the window nor the render thread, whose next render would wait, frees itself.
void dropAway (std::unique_ptr<RenderPipeline::Snapshot> snapshot)
{
    if (snapshot == nullptr)
        return;
    AudioRelease::Batch batch;
    for (auto& item : snapshot->items)
        ClipRelease::handOver (item.effect.get(), batch);
}

size_t stretchHolding (const std::vector<juce::Range<juce::int64>>& stretches, juce::int64 position)
{
    const auto after = std::upper_bound (stretches.begin(), stretches.end(), position, [] (juce::int64 p, auto range)
                                         { return p < range.getStart(); });
    return (size_t) (after - stretches.begin()) - 1;
}
}

RenderPipeline::RenderPipeline (Listener& l)
    : listener (l), published (std::make_shared<RenderedAudio>())
{
    // The worker takes weak references from its own thread; making the shared reference here
    // means it only ever reads it there.
    juce::WeakReference<RenderPipeline> (this);
}

RenderPipeline::~RenderPipeline()
{
    stop();
}

void RenderPipeline::stop()
{
    cancelRenders();
    // No timeouts: JUCE kills a pool thread that outlasts one. The render gives up within a
    // tenth of a second of its stop check.
    if (pool != nullptr)
        pool->removeAllJobs (true, -1);
    masterReference.clear();
    tellWaiters (false);
}

// Background renders ------------------------------------------------------------------------

void RenderPipeline::cancelRenders()
{
    std::unique_ptr<Snapshot> dropped;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        dropped = std::move (pendingSnapshot);
        // Under the lock: a snapshot the worker takes later clears the flag, one it took already
        // sees it.
        if (workerRunning)
            interruptRender = true;
    }
    dropAway (std::move (dropped));
}

void RenderPipeline::request (std::unique_ptr<Snapshot> snapshot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    bool workerWasRunning = false;
    std::unique_ptr<Snapshot> replaced;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        replaced = std::move (pendingSnapshot);
        pendingSnapshot = std::move (snapshot);
        workerWasRunning = workerRunning;
        workerRunning = true;
        interruptRender = true;
    }
    dropAway (std::move (replaced)); // destroyed outside the lock

    if (! busy)
    {
        busy = true;
        listener.backgroundRenderChanged();
    }

    if (workerWasRunning)
        return;

    if (pool == nullptr)
        pool = std::make_unique<juce::ThreadPool> (1);
    pool->addJob ([this]
                  { runWorker(); });
}

void RenderPipeline::runWorker()
{
    renderguards::yieldToTheWindow(); // the pool's one thread renders nothing else
    // Named, so that a look at the process's threads tells its renders from idle threads.
    juce::Thread::setCurrentThreadName ("Render");
    const renderguards::ScopedStopFlag interruptible (interruptRender);
    for (;;)
    {
        std::unique_ptr<Snapshot> snapshot;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            // On shutdown a waiting snapshot is left for the pipeline to destroy.
            if (pendingSnapshot == nullptr || workerShouldExit())
            {
                workerRunning = false;
                break;
            }
            snapshot = std::move (pendingSnapshot);
            interruptRender = false;
        }

        const renderguards::ScopedRenderFailures failures;
        const auto resultGeneration = snapshot->generation;
        SourceAudio::SharedVersion result;
        try
        {
            result = renderSnapshot (*snapshot, &progress);
        }
        catch (const AudioStorage::NoRoom& noRoom)
        {
            dropAway (std::move (snapshot));
            postFailure (noRoom.what(), resultGeneration);
            continue;
        }
        const auto complete = snapshot->complete;
        dropAway (std::move (snapshot));
        // A render cut short (by shutdown, or by a newer change) is incomplete and never published.
        if (! renderguards::stopRequested())
            postResult (std::move (result), resultGeneration, complete, failureOf (failures));
    }
    postSettled();
}

juce::String RenderPipeline::failureOf (const renderguards::ScopedRenderFailures& failures)
{
    if (! failures.anyFailed())
        return {};
    return failures.reasons().isEmpty() ? juce::String ("An effect could not render: there was not enough memory.")
                                        : failures.reasons().joinIntoString ("\n");
}

SourceAudio::SharedVersion RenderPipeline::renderSnapshot (Snapshot& snapshot, std::atomic<float>* progress)
{
    std::vector<Application> applications;
    applications.reserve (snapshot.items.size());
    for (auto& item : snapshot.items)
        applications.push_back ({ item.effect.get(), { item.start, item.end }, &item.channels });
    return renderOver (snapshot.buffer, applications, snapshot.sampleRate, progress);
}

std::vector<size_t> RenderPipeline::bytesToRender (int numChannels, juce::int64 length, std::vector<juce::Range<juce::int64>> ranges)
{
    return bytesOf (joinedStretches (std::move (ranges), length), numChannels);
}

SourceAudio::SharedVersion RenderPipeline::renderOver (const SourceAudio::SharedVersion& source, const std::vector<Application>& applications,
                                                       double sampleRate, std::atomic<float>* progress)
{
    if (source == nullptr)
        return std::make_shared<RenderedAudio>();
    const auto length = (juce::int64) source->getNumSamples();
    const auto stretches = source->getNumChannels() > 0 ? coveredStretches (applications, length)
                                                        : std::vector<juce::Range<juce::int64>> {};
    if (stretches.empty())
        return source;

    // Refused before the first stretch is made, rather than when the disk has been filled.
    AudioStorage::requireRoomFor (bytesOf (stretches, source->getNumChannels()));
    // Each stretch is rendered in a buffer of its own, which the effects see as the whole audio
    // with their ranges moved to its start.
    std::vector<AudioStorage::Buffer> rendered;
    rendered.reserve (stretches.size());
    for (const auto& stretch : stretches)
    {
        // A stretch as long as the file takes seconds to map and copy: a close does not wait.
        rendered.push_back (BlockwiseStorage::copyOf (*source, (int) stretch.getStart(), (int) stretch.getLength(), renderguards::stopRequested));
        if (rendered.back() == nullptr)
            return source; // stopped: never published
    }

    std::atomic<float> unreported { 0.0f };
    const auto count = (float) applications.size();
    for (size_t i = 0; i < applications.size(); ++i)
    {
        if (renderguards::stopRequested())
            break;
        const auto& application = applications[i];
        const auto range = application.range.getIntersectionWith ({ 0, length });
        if (application.effect == nullptr || range.isEmpty())
            continue;
        const auto index = stretchHolding (stretches, range.getStart());
        const auto offset = stretches[index].getStart();
        const renderguards::ScopedProgressSink sink (progress != nullptr ? *progress : unreported, (float) i / count, (float) (i + 1) / count);
        static const std::vector<int> everyChannel;
        EffectRendering::applyToChannels (*application.effect, *rendered[index], range - offset,
                                          application.channels != nullptr ? *application.channels : everyChannel, sampleRate);
    }

    std::vector<RenderedAudio::Patch> patches;
    patches.reserve (stretches.size());
    for (size_t i = 0; i < stretches.size(); ++i)
        patches.push_back ({ (int) stretches[i].getStart(), std::move (rendered[i]) });
    return source->withPatches (patches);
}

void RenderPipeline::postResult (SourceAudio::SharedVersion audio, juce::uint64 resultGeneration, bool complete,
                                 juce::String effectFailure)
{
    juce::WeakReference<RenderPipeline> weak (this);
    juce::MessageManager::callAsync ([weak, audio = std::move (audio), resultGeneration, complete, effectFailure]() mutable
                                     {
        if (auto* pipeline = weak.get())
            pipeline->publishBackgroundResult (std::move (audio), resultGeneration, complete, effectFailure);
        // A result nobody publishes any more is let go of away from the window.
        AudioRelease::releaseAway (std::move (audio)); });
}

void RenderPipeline::postFailure (juce::String why, juce::uint64 resultGeneration)
{
    juce::WeakReference<RenderPipeline> weak (this);
    juce::MessageManager::callAsync ([weak, why = std::move (why), resultGeneration]
                                     {
        if (auto* pipeline = weak.get(); pipeline != nullptr && resultGeneration == pipeline->generation.load())
            pipeline->fail (why); });
}

void RenderPipeline::fail (const juce::String& why)
{
    JUCE_ASSERT_MESSAGE_THREAD
    recordFailure (Failure::Cause::noRoom, why);
    listener.backgroundRenderChanged();
}

void RenderPipeline::recordFailure (Failure::Cause cause, const juce::String& why)
{
    failure = { cause, why, failure.number + 1 };
    failedGeneration = generation.load();
    tellWaiters (false);
}

void RenderPipeline::postSettled()
{
    juce::WeakReference<RenderPipeline> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
        if (auto* pipeline = weak.get())
            pipeline->settle(); });
}

void RenderPipeline::publishBackgroundResult (SourceAudio::SharedVersion&& audio, juce::uint64 resultGeneration, bool complete,
                                              const juce::String& effectFailure)
{
    if (resultGeneration != generation.load() || audio == nullptr)
        return;
    // A render that left an effect out shows what it can, but is not the document's render.
    publishVersion (std::move (audio), complete && effectFailure.isEmpty() ? resultGeneration : publishedGeneration.load());
    // No render of this generation will come: nothing waits for one.
    if (effectFailure.isNotEmpty())
        recordFailure (Failure::Cause::effect, effectFailure);
    listener.backgroundRenderChanged();
}

void RenderPipeline::settle()
{
    if (! isWorkerRunning() && busy)
    {
        busy = false;
        listener.backgroundRenderChanged();
    }
}

bool RenderPipeline::isWorkerRunning() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return workerRunning;
}

// Publication --------------------------------------------------------------------------------

void RenderPipeline::publish (SourceAudio::SharedVersion audio)
{
    publishVersion (std::move (audio), generation.load());
}

void RenderPipeline::publishStandIn (SourceAudio::SharedVersion audio)
{
    publishVersion (std::move (audio), publishedGeneration.load());
}

void RenderPipeline::publishVersion (SourceAudio::SharedVersion audio, juce::uint64 matchesGeneration)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (audio == nullptr)
        audio = std::make_shared<RenderedAudio>();
    // A version replaced stays for plain readers on this thread until it returns to its event
    // loop or the next publication, whichever comes first; the playback record keeps its own
    // share for the blocks. So a caller that never returns to the loop holds one spare at most.
    retired.releasePassed();
    // A render replaced gives its room back once its readers let go: a render that follows at
    // once waits for that room rather than spill (AudioRelease::noteLeaving).
    if (published != nullptr && published->hasPatches() && published != audio)
        AudioRelease::noteLeaving (published);
    retired.retire (nullptr, std::exchange (published, std::move (audio)));
    publishedGeneration = matchesGeneration;
    failure.cause = Failure::Cause::none;
    failure.why.clear();
    listener.renderedAudioPublished();
    if (isCurrent())
        tellWaiters (true);
}

void RenderPipeline::releaseAllInto (AudioRelease::Batch& batch)
{
    JUCE_ASSERT_MESSAGE_THREAD
    batch.add (std::exchange (published, std::make_shared<RenderedAudio>()));
    retired.releaseAllInto (batch);
}

// Readers that wait for the current render ----------------------------------------------------

void RenderPipeline::whenCurrent (std::function<void (bool rendered)> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isCurrent())
        callback (true);
    else if (failedGeneration == generation.load())
        callback (false);
    else
        currentWaiters.push_back (std::move (callback));
}

void RenderPipeline::tellWaiters (bool rendered)
{
    // A waiter may add another (a tool that reads, then edits): only those here now are told.
    auto waiters = std::move (currentWaiters);
    currentWaiters.clear();
    for (auto& waiter : waiters)
        waiter (rendered);
}
