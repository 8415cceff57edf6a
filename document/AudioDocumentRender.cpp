// What AudioDocument renders: its source with the effect stack applied, synchronously on the
// message thread or as a snapshot for the render pipeline's worker.
#include "document/AudioDocument.h"
#include "document/EffectRendering.h"

namespace
{
bool hasAudio (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

void addItems (RenderPipeline::Snapshot& snapshot, const std::vector<EffectInstance>& stack, juce::int64 length)
{
    for (auto& instance : stack)
    {
        const auto range = EffectRendering::renderedRange (instance, length);
        if (range.isEmpty())
            continue;
        snapshot.items.push_back ({ instance.effect->cloneForRender(), range.getStart(), range.getEnd(), instance.channels });
    }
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
                result = renderPipeline.makeWorkingCopy (source.buffer());
            EffectRendering::applyToChannels (*instance.effect, *result, range, instance.channels, sampleRate);
        }
    }
    // With nothing to apply, the rendered audio is the (immutable) source itself: no copy of a
    // long file, and edits copy the source before they write while it is shared.
    if (result == nullptr)
        renderPipeline.publish (source.share());
    else
        renderPipeline.publishRendered (std::move (result));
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

void AudioDocument::renderSynchronously()
{
    // Whatever a pending preparation was for, the stack it saw is no longer the one to commit.
    preparation.abandon();
    renderPipeline.raiseGeneration();
    render();
}

std::unique_ptr<AudioDocument::RenderSnapshot> AudioDocument::makeSnapshot()
{
    auto snapshot = std::make_unique<RenderSnapshot>();
    snapshot->buffer = source.share();
    snapshot->sampleRate = sampleRate;
    snapshot->generation = renderPipeline.raiseGeneration();
    addItems (*snapshot, effects, (juce::int64) source.getNumSamples());
    return snapshot;
}

std::unique_ptr<AudioDocument::RenderSnapshot> AudioDocument::makePreparationSnapshot (std::vector<RenderSnapshot::Item> placements) const
{
    auto snapshot = std::make_unique<RenderSnapshot>();
    snapshot->buffer = source.share();
    snapshot->sampleRate = sampleRate;
    addItems (*snapshot, effects, (juce::int64) source.getNumSamples());
    for (auto& item : placements)
        snapshot->items.push_back (std::move (item));
    // What follows the last heavy pass leaves nothing to remember.
    while (! snapshot->items.empty() && ! snapshot->items.back().effect->hasHeavyPass())
        snapshot->items.pop_back();
    if (snapshot->items.empty() || ! hasAudio (source.buffer()))
        return nullptr;
    return snapshot;
}

void AudioDocument::renderLoadedStackWhenReady()
{
    auto snapshot = makePreparationSnapshot ({});
    if (snapshot == nullptr || pluginsNeedSynchronousRender())
    {
        renderSynchronously();
        return;
    }

    // Until the passes are done the source stands for the rendered audio.
    preparation.abandon();
    renderPipeline.raiseGeneration();
    renderPipeline.publish (source.share());
    preparation.start (std::move (snapshot), [this] (bool completed)
                       {
                           if (! completed)
                               return;
                           renderSynchronously();
                           sendChangeMessage(); });
}

void AudioDocument::startAsyncRender()
{
    if (pluginsNeedSynchronousRender())
    {
        renderOrSchedule (false);
        return;
    }

    preparation.abandon();
    dirty = true;
    renderPipeline.request (makeSnapshot());
}

juce::AudioBuffer<float> AudioDocument::renderSnapshot (RenderSnapshot& snapshot)
{
    return RenderPipeline::renderSnapshot (snapshot);
}

void AudioDocument::publishRendered (std::shared_ptr<const juce::AudioBuffer<float>> buffer)
{
    renderPipeline.publish (std::move (buffer));
}

void AudioDocument::requestClipStrip()
{
    ++clipStripRequests;
    sendChangeMessage();
}
