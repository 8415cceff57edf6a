/*
 * Turns an effect instance into a JSON object and back. Writing an ordinary effect stores its
 * placement and parameters, then one extra member for a plugin, a spectral edit or an overdub with
 * audio. Reading takes the placement first, then picks a builder by the plugin object or the name.
 * What cannot be built becomes a placeholder around its whole JSON, and writing a placeholder
 * patches only the placement that changed, so a load and save keeps data this code cannot
 * interpret. Overdub audio passes through the caller's asset functions, leaving just an entry name
 * in the JSON.
 */
#include "document/EffectSerialization.h"

#include "document/JsonText.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/SpectralEdit.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"

#include <algorithm>
#include <limits>

namespace
{
// A stored version above this adds a warning but does not stop the load.
constexpr int currentSchemaVersion = 1;
constexpr int mostEqBands = 8;
// Stands in when a stored overdub has no "sourceRate".
constexpr double defaultOverdubRate = 44100.0;

const char* const unknownEffectReason = "This effect isn't available in this version of the app.";
const char* const unreadablePluginReason = "The plugin's description could not be read.";

// Gives fallback when object is not a JSON object or lacks the key. A member that is present but
// null is returned as it is, so a null "enabled" reads as false even though its fallback is true.
juce::var propertyOr (const juce::var& object, const juce::Identifier& key, const juce::var& fallback)
{
    const auto* dynamic = object.getDynamicObject();
    return dynamic != nullptr && dynamic->hasProperty (key) ? dynamic->getProperty (key) : fallback;
}

// juce::var::isObject is true for arrays too.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

juce::var regionToVar (const EffectRegion& region)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("fullFile", region.fullFile);
    object->setProperty ("start", region.start);
    object->setProperty ("end", region.end);
    // The returned var takes over the object by reference count, so release leaks nothing.
    return object.release();
}

EffectRegion regionFromVar (const juce::var& value)
{
    // The defaults of a fresh region serve as fallbacks, so a missing or malformed "region" reads
    // as the full file.
    EffectRegion region;
    region.fullFile = (bool) propertyOr (value, "fullFile", region.fullFile);
    region.start = JsonText::toInt64 (propertyOr (value, "start", region.start), region.start);
    region.end = JsonText::toInt64 (propertyOr (value, "end", region.end), region.end);
    return region;
}

juce::var channelsToVar (const std::vector<int>& channels)
{
    juce::Array<juce::var> list;
    for (const int channel : channels)
        list.add (channel);
    return list;
}

std::vector<int> channelsFromVar (const juce::var& value)
{
    std::vector<int> channels;
    // Anything but an array gives an empty list, which means every channel.
    if (const auto* list = value.getArray())
        for (const auto& element : *list)
            channels.push_back (JsonText::toInt (element, 0));
    return channels;
}

// The reader takes back only "id" and "value"; the label, unit and choices are written as
// description and ignored on load.
juce::var paramToVar (const Effect::Param& param)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", param.id);
    object->setProperty ("value", (double) param.value);
    object->setProperty ("label", param.label);
    object->setProperty ("unit", param.unit);
    object->setProperty ("isChoice", param.isChoice);
    if (param.isChoice)
    {
        juce::Array<juce::var> choices;
        for (const auto& choice : param.choices)
            choices.add (choice);
        object->setProperty ("choices", choices);
    }
    return object.release();
}

juce::var storedParams (const Effect& effect)
{
    juce::Array<juce::var> list;
    for (const auto& param : effect.getParameters())
        list.add (paramToVar (param));
    return list;
}

// Hands each stored pair to the effect in array order. Elements that are not objects are skipped,
// and a missing value is passed as 0. The effect must already have its final shape, such as its
// band count, before this runs.
void applyParams (Effect& effect, const juce::var& params)
{
    if (const auto* list = params.getArray())
        for (const auto& element : *list)
            if (isJsonObject (element))
                effect.setParameter (element.getProperty ("id", {}).toString(),
                                     (float) (double) element.getProperty ("value", 0.0));
}

// The placement members every stored effect carries, from the instance as it stands now.
void writePlacement (juce::DynamicObject& object, const EffectInstance& instance)
{
    // setProperty replaces an existing member, so calling this on an object that already has an
    // "id" does not duplicate it.
    object.setProperty ("id", instance.id);
    object.setProperty ("enabled", instance.enabled);
    object.setProperty ("orphaned", instance.orphaned);
    object.setProperty ("region", regionToVar (instance.region));
    object.setProperty ("channels", channelsToVar (instance.channels));
}

