// The main component's effect picker, effect selection, snippets and plug-in effects.
#include "app/EffectCatalog.h"
#include "app/MainCommands.h"
#include "app/MainComponent.h"
#include "app/MainMenus.h"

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
    EffectPickerPanel::Group plugins;
    plugins.name = "Plugins";
    for (int i = 0; i < knownPlugins.size(); ++i)
        plugins.items.push_back ({ CommandIds::firstPlugin + i, MainMenus::pluginItemText (knownPlugins.getReference (i)) });
    if (! plugins.items.empty())
        model.push_back (std::move (plugins));
    return model;
}

void MainComponent::showEffectPicker()
{
    // Effects need audio to work on.
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;

    // Anchored above the bottom of the document area, where the effects drawer sits.
    const auto area = tabs.getBounds();
    pickerOverlay.show (buildPickerModel(), area.withTop (area.getBottom() - 36));
    scrim.setBounds (getLocalBounds());
}

void MainComponent::selectEffect (int effectId)
{
    auto* doc = activeDoc();
    if (doc == nullptr || effectId < 0)
        return;
    inspector.setTarget (doc, effectId);
    revealPane ("Effect");
}

void MainComponent::prunePluginWindows()
{
    for (auto it = pluginWindows.begin(); it != pluginWindows.end();)
    {
        auto* doc = it->first.first;
        const auto gone = doc == observedDocument && doc->find (it->first.second) == nullptr;
        it = gone ? pluginWindows.erase (it) : std::next (it);
    }
}

// Grown by the snippet and plug-in work; until then these do nothing.
void MainComponent::captureSelectionToSnippet() {}
void MainComponent::captureEffectToSnippet (const std::vector<int>&, int) {}
void MainComponent::insertSnippet (const Snippet&) {}
void MainComponent::dropSnippet (int, juce::int64, int) {}
void MainComponent::applyEffectSnippet (int) {}
void MainComponent::openPluginEditor (int) {}
void MainComponent::addPluginEffect (int) {}
