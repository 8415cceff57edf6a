#include "plugins/PluginRenderCopy.h"

#include "plugins/MessageThreadCall.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginProcess.h"
#include "plugins/PluginRenderEntry.h"

#include "effects/RenderGuards.h"

#include <utility>

namespace
{
// Asks the manager on the message thread for an instance of the plug-in for one render alone, and
// waits until it has come or cannot be made: nullptr then, and when the render is asked to stop.
std::shared_ptr<PluginRenderEntry> makeOwnEntry (const juce::WeakReference<PluginManager>& manager,
                                                 const juce::PluginDescription& description, double sampleRate)
{
    auto own = std::make_shared<PluginRenderEntry>();
    const auto asked = runOnMessageThreadUnlessStopped ([&manager, &description, sampleRate, own]
                                                        {
        auto* maker = manager.get();
        if (maker == nullptr)
        {
            own->markRenderInstanceFailed();
            return;
        }
        maker->createInstanceAsync (description, sampleRate, pluginRenderBlockSize,
                                    [own] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String&)
                                    { own->deliver (std::move (instance)); }); });
    if (! asked)
        return nullptr;
    while (! own->hasRenderInstance() && ! own->hasRenderInstanceFailed())
    {
        if (renderguards::stopRequested())
            return nullptr;
        juce::Thread::sleep (PluginRenderEntry::turnPollMs);
    }
    return own->hasRenderInstance() ? own : nullptr;
}

// The render copy of a plug-in effect: a snapshot of the state and a share of the render
// entry. It runs on the render worker and touches nothing but its own data and the entry (or,
// within ScopedOwnPluginInstances, an entry of its own).
class PluginRenderProxy : public Effect
{
public:
    PluginRenderProxy (std::shared_ptr<PluginRenderEntry> entryToUse, juce::MemoryBlock blobToApply,
                       juce::int64 versionOfBlob, juce::PluginDescription pluginDescription,
                       juce::WeakReference<PluginManager> pluginMaker)
        : entry (std::move (entryToUse)), blob (std::move (blobToApply)), version (versionOfBlob),
          description (std::move (pluginDescription)), manager (std::move (pluginMaker))
    {
    }

    ~PluginRenderProxy() override = default;

    juce::String getName() const override { return description.name; }

    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override
    {
        // Without an entry the plug-in is unavailable: left out, as the document's render does.
        if (entry == nullptr)
            return;
        auto* ownInstances = ScopedOwnPluginInstances::current();
        if (ownInstances == nullptr)
        {
            entry->render (blob, version, buffer, range, sampleRate);
            return;
        }
        if (auto own = makeOwnEntry (manager, description, sampleRate))
            own->render (blob, version, buffer, range, sampleRate);
        else if (! renderguards::stopRequested())
            ownInstances->noteLeftOut (description.name);
    }

    std::unique_ptr<Effect> clone() const override
    {
        return std::make_unique<PluginRenderProxy> (entry, blob, version, description, manager);
    }

private:
    std::shared_ptr<PluginRenderEntry> entry;
    juce::MemoryBlock blob;
    juce::int64 version;
    juce::PluginDescription description;
    juce::WeakReference<PluginManager> manager;
};

thread_local ScopedOwnPluginInstances* currentOwnInstances = nullptr;
}

ScopedOwnPluginInstances::ScopedOwnPluginInstances() noexcept : previous (currentOwnInstances)
{
    currentOwnInstances = this;
}

ScopedOwnPluginInstances::~ScopedOwnPluginInstances()
{
    currentOwnInstances = previous;
}

ScopedOwnPluginInstances* ScopedOwnPluginInstances::current() noexcept
{
    return currentOwnInstances;
}

void ScopedOwnPluginInstances::noteLeftOut (const juce::String& name)
{
    pluginsLeftOut.addIfNotAlreadyThere (name);
}

std::unique_ptr<Effect> makePluginRenderCopy (std::shared_ptr<PluginRenderEntry> entry, juce::MemoryBlock state,
                                              juce::int64 version, juce::PluginDescription description,
                                              juce::WeakReference<PluginManager> manager)
{
    return std::make_unique<PluginRenderProxy> (std::move (entry), std::move (state), version, std::move (description),
                                                std::move (manager));
}