// The placement as the reader takes it from a stored object.
EffectInstance placementFromVar (const juce::var& json)
{
    // placeholderToVar reads stored JSON through this same function to find what changed, so a
    // default altered here also alters what counts as a change there.
    EffectInstance instance;
    instance.id = JsonText::toInt (propertyOr (json, "id", 0), 0);
    instance.enabled = (bool) propertyOr (json, "enabled", true);
    instance.orphaned = (bool) propertyOr (json, "orphaned", false);
    instance.region = regionFromVar (json.getProperty ("region", {}));
    instance.channels = channelsFromVar (json.getProperty ("channels", {}));
    return instance;
}

// The stored region with only the members that moved rewritten; members a newer version keeps
// there stay as they are.
juce::var mergedRegion (const juce::var& stored, const EffectRegion& was, const EffectRegion& now)
{
    // Works on a clone, since vars share their object and a write would otherwise reach the stored
    // JSON. A region that was missing or not an object starts out empty and gets only the moved
    // members.
    auto region = isJsonObject (stored) ? stored.clone() : juce::var (new juce::DynamicObject());
    auto& object = *region.getDynamicObject();
    if (now.fullFile != was.fullFile)
        object.setProperty ("fullFile", now.fullFile);
    if (now.start != was.start)
        object.setProperty ("start", now.start);
    if (now.end != was.end)
        object.setProperty ("end", now.end);
    return region;
}

// A placeholder writes back the object it was read from, with only what has changed since
// brought up to date: an edit before it moves its region like any other effect's, while every
// member this build does not know, and every member left at its default, stays as stored.
juce::var placeholderToVar (const UnresolvedEffect& placeholder, const EffectInstance& instance)
{
    // JSON that is not an object has no members to update, so it goes back untouched.
    if (! isJsonObject (placeholder.json))
        return placeholder.json;
    // Reading the stored form with the loader's defaults makes an absent member compare equal to
    // an untouched one: without "enabled" both sides are true, and nothing is added.
    const auto was = placementFromVar (placeholder.json);
    // The placeholder's own JSON must stay as it was read, because the next save compares against
    // it again.
    auto copy = placeholder.json.clone();
    auto& object = *copy.getDynamicObject();
    if (instance.id != was.id)
        object.setProperty ("id", instance.id);
    if (instance.enabled != was.enabled)
        object.setProperty ("enabled", instance.enabled);
    if (instance.orphaned != was.orphaned)
        object.setProperty ("orphaned", instance.orphaned);
    // If an edit shifts a region of 100 to 300 by 50, start and end are rewritten as 150 and 350,
    // and "fullFile" is left alone.
    if (instance.region.fullFile != was.region.fullFile || instance.region.start != was.region.start || instance.region.end != was.region.end)
        object.setProperty ("region", mergedRegion (object.getProperty ("region"), was.region, instance.region));
    if (instance.channels != was.channels)
        object.setProperty ("channels", channelsToVar (instance.channels));
    return copy;
}

juce::var pluginToVar (const PluginEffect& plugin)
{
    auto object = std::make_unique<juce::DynamicObject>();
    if (const auto xml = plugin.description.createXml())
        object->setProperty ("xml", xml->toString());
    // An empty state is left out, and the reader then sets none.
    if (! plugin.stateBlob.isEmpty())
        object->setProperty ("state", plugin.stateBlob.toBase64Encoding());
    return object.release();
}

// Needs a callable writeAsset. The id goes into the label handed to it; the name it returns is
// what "audioEntry" keeps for reading the audio back.
juce::var overdubToVar (const Overdub& overdub, int id, const EffectSerialization::WriteAsset& writeAsset)
{
    auto object = std::make_unique<juce::DynamicObject>();
    // Stored as its samples whatever it is held as: the project's asset is the same.
    object->setProperty ("audioEntry", writeAsset (overdub.storedClip(), overdub.sourceRate, "overdub_" + juce::String (id)));
    object->setProperty ("sourceRate", overdub.sourceRate);
    object->setProperty ("sourceLabel", overdub.sourceLabel);
    return object.release();
}

