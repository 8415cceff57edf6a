// The render pipeline of AudioDocument: synchronous renders on the message thread,
// background renders on a one-thread pool, and publication to readers.
#include "document/AudioDocument.h"
#include "document/EffectRendering.h"

namespace
{
bool renderShouldStop()
{
    auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    return job != nullptr && job->shouldExit();
}

bool hasAudio (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}
}

void AudioDocument::render()
{
    const auto length = (juce::int64) source.getNumSamples();
    std::shared_ptr<juce::AudioBuffer<float>> result;
    if (hasAudio (source.buffer()))
    {
        for (auto& instance : effects)
        {
            const auto range = EffectRendering::renderedRange (instance, length);
            if (range.isEmpty())
                continue;
            // The first effect that changes anything pays for the working copy.
            if (result == nullptr)
                result = std::make_shared<juce::AudioBuffer<float>> (source.buffer());
            EffectRendering::applyToChannels (*instance.effect, *result, range, instance.channels, sampleRate);
        }
    }
    // With nothing to apply, the rendered audio is the (immutable) source itself: no copy of a
    // long file, and edits copy the source before they write while it is shared.
    if (result == nullptr)
        publishRendered (source.share());
    else
        publishRendered (std::move (result));
}

void AudioDocument::renderOrSchedule (bool async)
{
    if (async)
    {
        startAsyncRender();
        return;
    }
    renderSynchronously();
    dirty = true;
    sendChangeMessage();
}

std::unique_ptr<AudioDocument::RenderSnapshot> AudioDocument::makeSnapshot()
{
    auto snapshot = std::make_unique<RenderSnapshot>();
    snapshot->buffer = source.share();
    snapshot->sampleRate = sampleRate;
    snapshot->generation = ++renderGeneration;

    const auto length = (juce::int64) source.getNumSamples();
    for (auto& instance : effects)
    {
        const auto range = EffectRendering::renderedRange (instance, length);
        if (range.isEmpty())
            continue;
        snapshot->items.push_back ({ instance.effect->cloneForRender(), range.getStart(), range.getEnd(), instance.channels });
    }
    return snapshot;
}

void AudioDocument::startAsyncRender()
{
    if (pluginsNeedSynchronousRender())
    {
        renderOrSchedule (false);
        return;
    }

    dirty = true;
    auto snapshot = makeSnapshot();

    bool workerWasRunning = false;
    std::unique_ptr<RenderSnapshot> replaced;
    {
        const std::lock_guard<std::mutex> lock (renderMutex);
        replaced = std::move (pendingSnapshot);
        pendingSnapshot = std::move (snapshot);
        workerWasRunning = workerRunning;
        workerRunning = true;
    }
    replaced.reset(); // an unrendered older request, destroyed outside the lock

    if (! renderBusy)
    {
        renderBusy = true;
        sendChangeMessage();
    }

    if (workerWasRunning)
        return;

    if (renderPool == nullptr)
        renderPool = std::make_unique<juce::ThreadPool> (1);
    renderPool->addJob ([this] { renderWorker(); });
}

void AudioDocument::renderWorker()
{
    for (;;)
    {
        std::unique_ptr<RenderSnapshot> snapshot;
        {
            const std::lock_guard<std::mutex> lock (renderMutex);
            // On shutdown a waiting snapshot is left for the document to destroy.
            if (pendingSnapshot == nullptr || renderShouldStop())
            {
                workerRunning = false;
                break;
            }
            snapshot = std::move (pendingSnapshot);
        }

        std::shared_ptr<const juce::AudioBuffer<float>> result;
        if (snapshot->items.empty())
            result = snapshot->buffer;
        else
            result = std::make_shared<juce::AudioBuffer<float>> (renderSnapshot (*snapshot));
        const auto generation = snapshot->generation;
        snapshot.reset();
        // A render cut short by shutdown is incomplete and never published.
        if (! renderShouldStop())
            postRenderResult (std::move (result), generation);
    }
    postSettled();
}

void AudioDocument::postRenderResult (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 generation)
{
    juce::WeakReference<AudioDocument> weak (this);
    juce::MessageManager::callAsync ([weak, buffer = std::move (buffer), generation]() mutable
    {
        if (auto* doc = weak.get())
            doc->publishAsyncRender (std::move (buffer), generation);
    });
}

void AudioDocument::postSettled()
{
    juce::WeakReference<AudioDocument> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* doc = weak.get())
            doc->asyncRenderSettled();
    });
}

juce::AudioBuffer<float> AudioDocument::renderSnapshot (RenderSnapshot& snapshot)
{
    juce::AudioBuffer<float> result;
    if (snapshot.buffer != nullptr)
        result.makeCopyOf (*snapshot.buffer);

    if (! hasAudio (result))
        return result;

    for (auto& item : snapshot.items)
    {
        if (renderShouldStop())
            break;
        if (item.effect != nullptr)
            EffectRendering::applyToChannels (*item.effect, result, { item.start, item.end }, item.channels, snapshot.sampleRate);
    }
    return result;
}

void AudioDocument::publishAsyncRender (std::shared_ptr<const juce::AudioBuffer<float>> buffer, juce::uint64 generation)
{
    if (generation != renderGeneration.load() || buffer == nullptr)
        return;
    publishRendered (std::move (buffer));
    sendChangeMessage();
}

void AudioDocument::asyncRenderSettled()
{
    bool running = false;
    {
        const std::lock_guard<std::mutex> lock (renderMutex);
        running = workerRunning;
    }
    if (! running && renderBusy)
    {
        renderBusy = false;
        sendChangeMessage();
    }
}

void AudioDocument::publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    auto previous = std::atomic_exchange (&rendered, std::move (buffer));
    // Parked rather than released: the audio thread may still play from it, and the buffer
    // that falls out of the ring is released here, on the message thread.
    retiredBuffers[(size_t) retiredIndex] = std::move (previous);
    retiredIndex = (retiredIndex + 1) % (int) retiredBuffers.size();
    publishPlayback();
}

void AudioDocument::requestClipStrip()
{
    ++clipStripRequests;
    sendChangeMessage();
}
