/*
 * Turns a command id into a ready effect and supplies the groups a picker lists. One static table
 * holds the ids, labels, creation names and settings; findCatalogEntry searches it, and
 * createCatalogEffect makes the effect of the entry found and then applies its settings. The
 * plug-in group is built afresh on each call from the list it is given, since that list, unlike
 * the table, can change while the program runs.
 */
#include "app/EffectCatalog.h"

#include "app/MainCommands.h"
#include "app/MainMenus.h"

#include "effects/EffectCatalogue.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"

namespace
{
// One peaking band at 1 kHz, flat: the equaliser made by name has a band layout of its own.
std::unique_ptr<Effect> flatOneBandEq()
{
    return std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> (1)); // a default band is that
}

// Chooses how to make the effect: by name where the entry has one, else by id. Only 29 and 44 have
// no name, and 44 is what reaches the last line, so a further entry without a name needs a branch
// of its own above it or it becomes an Overdub.
std::unique_ptr<Effect> makeEntryEffect (const CatalogEntry& entry)
{
    if (entry.effectName != nullptr)
        return EffectSerialization::createEffectByName (entry.effectName);
    if (entry.commandId == 29)
        return flatOneBandEq();
    return std::make_unique<Overdub>(); // made with its source, never by name
}
} // namespace

std::unique_ptr<Effect> createCatalogEffect (int commandId)
{
    const auto* entry = findCatalogEntry (commandId);
    if (entry == nullptr)
        return nullptr;
    auto effect = makeEntryEffect (*entry);
    // The settings go on after creation and overwrite what the effect started with; id 29 lists
    // none, so its equaliser stays as flatOneBandEq made it.
    for (const auto& [id, value] : entry->settings)
        effect->setParameter (id, value);
    return effect;
}

const std::vector<CatalogGroup>& effectCatalog()
{
    // Order here is display order, and lookups go by id, so entries can be moved freely but an id
    // must stay unique. The second string is what creation uses and may differ from the label, as
    // with "Noise Gate" and "NoiseGate". Fade In and Fade Out differ in their settings only by
    // direction, 0 against 1.
    static const std::vector<CatalogGroup> groups {
        { "Level & Utility",
          { { 20, "Gain", "Gain", { { "db", 0.0f } } },
            { 21, "Fade In", "Fade In", { { "direction", 0.0f }, { "curve", 0.0f } } },
            { 22, "Fade Out", "Fade Out", { { "direction", 1.0f }, { "curve", 0.0f } } },
            { 24, "Normalize", "Normalize", { { "mode", 0.0f }, { "peak_db", 0.0f }, { "target_lufs", -14.0f }, { "ceiling_db", -1.0f } } },
            { 25, "Silence", "Silence" },
            { 23, "Reverse", "Reverse" } } },
        { "Dynamics",
          { { 26, "Compressor", "Compressor", { { "threshold_db", -18.0f }, { "ratio", 4.0f }, { "attack_ms", 10.0f }, { "release_ms", 100.0f }, { "makeup_db", 0.0f } } },
            { 27, "Limiter", "Limiter", { { "ceiling_db", -1.0f }, { "release_ms", 100.0f } } },
            { 28, "Noise Gate", "NoiseGate", { { "threshold_db", -40.0f }, { "ratio", 10.0f }, { "attack_ms", 1.0f }, { "release_ms", 100.0f } } } } },
        { "Equalization",
          { { 29, "Parametric EQ" },
            { 34, "Ladder Filter", "LadderFilter", { { "cutoff_hz", 1000.0f }, { "resonance", 0.0f }, { "drive", 1.0f }, { "mode", 0.0f } } } } },
        { "Modulation",
          { { 31, "Chorus", "Chorus", { { "rate_hz", 1.0f }, { "depth", 0.25f }, { "centre_delay_ms", 7.0f }, { "feedback", 0.0f }, { "mix", 0.5f } } },
            { 36, "Flanger", "Flanger", { { "rate_hz", 0.2f }, { "depth", 0.6f }, { "centre_delay_ms", 2.0f }, { "feedback", 0.5f }, { "mix", 0.5f } } },
            { 32, "Phaser", "Phaser", { { "rate_hz", 1.0f }, { "depth", 0.5f }, { "centre_freq_hz", 1000.0f }, { "feedback", 0.0f }, { "mix", 0.5f } } },
            { 40, "Tremolo", "Tremolo", { { "rate_hz", 5.0f }, { "depth", 0.5f }, { "waveform", 0.0f } } },
            { 41, "Auto-Pan", "Auto-Pan", { { "rate_hz", 1.0f }, { "depth", 1.0f }, { "waveform", 0.0f } } },
            { 43, "Ring Modulator", "Ring Modulator", { { "carrier_hz", 200.0f }, { "mix", 1.0f } } } } },
        { "Distortion",
          { { 33, "Saturation", "Saturation", { { "drive_db", 6.0f }, { "mode", 0.0f } } },
            { 38, "Distortion", "Distortion", { { "drive_db", 18.0f }, { "mode", 0.0f }, { "tone", 0.7f }, { "bias", 0.0f }, { "mix", 1.0f }, { "level_db", 0.0f } } },
            { 39, "Bitcrusher", "Bitcrusher", { { "sample_rate_hz", 8000.0f }, { "bit_depth", 8.0f }, { "mix", 1.0f } } } } },
        { "Time & Space",
          { { 30, "Reverb", "Reverb", { { "room_size", 0.5f }, { "damping", 0.5f }, { "wet_level", 0.33f }, { "dry_level", 0.4f }, { "width", 1.0f } } },
            { 37, "Delay / Echo", "Delay", { { "delay_ms", 300.0f }, { "feedback", 0.35f }, { "mix", 0.35f }, { "ping_pong", 0.0f } } },
            { 42, "Stereo Widener", "Stereo Widener", { { "width", 1.3f } } } } },
        { "Restoration",
          { { 35, "Denoise", "Denoise", { { "max_attenuation_db", 100.0f } } },
            { 45, "Declip", "Declip", { { "threshold_db", -0.001f }, { "headroom_db", 0.0f }, { "method", 0.0f } } } } },
        { "Layering", { { 44, "Overdub", nullptr, { { "mix", 0.5f } } } } },
    };
    return groups;
}

// The pointer leads into the static table, so callers may keep it and must not delete it. The scan
// stops at the first match.
const CatalogEntry* findCatalogEntry (int commandId)
{
    for (const auto& group : effectCatalog())
        for (const auto& entry : group.entries)
            if (entry.commandId == commandId)
                return &entry;
    return nullptr;
}

EffectPickerPanel::Group pluginPickerGroup (const juce::Array<juce::PluginDescription>& knownPlugins, bool scanning)
{
    EffectPickerPanel::Group plugins;
    plugins.name = "Plugins";
    // The id carries the plug-in's position, so the third one gets firstPlugin + 2. Whoever
    // handles the command must read the same list in the same order, or the id means another
    // plug-in.
    for (int i = 0; i < knownPlugins.size(); ++i)
        plugins.items.push_back ({ CommandIds::firstPlugin + i, MainMenus::pluginItemText (knownPlugins.getReference (i)) });
    // With nothing found yet the group still offers the way to find something.
    if (plugins.items.empty())
        plugins.items.push_back ({ CommandIds::scanPlugins, juce::String::fromUTF8 (scanning ? "Scanning…" : "Scan for Plugins…") });
    return plugins;
}