std::unique_ptr<Effect> placeholderFor (const juce::var& json, const juce::String& name, const char* fallbackName,
                                        const char* reason)
{
    // The whole JSON goes along so that a later save can write it back. The second argument falls
    // back to a stock name when the stored one is empty; the third keeps the stored name as it
    // was.
    return std::make_unique<UnresolvedEffect> (json, name.isNotEmpty() ? name : juce::String (fallbackName), name,
                                               juce::String (reason));
}

std::unique_ptr<Effect> pluginFromVar (const juce::var& json, const juce::var& plugin, const juce::String& name,
                                       PluginManager& plugins)
{
    const auto xmlText = plugin.getProperty ("xml", {}).toString();
    // Empty text is not parsed, and ends in the same placeholder as text that fails to parse.
    const auto xml = xmlText.isNotEmpty() ? juce::parseXML (xmlText) : nullptr;
    juce::PluginDescription description;
    if (xml == nullptr || ! description.loadFromXml (*xml))
        return placeholderFor (json, name, "Unavailable plugin", unreadablePluginReason);

    auto effect = std::make_unique<PluginEffect> (plugins, description);
    const auto stateText = plugin.getProperty ("state", {}).toString();
    juce::MemoryBlock state;
    // State that is missing, undecodable or empty is skipped: the plugin is still created, just
    // without stored state.
    if (stateText.isNotEmpty() && state.fromBase64Encoding (stateText) && state.getSize() > 0)
        effect->setStateBlob (state);
    return effect;
}

// Gives an overdub even when its audio cannot be read; it then has its parameters but no source
// set here.
std::unique_ptr<Effect> overdubFromVar (const juce::var& json, const EffectSerialization::ReadAsset& readAsset)
{
    auto overdub = std::make_unique<Overdub>();
    applyParams (*overdub, json.getProperty ("params", {}));

    juce::String entryName;
    double rate = defaultOverdubRate;
    // rate starts as the stored rate, and readAsset may replace it. It is therefore passed to
    // setSource only after the read, so that the samples and their rate agree.
    if (readAsset && EffectSerialization::storedOverdubAudio (json, entryName, rate))
        if (auto audio = readAsset (entryName, rate))
            overdub->setSource (std::move (audio), rate, json["overdub"].getProperty ("sourceLabel", {}).toString());
    return overdub;
}

std::unique_ptr<Effect> spectralEditFromVar (const juce::var& json)
{
    auto edit = std::make_unique<SpectralEdit>();
    edit->mask = SpectralMask::fromVar (json.getProperty ("spectralMask", {}));
    applyParams (*edit, json.getProperty ("params", {}));
    return edit;
}

std::unique_ptr<Effect> builtInFromVar (const juce::var& json, const juce::String& name, int savedVersion,
                                        juce::StringArray& warnings)
{
    // An effect this build lacks gets the one warning that it could not be loaded; whether its
    // settings are newer says nothing more.
    auto effect = name == "EQ" ? nullptr : EffectSerialization::createEffectByName (name);
    if (name != "EQ" && effect == nullptr)
        return placeholderFor (json, name, "Unknown effect", unknownEffectReason);

    // Cloned so that a migration can rewrite the parameters without changing the caller's JSON.
    auto params = json.getProperty ("params", {}).clone();
    EffectSerialization::migrateParams (name, savedVersion, currentSchemaVersion, params, warnings);
    if (name == "EQ")
    {
        // Parameters that name no band still give one band, and a highest id of "b11_" counts as
        // 12 and is cut to 8.
        const int bands = std::clamp (EffectSerialization::eqBandCountFromParams (params), 1, mostEqBands);
        effect = std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> ((size_t) bands));
    }
    // Comes last, once the parameters are migrated and the EQ has the bands they refer to.
    applyParams (*effect, params);
    return effect;
}
}

