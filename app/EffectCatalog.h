#pragma once

#include "effects/Effect.h"
#include "ui/look/EffectPickerPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

// The built-in effects the Effects menu and the effect picker offer: 26 entries in 8 groups,
// each with its command id (20 to 45) and label, in display order. Ids do not ascend within a
// group; an id always means the same effect.
struct CatalogEntry
{
    int commandId;
    const char* label;
    // The name the effect is made by (null where it is made otherwise), and the parameters a
    // click sets, written out even where they match the defaults so that a change of a default
    // elsewhere does not change what a click places.
    const char* effectName = nullptr;
    std::vector<std::pair<const char*, float>> settings = {};
};

struct CatalogGroup
{
    const char* name;
    std::vector<CatalogEntry> entries;
};

// Built once on first use and never changed.
const std::vector<CatalogGroup>& effectCatalog();

// The entry of a catalogue id; null for any other id.
const CatalogEntry* findCatalogEntry (int commandId);

// The effect a single click on a catalogue id places, with its one-click settings; null for
// any other id. The label is display text only: the effect keeps its own name.
std::unique_ptr<Effect> createCatalogEffect (int commandId);

// The picker's last group: the known plug-ins as ids 6000 + i, or, with none known, the one
// item that scans for them (id 60).
EffectPickerPanel::Group pluginPickerGroup (const juce::Array<juce::PluginDescription>& knownPlugins, bool scanning);
