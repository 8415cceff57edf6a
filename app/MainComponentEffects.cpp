// The main component's effect picker, effect selection, snippets and plug-in effects.
#include "app/EffectCatalog.h"
#include "app/MainCommands.h"
#include "app/MainComponent.h"
#include "app/MainMenus.h"
#include "effects/NeuralDenoise.h"
#include "plugins/PluginEffect.h"
#include "ui/look/MessageBoxes.h"

namespace
{
constexpr int denoiseId = 35;
} // namespace

std::vector<EffectPickerPanel::Group> MainComponent::buildPickerModel()
{
    std::vector<EffectPickerPanel::Group> model;
    for (const auto& group : effectCatalog())
    {
        EffectPickerPanel::Group pickerGroup;
        pickerGroup.name = group.name;
        for (const auto& entry : group.entries)
            pickerGroup.items.push_back ({ entry.commandId, entry.label });
        model.push_back (std::move (pickerGroup));
    }

    knownPlugins = pluginManager.getKnownPlugins();
    model.push_back (pluginPickerGroup (knownPlugins, pluginManager.isScanning()));
    return model;
}

juce::Rectangle<int> MainComponent::effectPickerAnchor() const
{
    // The current tab's effects drawer, in this component.
    if (auto* tab = activeTab(); tab != nullptr && tab->effectsDrawer.isShowing())
        return getLocalArea (&tab->effectsDrawer, tab->effectsDrawer.getLocalBounds());
    const auto area = tabs.getBounds();
    return area.withTop (area.getBottom() - juce::jmin (effectsDrawerStrip, area.getHeight()));
}

void MainComponent::showEffectPicker()
{
    // Effects need audio to work on.
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;

    pickerOverlay.show (buildPickerModel(), effectPickerAnchor());
}

bool MainComponent::placeCatalogEffect (AudioDocument& doc, int commandId)
{
    auto placed = createCatalogEffect (commandId);
    if (placed == nullptr)
        return false;

    // Without its models Denoise would sit on the stack and change nothing: say why instead.
    if (commandId == denoiseId)
        if (const auto reason = NeuralDenoise::unavailableReason(); reason.isNotEmpty())
        {
            MessageBoxes::showWarning ("Denoise is not available", reason, this);
            return true;
        }

    if (! roomForEffects (doc, 1))
        return true;

    // A copy that failed reports through the original, which the placement keeps.
    std::shared_ptr<Effect> denoise = dynamic_cast<NeuralDenoise*> (placed.get()) != nullptr ? placed->clone() : nullptr;
    std::vector<std::unique_ptr<Effect>> list;
    list.push_back (std::move (placed));
    const auto ids = doc.applyEffects (std::move (list), effectiveSelection(), {});
    if (ids.empty())
        return true;
    selectEffect (ids.front());
    // A denoiser that failed says why once its render has run. That render is still the
    // stack's: what plays is the range as the pass left it, the pieces it finished denoised
    // (its reason says whether there were any) and the rest as it was.
    if (denoise != nullptr)
        doc.whenRendered ([weak = juce::WeakReference<MainComponent> (this), denoise] (bool rendered)
                          {
                              auto* main = weak.get();
                              auto* copy = dynamic_cast<NeuralDenoise*> (denoise.get());
                              if (main == nullptr || ! rendered || copy == nullptr)
                                  return;
                              if (const auto failure = copy->lastRenderFailure(); failure.isNotEmpty())
                                  MessageBoxes::showWarning ("Denoise did not finish", failure + " What plays is the range as the pass left it.", main); });
    return true;
}

bool MainComponent::roomForEffects (const AudioDocument& doc, size_t count)
{
    if (doc.hasRoomForEffects (count))
        return true;
    MessageBoxes::showWarning ("Effect not added", AudioDocument::stackFullMessage(), this);
    return false;
}

void MainComponent::selectEffect (int effectId)
{
    auto* tab = activeTab();
    if (tab == nullptr || effectId < 0)
        return;
    tab->effectsDrawer.lane.setSelected (effectId);
    if (tab->onEffectSelected)
        tab->onEffectSelected (effectId);
}

void MainComponent::addPluginEffect (int knownPluginIndex)
{
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0 || ! juce::isPositiveAndBelow (knownPluginIndex, knownPlugins.size()))
        return;

    // The document attaches the plug-in to its own copy; a plug-in that cannot load stays on
    // the stack marked unavailable, where the inspector offers to try again.
    if (! roomForEffects (*doc, 1))
        return;
    PluginEffect plugin (pluginManager, knownPlugins.getReference (knownPluginIndex));
    selectEffect (doc->applyEffect (plugin, effectiveSelection(), {}));
}
