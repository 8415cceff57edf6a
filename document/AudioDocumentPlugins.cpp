// Hosted plug-in effects on a document's stack: the render entry each one shares with its
// render copies, the callbacks through which the plug-in's own editor re-renders the document
// and records undo steps, and the asynchronous delivery of the render-only instance.
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"
#include "document/EffectRendering.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"

namespace
{
constexpr int pluginBlockSize = 512;

PluginEffect* pluginEffectOf (const EffectInstance& instance)
{
    return dynamic_cast<PluginEffect*> (instance.effect.get());
}

// The render copy of a plug-in that has a working editing instance cannot apply it without a
// render instance of its own.
bool rendersOnlyOnMessageThread (const PluginEffect& plugin)
{
    if (plugin.instance == nullptr)
        return false; // a pass-through either way
    return plugin.renderEntry == nullptr || plugin.renderEntry->hasRenderInstanceFailed();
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

    if (renderInstance != nullptr)
        entry->install (std::move (renderInstance));
    else
        entry->markRenderInstanceFailed();

    // A background render that came before the delivery left the plug-in out of the published
    // audio. Render again: through the new render instance, or here when there is none.
    if (entry->takeMissedRender())
        startAsyncRender();
}

void AudioDocument::retryUnavailablePlugin (int id)
{
    auto* instance = find (id);
    auto* plugin = instance != nullptr ? pluginEffectOf (*instance) : nullptr;
    if (plugin == nullptr || ! plugin->unavailable)
        return;

    renderEntries.erase (id);
    plugin->renderEntry.reset();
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

bool AudioDocument::pluginsNeedSynchronousRender() const
{
    const auto length = (juce::int64) source.getNumSamples();
    for (const auto& instance : effects)
    {
        const auto* plugin = pluginEffectOf (instance);
        if (plugin == nullptr || EffectRendering::renderedRange (instance, length).isEmpty())
            continue;
        if (rendersOnlyOnMessageThread (*plugin))
            return true;
    }
    return false;
}
