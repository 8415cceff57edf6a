#include "document/RenderPipeline.h"

#include "document/AudioStorage.h"
#include "document/EffectRendering.h"
#include "effects/RenderGuards.h"

namespace
{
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
    // No timeout: JUCE kills a pool thread that outlasts one. The render gives up within a tenth
    // of a second of its stop check.
    if (pool != nullptr)
        pool->removeAllJobs (true, -1);
    masterReference.clear();
    tellWaiters (false);
}

// Synchronous renders ------------------------------------------------------------------------

std::shared_ptr<juce::AudioBuffer<float>> RenderPipeline::makeWorkingCopy (const juce::AudioBuffer<float>& source)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto copy = takeStorage();
    if (copy == nullptr)
        copy = std::make_shared<juce::AudioBuffer<float>>();
    AudioStorage::copyInto (*copy, source, AudioStorage::Pages::huge);
    return copy;
}

std::shared_ptr<juce::AudioBuffer<float>> RenderPipeline::takeStorage()
{
    if (spare == nullptr)
        return takeReusableBuffer();
    // A new buffer object over the spare's storage, as for a retired buffer.
    auto storage = std::make_shared<juce::AudioBuffer<float>> (std::move (*spare));
    spare.reset();
    return storage;
}

void RenderPipeline::keepSpare (std::shared_ptr<juce::AudioBuffer<float>> storage)
{
    if (spare == nullptr && storage != nullptr && storage.use_count() == 1)
        spare = std::move (storage);
}

std::shared_ptr<juce::AudioBuffer<float>> RenderPipeline::takeReusableBuffer()
{
    // Only the slot the next publication empties: every other retired buffer still has
    // publications to go before its plain readers must let go of it. A use count of one means
    // the ring is its only holder, and only the message thread makes new shares of it.
    auto& slot = retired[(size_t) retiredIndex];
    if (! slot.reusable || slot.buffer == nullptr || slot.buffer.use_count() != 1)
        return nullptr;

    // The storage moves to a new buffer object: whoever kept a weak reference to the old one
    // finds it gone rather than changed. Every buffer this pipeline rendered was made writable.
    auto& old = const_cast<juce::AudioBuffer<float>&> (*slot.buffer);
    auto storage = std::make_shared<juce::AudioBuffer<float>> (std::move (old));
    slot = {};
    return storage;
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
    if (! snapshot->items.empty())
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

        // A snapshot without items publishes the source itself, which is not ours to reuse.
        const auto rendered = ! snapshot->items.empty();
        std::shared_ptr<const juce::AudioBuffer<float>> result;
        if (rendered)
            result = std::make_shared<juce::AudioBuffer<float>> (renderSnapshot (*snapshot, &progress));
        else
            result = snapshot->buffer;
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
        AudioStorage::copyInto (result, *snapshot.buffer, AudioStorage::Pages::huge);
    else
        result.setSize (0, 0);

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

void RenderPipeline::publishStandIn (std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    publishBuffer (std::move (buffer), false, publishedGeneration.load());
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
    // Parked rather than released: the audio thread may still play from it, and the buffer
    // that falls out of the ring is released here, on the message thread.
    retired[(size_t) retiredIndex] = { std::move (previous), publishedReusable };
    publishedReusable = reusable;
    retiredIndex = (retiredIndex + 1) % (int) retired.size();
    listener.renderedAudioPublished();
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
