#include "document/RenderPipeline.h"

#include "document/AudioStorage.h"
#include "document/EffectRendering.h"
#include "document/HugePages.h"
#include "document/PlaybackFeed.h"
#include "effects/RenderGuards.h"

#include <algorithm>
#include <utility>

namespace
{
// Below this a render's fresh pages cost little enough to take on the message thread.
constexpr size_t smallestPreparedSpareBytes = 64u << 20;
// Pages are mapped this many samples at a time, so a spare being made stops soon when asked.
constexpr size_t populatedSamplesPerStep = 16u << 20;

bool workerShouldExit()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

bool hasAudio (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}
}

RenderPipeline::RenderPipeline (Listener& l)
    : listener (l), published (std::make_shared<juce::AudioBuffer<float>>())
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
    // tenth of a second of its stop check, and the spare's pages are mapped in short steps.
    if (sparePool != nullptr)
        sparePool->removeAllJobs (true, -1);
    if (pool != nullptr)
        pool->removeAllJobs (true, -1);
    masterReference.clear();
    tellWaiters (false);
}

// Synchronous renders ------------------------------------------------------------------------

std::shared_ptr<juce::AudioBuffer<float>> RenderPipeline::makeWorkingCopy (const SourceAudio::Version& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto copy = takeStorage();
    if (copy == nullptr)
        copy = std::make_shared<juce::AudioBuffer<float>>();
    AudioStorage::prepareForOverwrite (*copy, source.getNumChannels(), source.getNumSamples(), AudioStorage::Pages::huge);
    source.read (*copy, 0, 0, source.getNumSamples());
    return copy;
}

std::shared_ptr<juce::AudioBuffer<float>> RenderPipeline::takeStorage()
{
    reclaimRetired (retired.size());
    return std::exchange (spare, nullptr);
}

void RenderPipeline::reclaimRetired (size_t count)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A passed stamp means no playback block still reads the buffer (playback records hold their
    // shares until then too, and are released on this thread). A use count of one means no
    // reader shares it any more, and only the message thread makes new shares of it: then it
    // may be reused. Otherwise its other holders release it.
    count = std::min (count, retired.size());
    for (auto it = retired.begin(); it != retired.begin() + (std::ptrdiff_t) count;)
    {
        if (! AudioBlockClock::hasPassed (it->stamp))
        {
            ++it;
            continue;
        }
        if (it->reusable && spare == nullptr && it->buffer.use_count() == 1)
        {
            // The storage moves to a new buffer object: whoever kept a weak reference to the old
            // one finds it gone rather than changed. Every buffer this pipeline rendered was made
            // writable.
            auto& old = const_cast<juce::AudioBuffer<float>&> (*it->buffer);
            spare = std::make_shared<juce::AudioBuffer<float>> (std::move (old));
        }
        it = retired.erase (it); // released here, on the message thread
        --count;
    }
}

bool RenderPipeline::hasReusableRetired() const noexcept
{
    return std::any_of (retired.begin(), retired.end(), [] (const Retired& entry)
                        { return entry.reusable; });
}

void RenderPipeline::prepareSpareIfNeeded()
{
    const auto& audio = *published;
    const auto bytes = (size_t) audio.getNumChannels() * (size_t) audio.getNumSamples() * sizeof (float);
    if (spare != nullptr || sparePending || bytes < smallestPreparedSpareBytes || hasReusableRetired())
        return;
    sparePending = true;
    if (sparePool == nullptr)
        sparePool = std::make_unique<juce::ThreadPool> (1);
    sparePool->addJob ([weak = juce::WeakReference<RenderPipeline> (this), channels = audio.getNumChannels(), length = audio.getNumSamples()]
                       { makeSpareReady (weak, channels, length); });
}

void RenderPipeline::makeSpareReady (juce::WeakReference<RenderPipeline> pipeline, int numChannels, int numSamples)
{
    renderguards::yieldToTheWindow();
    // A sixteenth more room, as AudioStorage gives a replaced buffer, so the inserts of an
    // editing session keep to this allocation; only the samples asked for are mapped.
    auto storage = std::make_shared<juce::AudioBuffer<float>>();
    storage->setSize (numChannels, numSamples + numSamples / 16 + 16, false, false, false);
    hugepages::adviseFor (*storage);
    storage->setSize (numChannels, numSamples, false, false, true);
    auto* first = storage->getWritePointer (0);
    const auto total = (size_t) numChannels * (size_t) numSamples;
    for (size_t at = 0; at < total; at += populatedSamplesPerStep)
    {
        if (workerShouldExit())
            return;
        hugepages::populate (first + at, std::min (populatedSamplesPerStep, total - at));
    }
    juce::MessageManager::callAsync ([pipeline, storage = std::move (storage)]() mutable
                                     {
        auto* self = pipeline.get();
        if (self == nullptr)
            return;
        self->sparePending = false;
        if (self->spare == nullptr && ! self->hasReusableRetired())
            self->spare = std::move (storage); });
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
}

