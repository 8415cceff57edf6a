// What AudioDocument renders and when: its source with the effect stack applied, on the render
// pipeline's worker, while the change that asked for it is already in the model.
#include "document/AudioDocument.h"
#include "document/EffectRendering.h"
#include "effects/RenderGuards.h"
#include "storage/AudioStorage.h"

#include <utility>

namespace
{
bool hasAudio (const SourceAudio& source)
{
    return source.getNumChannels() > 0 && source.getNumSamples() > 0;
}

bool sameShape (const RenderedAudio& a, const SourceAudio& b)
{
    return a.getNumChannels() == b.getNumChannels() && a.getNumSamples() == b.getNumSamples();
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

std::atomic<AudioDocument::RenderTiming> defaultTiming { AudioDocument::RenderTiming::background };
}

void AudioDocument::setDefaultRenderTiming (RenderTiming timing)
{
    defaultTiming = timing;
}

AudioDocument::RenderTiming AudioDocument::getDefaultRenderTiming()
{
    return defaultTiming.load();
}

void AudioDocument::render()
{
    const auto length = (juce::int64) source.getNumSamples();
    std::vector<RenderPipeline::Application> applications;
    for (auto& instance : effects)
    {
        const auto range = EffectRendering::renderedRange (instance, length);
        if (! range.isEmpty())
            applications.push_back ({ instance.effect.get(), range, &instance.channels });
    }
    try
    {
        renderPipeline.publish (RenderPipeline::renderOver (source.share(), applications, sampleRate));
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        renderPipeline.fail (noRoom.what());
    }
}

void AudioDocument::publishSource (bool standIn)
{
    // The source's own pieces are the rendered audio while no effect applies: nothing to copy.
    if (standIn)
        renderPipeline.publishStandIn (source.share());
    else
        renderPipeline.publish (source.share());
}

void AudioDocument::renderOrSchedule (bool live)
{
    scheduleRender (live);
    dirty = true;
    sendChangeMessage();
}

void AudioDocument::renderChangeOf (int id, bool live)
{
    effectChanged = id;
    renderOrSchedule (live);
}

int AudioDocument::effectLeftUnrendered() const noexcept
{
    const auto& failure = renderPipeline.getFailure();
    return failure.cause == RenderPipeline::Failure::Cause::noRoom && renderPipeline.hasFailedCurrent() ? effectOfRender : -1;
}

void AudioDocument::scheduleRender (bool live)
{
    effectOfRender = std::exchange (effectChanged, -1);
    // Whatever the worker renders now is of an older generation, which is never published.
    renderLeavesPluginOut = false;
    if (renderTiming == RenderTiming::immediate && ! live)
    {
        renderPipeline.cancelRenders();
        renderPipeline.raiseGeneration();
        render();
        return;
    }
    auto snapshot = makeSnapshot();
    // Nothing to apply: the source is the render, published at once.
    if (snapshot->items.empty() || ! hasAudio (source))
    {
        renderPipeline.cancelRenders();
        publishSource (false);
        return;
    }
    // An older render of another length or channel count would misplace everything a view or
    // the playhead reads from it: the source stands in until the render lands.
    if (! sameShape (renderPipeline.current(), source))
        publishSource (true);
    // A plug-in still waiting for its render instance is left out: that render only stands in,
    // and the delivery renders again.
    snapshot->complete = ! pluginAwaitsRenderInstance();
    renderLeavesPluginOut = ! snapshot->complete;
    renderPipeline.request (std::move (snapshot));
}

std::unique_ptr<AudioDocument::RenderSnapshot> AudioDocument::makeSnapshot()
{
    auto snapshot = snapshotAsItIs();
    snapshot->generation = renderPipeline.raiseGeneration();
    return snapshot;
}

std::unique_ptr<AudioDocument::RenderSnapshot> AudioDocument::snapshotAsItIs() const
{
    auto snapshot = std::make_unique<RenderSnapshot>();
    snapshot->buffer = source.share();
    snapshot->sampleRate = sampleRate;
    snapshot->generation = renderPipeline.getGeneration();
    addItems (*snapshot, effects, (juce::int64) source.getNumSamples());
    return snapshot;
}

void AudioDocument::startAsyncRender()
{
    scheduleRender (true);
    dirty = true;
    sendChangeMessage();
}

SourceAudio::SharedVersion AudioDocument::renderSnapshot (RenderSnapshot& snapshot, juce::String* failure)
{
    const renderguards::ScopedRenderFailures failures;
    try
    {
        auto rendered = RenderPipeline::renderSnapshot (snapshot);
        if (failure != nullptr)
            *failure = RenderPipeline::failureOf (failures);
        return rendered;
    }
    catch (const AudioStorage::NoRoom& noRoom)
    {
        // Nothing could be stored: an empty result, which its reader keeps nothing of.
        if (failure != nullptr)
            *failure = noRoom.what();
        return std::make_shared<RenderedAudio>();
    }
}

void AudioDocument::publishRendered (SourceAudio::SharedVersion audio)
{
    renderPipeline.publish (std::move (audio));
}

void AudioDocument::whenRendered (std::function<void (bool rendered)> callback)
{
    renderPipeline.whenCurrent (std::move (callback));
}

void AudioDocument::requestClipStrip()
{
    ++clipStripRequests;
    sendChangeMessage();
}