namespace EffectSerialization
{
juce::var paramsToVar (const Effect& effect)
{
    return storedParams (effect);
}

// Counts up to the highest index named, not the number of distinct bands: ids for band 5 alone
// give 6, so that index 5 exists when the parameters are applied.
int eqBandCountFromParams (const juce::var& params)
{
    const auto* list = params.getArray();
    if (list == nullptr)
        return 0;

    // Saturating: an index of the largest int still counts without wrapping.
    juce::int64 highest = -1;
    for (const auto& element : *list)
    {
        if (! isJsonObject (element))
            continue;
        const auto id = element.getProperty ("id", {}).toString();
        const int underscore = id.indexOfChar ('_');
        // The underscore must leave room for at least one character after the "b". In "b2_gain" it
        // sits at 2, the text between is "2", and the count becomes 3; "b_gain" is passed over.
        if (id.startsWith ("b") && underscore >= 2)
            highest = std::max (highest, ParametricEQ::bandIndexFromText (id.substring (1, underscore)));
    }
    // With no band found, highest is still -1 and the result is 0.
    return (int) std::min<juce::int64> (highest + 1, std::numeric_limits<int>::max());
}

// Leaves the parameters alone and only compares versions: 2 against a current 1 adds the warning,
// while equal or older versions pass silently.
void migrateParams (const juce::String& effectName, int savedVersion, int currentVersion, juce::var&,
                    juce::StringArray& warnings)
{
    // Every schema is still at its first version: nothing to bring forward yet.
    if (savedVersion > currentVersion)
        warnings.add ("Effect \"" + effectName + "\" was saved by a newer version; some settings may not apply.");
}

juce::var serializeEffectInstance (const EffectInstance& instance, const WriteAsset& writeAsset)
{
    if (instance.effect == nullptr)
        return {};
    const auto& effect = *instance.effect;
    // Placeholders leave here first, since the general path would write a new object from the
    // effect and lose the members kept in the stored one.
    if (const auto* placeholder = dynamic_cast<const UnresolvedEffect*> (&effect))
        return placeholderToVar (*placeholder, instance);

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", instance.id);
    object->setProperty ("name", effect.getName());
    object->setProperty ("version", effect.getVersion());
    writePlacement (*object, instance); // "id" keeps its place at the front
    object->setProperty ("params", storedParams (effect));

    // The kind is taken from the effect's type here, while the reader goes by the "plugin" object
    // and the name. The two must keep agreeing for an effect to come back as the same kind.
    if (const auto* plugin = dynamic_cast<const PluginEffect*> (&effect))
        object->setProperty ("plugin", pluginToVar (*plugin));
    else if (const auto* edit = dynamic_cast<const SpectralEdit*> (&effect))
        object->setProperty ("spectralMask", edit->mask.toVar());
    else if (const auto* overdub = dynamic_cast<const Overdub*> (&effect))
        if (overdub->hasClip() && writeAsset)
            object->setProperty ("overdub", overdubToVar (*overdub, instance.id, writeAsset));

    return object.release();
}

bool storedOverdubAudio (const juce::var& json, juce::String& entryName, double& sampleRate)
{
    // A "plugin" object decides the matter, whatever the name says.
    const auto stored = json.getProperty ("overdub", {});
    // Must match the order of choices in deserializeEffectInstance: an object named "Overdub" that
    // also has a "plugin" object loads as a plugin, so its audio is not reported. On false, both
    // output arguments keep their values.
    if (isJsonObject (json.getProperty ("plugin", {})) || json.getProperty ("name", {}).toString() != "Overdub" || ! isJsonObject (stored))
        return false;
    entryName = stored.getProperty ("audioEntry", {}).toString();
    sampleRate = propertyOr (stored, "sourceRate", defaultOverdubRate);
    return true;
}

EffectInstance deserializeEffectInstance (const juce::var& json, PluginManager& plugins, const ReadAsset& readAsset,
                                          juce::StringArray& warnings)
{
    // Read before the effect and independently of it, so a placeholder has an id, region and
    // channels like any other instance.
    auto instance = placementFromVar (json);
    const auto name = json.getProperty ("name", {}).toString();
    // An object without a version counts as version 1, which raises no warning.
    const int version = JsonText::toInt (propertyOr (json, "version", 1), 1);
    const auto plugin = json.getProperty ("plugin", {});

    // A "plugin" object decides the matter, whatever the name says.
    if (isJsonObject (plugin))
        instance.effect = pluginFromVar (json, plugin, name, plugins);
    else if (name == "Overdub")
        instance.effect = overdubFromVar (json, readAsset);
    else if (name == "Spectral Edit")
        instance.effect = spectralEditFromVar (json);
    else
        instance.effect = builtInFromVar (json, name, version, warnings);
    // Every branch above returns a non-null effect, so the instance can be serialized again.
    return instance;
}

EffectInstance deserializeEffectInstance (const juce::var& json, PluginManager& plugins, const ReadAsset& readAsset)
{
    // Warnings are still collected, then dropped with this list; the resulting instance is the
    // same.
    juce::StringArray ignored;
    return deserializeEffectInstance (json, plugins, readAsset, ignored);
}
}