void RenderPipeline::request (std::unique_ptr<Snapshot> snapshot)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! snapshot->items.empty() || snapshot->buffer == nullptr || snapshot->buffer->whole() == nullptr)
        snapshot->target = takeStorage();

    bool workerWasRunning = false;
    std::unique_ptr<Snapshot> replaced;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        replaced = std::move (pendingSnapshot);
        // An unrendered request's storage serves the new one.
        if (replaced != nullptr && snapshot->target == nullptr && ! snapshot->items.empty())
            snapshot->target = std::move (replaced->target);
        pendingSnapshot = std::move (snapshot);
        workerWasRunning = workerRunning;
        workerRunning = true;
        interruptRender = true;
    }
    replaced.reset(); // destroyed outside the lock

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

        // A snapshot without items publishes the source itself where it is one whole buffer,
        // which is not ours to reuse.
        std::shared_ptr<const juce::AudioBuffer<float>> result;
        if (snapshot->items.empty() && snapshot->buffer != nullptr)
            result = snapshot->buffer->whole();
        const auto rendered = result == nullptr;
        if (rendered)
            result = std::make_shared<juce::AudioBuffer<float>> (renderSnapshot (*snapshot, &progress));
        const auto resultGeneration = snapshot->generation;
        const auto complete = snapshot->complete;
        snapshot.reset();
        // A render cut short (by shutdown, or by a newer change) is incomplete and never published.
        if (! renderguards::stopRequested())
            postResult (std::move (result), resultGeneration, rendered, complete);
    }
    postSettled();
}

juce::AudioBuffer<float> RenderPipeline::renderSnapshot (Snapshot& snapshot, std::atomic<float>* progress)
{
    juce::AudioBuffer<float> result;
    if (snapshot.target != nullptr)
        result = std::move (*snapshot.target);
    if (snapshot.buffer != nullptr)
    {
        const auto& source = *snapshot.buffer;
        AudioStorage::prepareForOverwrite (result, source.getNumChannels(), source.getNumSamples(), AudioStorage::Pages::huge);
        source.read (result, 0, 0, source.getNumSamples());
    }
    else
    {
        result.setSize (0, 0);
    }

    if (! hasAudio (result))
        return result;

    std::atomic<float> unreported { 0.0f };
    const auto count = (float) snapshot.items.size();
    for (size_t i = 0; i < snapshot.items.size(); ++i)
    {
        if (renderguards::stopRequested())
            break;
        auto& item = snapshot.items[i];
        const renderguards::ScopedProgressSink sink (progress != nullptr ? *progress : unreported, (float) i / count, (float) (i + 1) / count);
        if (item.effect != nullptr)
            EffectRendering::applyToChannels (*item.effect, result, { item.start, item.end }, item.channels, snapshot.sampleRate);
    }
    return result;
}

void RenderPipeline::postResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 resultGeneration,
                                 bool rendered, bool complete)
{
    juce::WeakReference<RenderPipeline> weak (this);
    juce::MessageManager::callAsync ([weak, buffer = std::move (buffer), resultGeneration, rendered, complete]() mutable
                                     {
        if (auto* pipeline = weak.get())
            pipeline->publishBackgroundResult (std::move (buffer), resultGeneration, rendered, complete); });
}

void RenderPipeline::postSettled()
{
    juce::WeakReference<RenderPipeline> weak (this);
    juce::MessageManager::callAsync ([weak]
                                     {
        if (auto* pipeline = weak.get())
            pipeline->settle(); });
}

void RenderPipeline::publishBackgroundResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer,
                                              juce::uint64 resultGeneration, bool rendered, bool complete)
{
    if (resultGeneration != generation.load() || buffer == nullptr)
        return;
    // A render that left an effect out shows what it can, but is not the document's render.
    publishBuffer (std::move (buffer), rendered, complete ? resultGeneration : publishedGeneration.load());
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

void RenderPipeline::publish (std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    publishBuffer (std::move (buffer), false, generation.load());
}

void RenderPipeline::publishStandIn (std::shared_ptr<const juce::AudioBuffer<float>> buffer, bool reusable)
{
    publishBuffer (std::move (buffer), reusable, publishedGeneration.load());
}

void RenderPipeline::publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    publishBuffer (std::move (buffer), true, generation.load());
}

void RenderPipeline::publishBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, bool reusable, juce::uint64 matchesGeneration)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto previous = std::atomic_exchange (&published, std::move (buffer));
    publishedGeneration = matchesGeneration;
    // The buffer replaced now stays at least until the next change, for plain readers on this
    // thread, and until every playback block that may have begun with it has ended; what earlier
    // publications retired goes once the listener has let go of its shares (the playback record).
    // Buffers are released here, on the message thread. A reusable buffer waiting here takes the
    // spare's place: one spare render at most.
    const auto keep = previous != nullptr ? 1 : 0;
    if (previous != nullptr)
    {
        if (publishedReusable)
            spare.reset();
        retired.push_back ({ std::move (previous), publishedReusable, AudioBlockClock::now() });
    }
    publishedReusable = reusable;
    listener.renderedAudioPublished();
    reclaimRetired (retired.size() - (size_t) keep);
    prepareSpareIfNeeded();
    if (isCurrent())
        tellWaiters (true);
}

// Readers that wait for the current render ----------------------------------------------------

void RenderPipeline::whenCurrent (std::function<void (bool rendered)> callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isCurrent())
        callback (true);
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
