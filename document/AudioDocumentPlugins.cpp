// Hosted plug-in effects on a document's stack: the render entry each one shares with its
// render copies, the callbacks through which the plug-in's own editor re-renders the document
// and records undo steps, and the asynchronous delivery of the render-only instance.
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"
#include "document/EffectRendering.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginRenderEntry.h"

namespace
{
constexpr int pluginBlockSize = 512;

PluginEffect* pluginEffectOf (const EffectInstance& instance)
{
    return dynamic_cast<PluginEffect*> (instance.effect.get());
}
}

void AudioDocument::attachPluginIfNeeded (EffectInstance& instance)
{
    auto* plugin = pluginEffectOf (instance);
    if (plugin == nullptr || renderEntries.count (instance.id) > 0 || plugin->manager == nullptr)
        return;

    const auto id = instance.id;
    auto entry = std::make_shared<PluginRenderEntry>();
    renderEntries[id] = entry;
    plugin->renderEntry = entry;

    juce::WeakReference<AudioDocument> weak (this);
    plugin->onChange = [weak]
    {
        if (auto* doc = weak.get())
            doc->startAsyncRender();
    };
    plugin->onCommit = [weak, id] (juce::MemoryBlock before, juce::MemoryBlock after)
    {
        if (auto* doc = weak.get())
            doc->commitPluginState (id, std::move (before), std::move (after));
    };

    if (! plugin->ensureInstance (sampleRate, pluginBlockSize))
        plugin->unavailable = true;

    // The manager creates nothing for a plug-in missing from its list or blocklisted; the
    // delivery then brings null.
    plugin->manager->createInstanceAsync (plugin->description, sampleRate, pluginBlockSize,
                                          [weak, id, entry] (std::unique_ptr<juce::AudioPluginInstance> renderInstance, const juce::String&)
                                          {
                                              if (auto* doc = weak.get())
                                                  doc->onPluginRenderInstanceReady (id, entry, std::move (renderInstance));
                                          });
}

void AudioDocument::onPluginRenderInstanceReady (int id, std::shared_ptr<PluginRenderEntry> entry,
                                                 std::unique_ptr<juce::AudioPluginInstance> renderInstance)
{
    const auto current = renderEntries.find (id);
    if (current == renderEntries.end() || current->second != entry)
        return; // the instance left the stack or was attached afresh: the delivery is deleted

    const bool delivered = renderInstance != nullptr;
    if (delivered)
        entry->install (std::move (renderInstance));
    else
        entry->markRenderInstanceFailed();

    // A plug-in that works in its editor but cannot render off the message thread is left out
    // of the render, which is never made here: its lane and the export say so, and Rescan asks
    // for a render instance again.
    auto* instance = find (id);
    auto* plugin = instance != nullptr ? pluginEffectOf (*instance) : nullptr;
    const bool leftOut = ! delivered && plugin != nullptr && plugin->instance != nullptr && ! plugin->unavailable;
    if (leftOut)
        plugin->unavailable = true;

    // Background renders that came before the delivery left the plug-in out and only stand in.
    if (entry->takeMissedRender() || renderLeavesPluginOut)
        scheduleRender (true);
    else if (! leftOut)
        return;
    sendChangeMessage();
}

void AudioDocument::retryUnavailablePlugin (int id)
{
    auto* instance = find (id);
    auto* plugin = instance != nullptr ? pluginEffectOf (*instance) : nullptr;
    if (plugin == nullptr || ! plugin->unavailable)
        return;

    renderEntries.erase (id);
    plugin->renderEntry.reset();
    // Only its render instance failed: the editing instance is still there, so ask again.
    if (plugin->instance != nullptr)
        plugin->unavailable = false;
    attachPluginIfNeeded (*instance);

    if (plugin->instance != nullptr)
    {
        scheduleRender (false);
        dirty = true;
    }
    sendChangeMessage();
}

void AudioDocument::commitPluginState (int id, juce::MemoryBlock before, juce::MemoryBlock after)
{
    // A plug-in taken off the stack may still report from an open editor: not this history's step.
    if (PluginEffect::sameState (before, after) || find (id) == nullptr)
        return;
    history.push (std::make_unique<SetPluginStateCommand> (id, std::move (before), std::move (after)));
}

void AudioDocument::applyPluginState (int id, const juce::MemoryBlock& state)
{
    if (auto* instance = find (id))
        if (auto* plugin = pluginEffectOf (*instance))
            plugin->setStateBlob (state);
}

bool AudioDocument::pluginAwaitsRenderInstance() const
{
    const auto length = (juce::int64) source.getNumSamples();
    for (const auto& instance : effects)
    {
        const auto* plugin = pluginEffectOf (instance);
        if (plugin == nullptr || plugin->unavailable || plugin->instance == nullptr || plugin->renderEntry == nullptr)
            continue;
        if (EffectRendering::renderedRange (instance, length).isEmpty())
            continue;
        if (! plugin->renderEntry->hasRenderInstance() && ! plugin->renderEntry->hasRenderInstanceFailed())
            return true;
    }
    return false;
}

juce::String AudioDocument::renderProblem() const
{
    const auto length = (juce::int64) source.getNumSamples();
    for (const auto& instance : effects)
    {
        const auto* plugin = pluginEffectOf (instance);
        if (plugin == nullptr || ! plugin->rendersOnlyInItsEditor())
            continue;
        if (! EffectRendering::renderedRange (instance, length).isEmpty())
            return "The plugin " + plugin->identityString() + " " + PluginEffect::noBackgroundRenderReason;
    }
    return {};
}
