#include "plugins/PluginRenderEntry.h"

#include "plugins/MessageThreadCall.h"
#include "plugins/PluginProcess.h"

#include "effects/RenderGuards.h"

#include <chrono>
#include <utility>
#include <vector>

PluginRenderEntry::~PluginRenderEntry()
{
    // No render holds a share any more, so none has a turn; a release may still be posted.
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    instances.push_back (std::move (instance));
    instances.push_back (std::move (arriving));
    const auto finish = [held = std::make_shared<decltype (instances)> (std::move (instances)),
                         prepared = instancePrepared]
    {
        if (prepared && held->front() != nullptr)
            held->front()->releaseResources();
        held->clear();
    };

    if (juce::MessageManager::existsAndIsCurrentThread() || ! juce::MessageManager::callAsync (finish))
        finish();
}

void PluginRenderEntry::install (std::unique_ptr<juce::AudioPluginInstance> renderInstance)
{
    if (renderInstance == nullptr)
        return;

    std::unique_ptr<juce::AudioPluginInstance> previous;
    bool previousPrepared = false;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (turnTaken)
        {
            previous = std::exchange (arriving, std::move (renderInstance));
        }
        else
        {
            previous = std::exchange (instance, std::move (renderInstance));
            previousPrepared = std::exchange (instancePrepared, false);
            appliedVersion = -1;
        }
        instanceInstalled = true;
        renderInstanceFailed = false;
    }
    if (previous != nullptr && previousPrepared)
        previous->releaseResources();
}

void PluginRenderEntry::markRenderInstanceFailed()
{
    renderInstanceFailed = true;
}

void PluginRenderEntry::deliver (std::unique_ptr<juce::AudioPluginInstance> renderInstance)
{
    if (renderInstance != nullptr)
        install (std::move (renderInstance));
    else
        markRenderInstanceFailed();
}

const juce::AudioPluginInstance* PluginRenderEntry::installedInstance()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return arriving != nullptr ? arriving.get() : instance.get();
}

std::unique_ptr<juce::AudioPluginInstance> PluginRenderEntry::takeArrivingLocked()
{
    if (arriving == nullptr)
        return nullptr;
    // Only called where no render processes the instance: this one's turn before it prepares,
    // or between turns.
    auto previous = std::exchange (instance, std::move (arriving));
    if (instancePrepared && previous != nullptr)
        previous->releaseResources();
    instancePrepared = false;
    appliedVersion = -1;
    return previous;
}

bool PluginRenderEntry::takeTurn()
{
    std::unique_lock<std::mutex> lock (mutex);
    // The render that has the turn may be waiting for the message thread.
    const bool mayWait = ! juce::MessageManager::existsAndIsCurrentThread();
    while (turnTaken)
    {
        if (! mayWait || renderguards::stopRequested())
            return false;
        turnEnded.wait_for (lock, std::chrono::milliseconds (turnPollMs));
    }
    turnTaken = true;
    return true;
}

void PluginRenderEntry::endTurn (bool prepared)
{
    // Posted before the turn is free, so it runs before the next turn's prepare on the message
    // thread; it is not waited for.
    if (prepared)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            releasePrepared();
        else
            juce::MessageManager::callAsync ([weak = weak_from_this()]
                                             {
                if (auto entry = weak.lock())
                    entry->releasePrepared(); });
    }

    {
        const std::lock_guard<std::mutex> lock (mutex);
        turnTaken = false;
    }
    turnEnded.notify_all();
}

void PluginRenderEntry::releasePrepared()
{
    // The next turn's prepare is still to come (it is posted after this), so no render uses the
    // instance now.
    const std::lock_guard<std::mutex> lock (mutex);
    if (instancePrepared && instance != nullptr)
        instance->releaseResources();
    instancePrepared = false;
    const auto replaced = takeArrivingLocked();
}

juce::AudioPluginInstance* PluginRenderEntry::prepareForTurn (const juce::MemoryBlock& blob, juce::int64 version,
                                                              const juce::AudioBuffer<float>& buffer,
                                                              juce::Range<juce::int64> range, double sampleRate,
                                                              PreparedPluginRegion& prepared)
{
    juce::AudioPluginInstance* processor = nullptr;
    runOnMessageThreadUnlessStopped ([&]
                                     {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto replaced = takeArrivingLocked();
        if (instance == nullptr)
            return;
        // Loaded in this render's turn: no other render's state can come between it and the
        // processing.
        if (appliedVersion != version)
        {
            if (! blob.isEmpty())
                instance->setStateInformation (blob.getData(), (int) blob.getSize());
            appliedVersion = version;
        }
        prepared = preparePluginForRegion (*instance, buffer.getNumChannels(), buffer.getNumSamples(), range,
                                           sampleRate);
        instancePrepared = prepared.ready;
        processor = instance.get(); });
    return processor;
}

void PluginRenderEntry::render (const juce::MemoryBlock& blob, juce::int64 version, juce::AudioBuffer<float>& buffer,
                                juce::Range<juce::int64> range, double sampleRate)
{
    if (! hasRenderInstance())
    {
        missedRender = true;
        return;
    }
    if (! takeTurn())
        return;

    PreparedPluginRegion prepared;
    // Within the turn the instance stays this one: a delivery waits in arriving.
    auto* processor = prepareForTurn (blob, version, buffer, range, sampleRate, prepared);
    if (processor != nullptr)
        renderPreparedRegion (*processor, prepared, buffer, range);
    endTurn (prepared.ready);
}
