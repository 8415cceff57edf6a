/*
 * Pins down what ToolRegistry builds from a plugin inventory: the JSON tool catalogue, the schema
 * fragments inside it and the system prompt. The catalogue tests call toolsJson and read the
 * returned array through the lookup helpers below, which hand out references into that array, so
 * the array must outlive them. Element 0 is the tool search entry and has no input schema or
 * deferral flag, which is why loops over definitions start at index 1. Sizes, order and texts are
 * written out literally, so adding a tool means changing the size cases, the ordered list and,
 * depending on its arguments, the counts of shared fragments.
 */
#include "agent/tools/ToolRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using nlohmann::json;

namespace
{
// Covers two awkward inventories at once: a repeated name, and an entry with no "name" at all. The
// tests expect three enum values from it, "Dup", "Dup" and "", so neither merging duplicates nor
// dropping nameless entries would pass.
const json threePlugins = json::parse (R"([{"name": "Dup"}, {"name": "Dup"}, {"vendor": "x"}])");

// Positions count the search entry at index 0, so the first real definition is found at 1. A
// missing tool gives -1, which a comparison such as "redo plus 1" has to be read with in mind: if
// both names were absent, the two sides would be -1 and 0 and still differ.
int indexOf (const json& tools, const std::string& name)
{
    for (size_t i = 0; i < tools.size(); ++i)
        if (tools[i].value ("name", "") == name)
            return (int) i;
    return -1;
}

// Throws when the tool is missing, so a test fails with the tool's name in the message instead of
// indexing with -1. The result refers into `tools` and is valid only as long as that array is.
const json& definition (const json& tools, const std::string& name)
{
    const int index = indexOf (tools, name);
    if (index < 0)
        throw std::runtime_error ("no tool " + name);
    return tools[(size_t) index];
}

// Each step uses at(), so a missing schema level or argument throws instead of yielding a null
// that might compare equal to something.
const json& argument (const json& tools, const std::string& toolName, const std::string& argumentName)
{
    return definition (tools, toolName).at ("input_schema").at ("properties").at (argumentName);
}

// Names of the definitions that satisfy `keep`, in catalogue order. Elements with a "type" key are
// skipped before `keep` runs, so a predicate may read "defer_loading" or "input_schema" without
// checking for the search entry, which has neither.
std::vector<std::string> definitionsOnly (const json& tools, const std::function<bool (const json&)>& keep)
{
    std::vector<std::string> names;
    for (const auto& element : tools)
        if (! element.contains ("type") && keep (element))
            names.push_back (element.at ("name"));
    return names;
}

// Walks every schema below an input schema; `visit` sees each one with a path for messages.
void forEachSchema (const json& schema, const std::string& path,
                    const std::function<void (const json&, const std::string&)>& visit)
{
    // The parent is visited before its children, and a return inside `visit` ends only that visit,
    // not the walk. Paths grow as in "apply_eq", "apply_eq.bands", "apply_eq.bands[]",
    // "apply_eq.bands[].freq_hz"; callers also compare them, so their format matters beyond
    // messages.
    visit (schema, path);
    if (schema.contains ("properties"))
        for (const auto& [name, property] : schema["properties"].items())
            forEachSchema (property, path + "." + name, visit);
    if (schema.contains ("items"))
        forEachSchema (schema["items"], path + "[]", visit);
}

// Keeps the array order, so comparing the result checks position, name and flag together. The
// search entry is left out because at("defer_loading") would throw on it.
std::vector<std::pair<std::string, bool>> namesAndDeferral (const json& tools)
{
    std::vector<std::pair<std::string, bool>> result;
    for (size_t i = 1; i < tools.size(); ++i)
        result.emplace_back (tools[i].at ("name"), tools[i].at ("defer_loading"));
    return result;
}
}

TEST (ToolCatalogue, SizeAndDeferralDependOnlyOnWhetherPluginsAreInstalled)
{
    struct Case
    {
        const char* inventory;
        // Includes the search entry: 65 is 1 plus 64 definitions, and an installed plugin adds
        // apply_plugin and describe_plugin, giving 67.
        size_t elements;
        int deferred;
    };
    // Null, an empty array, an object and a string all count as no plugins. One plugin and three
    // plugins give the same size, because the names go into an enum inside the two plugin tools
    // rather than becoming tools of their own. Both added tools are deferred, hence 33 becomes 35.
    const Case cases[] = {
        { "null", 65, 33 },
        { "[]", 65, 33 },
        { R"({"name": "NotAnArray"})", 65, 33 },
        { R"("text")", 65, 33 },
        { R"([{"name": "EQ"}])", 67, 35 },
        { R"([{"name": "A"}, {"name": "B"}, {"name": "C"}])", 67, 35 },
    };
    for (const auto& c : cases)
    {
        const json tools = ToolRegistry::toolsJson (json::parse (c.inventory));
        ASSERT_TRUE (tools.is_array()) << c.inventory;
        EXPECT_EQ (tools.size(), c.elements) << c.inventory;
        const auto deferred = definitionsOnly (tools, [] (const json& d)
                                               { return d.at ("defer_loading").get<bool>(); });
        EXPECT_EQ ((int) deferred.size(), c.deferred) << c.inventory;
    }
}

TEST (ToolCatalogue, StartsWithTheToolSearchEntryAlone)
{
    for (const auto& inventory : { json(), threePlugins })
    {
        const json tools = ToolRegistry::toolsJson (inventory);
        // The default json object keeps its keys sorted, so the dumped text does not depend on the
        // order in which the fields were set.
        EXPECT_EQ (tools[0].dump(), R"({"name":"tool_search_tool_bm25","type":"tool_search_tool_bm25_20251119"})");
        for (size_t i = 1; i < tools.size(); ++i)
            EXPECT_FALSE (tools[i].contains ("type")) << i;
    }
}

TEST (ToolCatalogue, DefinitionsStandInCatalogueOrderWithTheirDeferral)
{
    // The full catalogue without plugins, with true meaning deferred loading. The order is part of
    // the expectation, so moving a tool fails just as renaming it does.
    const std::vector<std::pair<std::string, bool>> expected = {
        { "get_selection_info", false },
        { "analyze_dynamics", false },
        { "analyze_spectrum", false },
        { "noise_floor", false },
        { "analyze_stereo", false },
        { "detect_clipping", false },
        { "detect_dc_offset", false },
        { "loudness_curve", false },
        { "classify_content", false },
        { "spectral_flux", false },
        { "spectral_centroid_over_time", false },
        { "detect_onsets", false },
        { "detect_tempo", false },
        { "detect_beats", false },
        { "detect_tonal_components", false },
        { "spectrogram", false },
        { "apply_gain", true },
        { "normalize", true },
        { "apply_compressor", true },
        { "apply_limiter", true },
        { "apply_fade", true },
        { "reverse", true },
        { "silence", true },
        { "denoise", true },
        { "apply_eq", true },
        { "apply_noise_gate", true },
        { "declip", true },
        { "apply_reverb", true },
        { "apply_chorus", true },
        { "apply_phaser", true },
        { "apply_saturation", true },
        { "apply_ladder_filter", true },
        { "apply_flanger", true },
        { "apply_delay", true },
        { "apply_distortion", true },
        { "apply_bitcrusher", true },
        { "apply_tremolo", true },
        { "apply_auto_pan", true },
        { "apply_stereo_widener", true },
        { "apply_ring_modulator", true },
        { "apply_overdub", true },
        { "delete_section", true },
        { "copy_section", true },
        { "cut_section", false },
        { "paste", false },
        { "set_selection", false },
        { "spectral_select", true },
        { "spectral_edit", true },
        { "convert_channels", true },
        { "set_sample_rate", true },
        { "list_effects", false },
        { "set_effect_param", false },
        { "set_effect_enabled", false },
        { "delete_effect", false },
        { "get_annotations", false },
        { "add_annotation", false },
        { "update_annotation", false },
        { "delete_annotation", false },
        { "get_beat_grid", true },
        { "set_beat_grid", true },
        { "undo", false },
        { "redo", false },
        { "list_files", false },
        { "list_snippets", false },
    };
    EXPECT_EQ (namesAndDeferral (ToolRegistry::toolsJson (json())), expected);

    auto withPlugins = expected;
    // Two entries, list_files and list_snippets, follow redo, so end() - 2 points at list_files
    // and the insertion lands directly between redo and it. The iterator must not be used after
    // the insert, which may reallocate the vector.
    const auto afterRedo = withPlugins.end() - 2;
    withPlugins.insert (afterRedo, { { "apply_plugin", true }, { "describe_plugin", true } });
    EXPECT_EQ (namesAndDeferral (ToolRegistry::toolsJson (threePlugins)), withPlugins);
}

TEST (ToolCatalogue, PluginToolsOfferTheInventoryNamesInOrder)
{
    const json tools = ToolRegistry::toolsJson (threePlugins);
    EXPECT_EQ (indexOf (tools, "apply_plugin"), indexOf (tools, "redo") + 1);
    EXPECT_EQ (indexOf (tools, "describe_plugin"), indexOf (tools, "redo") + 2);
    EXPECT_EQ (indexOf (tools, "list_files"), indexOf (tools, "redo") + 3);

    // The third plugin has only a "vendor", so its place is held by an empty string. Enum
    // positions thus match inventory positions.
    const json expectedNames = { "Dup", "Dup", "" };
    for (const char* toolName : { "apply_plugin", "describe_plugin" })
    {
        const json& name = argument (tools, toolName, "name");
        EXPECT_EQ (name.at ("type"), "string") << toolName;
        EXPECT_EQ (name.at ("enum"), expectedNames) << toolName;
        // The braces build the one-element array ["name"]; json ("name") would be a plain string
        // and would not compare equal.
        EXPECT_EQ (definition (tools, toolName).at ("input_schema").at ("required"), json { "name" }) << toolName;
    }
    EXPECT_EQ (argument (tools, "apply_plugin", "channel"), ToolRegistry::channelProp());
}

TEST (ToolCatalogue, MalformedInventoryElementsBecomeNamelessEntries)
{
    // Seven elements, of which only the sixth is an object with a string name. The bare string
    // "Loose" is not taken as a name, and the numeric and array names are not converted, so the
    // enum is five empty strings, "Real" and another empty string.
    const json inventory = json::parse (R"([42, "Loose", null, {"name": 7}, {"name": ["x"]}, {"name": "Real"}, []])");
    json tools;
    // Declared outside the macro so that the result survives it. The assertion is fatal because
    // the following checks need a built catalogue.
    ASSERT_NO_THROW (tools = ToolRegistry::toolsJson (inventory));
    ASSERT_EQ (tools.size(), 67u);
    EXPECT_EQ (argument (tools, "apply_plugin", "name").at ("enum"), json ({ "", "", "", "", "", "Real", "" }));
    // An object is not an inventory, and it yields an empty array rather than null.
    EXPECT_EQ (ToolRegistry::pluginNames (json::object()), json::array());
}

TEST (ToolCatalogue, EveryDefinitionButTheListToolsTakesAnOptionalFile)
{
    const json tools = ToolRegistry::toolsJson (threePlugins);
    // The exact schema expected of "file" wherever it appears; a reworded description fails the
    // test too.
    const json fileArgument = {
        { "type", "integer" },
        { "description", "Open file to target by its list_files 'id'. Omit for the ACTIVE file; non-active files are processed whole-file." },
    };
    for (size_t i = 1; i < tools.size(); ++i)
    {
        const std::string name = tools[i].at ("name");
        const json& schema = tools[i].at ("input_schema");
        const json& required = schema.at ("required");
        // Being optional means being absent from "required", which is checked for the two list
        // tools as well.
        EXPECT_EQ (std::count (required.begin(), required.end(), "file"), 0) << name;

        // The two list tools must have no properties whatsoever, so they are compared as whole
        // text. For the others value() falls back to null when "file" is missing, which turns the
        // omission into a failed comparison naming the tool instead of an exception.
        if (name == "list_files" || name == "list_snippets")
            EXPECT_EQ (schema.dump(), R"({"properties":{},"required":[],"type":"object"})") << name;
        else
            EXPECT_EQ (schema.at ("properties").value ("file", json()), fileArgument) << name;
    }
}

TEST (ToolCatalogue, DeleteEffectSerialisesExactly)
{
    const json tools = ToolRegistry::toolsJson (json());
    // One definition compared as a whole, including the "file" argument next to its own "id". Keys
    // come out sorted at each level, so "file" precedes "id", and only "id" is listed as required.
    EXPECT_EQ (definition (tools, "delete_effect").dump(),
               R"({"defer_loading":false,"description":"Remove an effect from the stack by id. This is undoable.",)"
               R"("input_schema":{"properties":{"file":{"description":"Open file to target by its list_files 'id'. )"
               R"(Omit for the ACTIVE file; non-active files are processed whole-file.","type":"integer"},)"
               R"("id":{"description":"Effect id from list_effects.","type":"integer"}},"required":["id"],)"
               R"("type":"object"},"name":"delete_effect"})");
}

TEST (ToolCatalogue, SchemasUseOnlyTheAllowedKeywords)
{
    // "object" is missing here on purpose of the check below: object schemas take a separate
    // branch and are accepted only in certain places.
    const std::set<std::string> argumentTypes { "number", "integer", "string", "boolean", "array" };
    const json tools = ToolRegistry::toolsJson (threePlugins);
    std::set<std::string> names;

    for (size_t i = 1; i < tools.size(); ++i)
    {
        const json& definition = tools[i];
        const std::string name = definition.at ("name");
        // insert() reports false in `second` when the name was already present, so the set doubles
        // as the uniqueness check.
        EXPECT_TRUE (names.insert (name).second) << "duplicate " << name;

        std::vector<std::string> keys;
        for (const auto& item : definition.items())
            keys.push_back (item.key());
        // Comparing the complete key list rejects extra keys as well as missing ones. It relies on
        // items() walking the keys in sorted order.
        EXPECT_EQ (keys, (std::vector<std::string> { "defer_loading", "description", "input_schema", "name" })) << name;
        EXPECT_TRUE (definition["defer_loading"].is_boolean()) << name;
        EXPECT_FALSE (definition["description"].get<std::string>().empty()) << name;

        forEachSchema (definition["input_schema"], name, [&] (const json& schema, const std::string& path)
                       {
            // A fatal assertion inside the lambda leaves only this visit; the walk then goes on
            // with the remaining schemas.
            ASSERT_TRUE (schema.is_object()) << path;
            const std::string type = schema.at ("type");
            if (type == "object")
            {
                // An object may be the input schema itself, whose path equals the tool name, or an
                // array element, whose path ends in "[]" like "apply_eq.bands[]". An argument that
                // is directly an object, such as "tool.arg", fails.
                const bool inputOrElement = path == name || path.back() == ']';
                EXPECT_TRUE (inputOrElement) << path;
                // Exactly "type", "properties" and "required", so an object schema cannot carry a
                // description either.
                EXPECT_EQ (schema.size(), 3u) << path;
                ASSERT_TRUE (schema.at ("properties").is_object()) << path;
                ASSERT_TRUE (schema.at ("required").is_array()) << path;
                // A required name without a matching property would demand an argument that the
                // schema never describes.
                for (const auto& requiredName : schema["required"])
                    EXPECT_TRUE (schema["properties"].contains (requiredName.get<std::string>())) << path;
                return;
            }
            EXPECT_EQ (argumentTypes.count (type), 1u) << path << " " << type;
            for (const auto& item : schema.items())
                EXPECT_TRUE (item.key() == "type" || item.key() == "description" || item.key() == "enum"
                             || item.key() == "items") << path << " " << item.key();
            // "items" has to be there for arrays and must not be there for other types.
            EXPECT_EQ (schema.contains ("items"), type == "array") << path;
            if (schema.contains ("enum"))
            {
                EXPECT_FALSE (schema["enum"].empty()) << path;
                // This is the one enum of integers; the values of the others must be strings. A
                // new integer enum has to be added to this condition.
                const bool integerEnum = path == "convert_channels.channels";
                for (const auto& value : schema["enum"])
                    EXPECT_EQ (integerEnum ? value.is_number_integer() : value.is_string(), true) << path;
            } });
    }
}

TEST (ToolCatalogue, ConvertChannelsOffersMonoOrStereoAsIntegers)
{
    // Takes a copy, not a reference: the catalogue is a temporary that is destroyed at the end of
    // this statement.
    const json channels = argument (ToolRegistry::toolsJson (json()), "convert_channels", "channels");
    EXPECT_EQ (channels.at ("type"), "integer");
    EXPECT_EQ (channels.at ("enum").dump(), "[1,2]");
}

TEST (ToolCatalogue, SharedFragmentsAreUsedWhereTheToolsNeedThem)
{
    const json tools = ToolRegistry::toolsJson (threePlugins);
    // value() yields null for a tool without "channel", which differs from the shared fragment, so
    // only exact uses of the fragment are kept.
    const auto withChannel = definitionsOnly (tools, [] (const json& d)
                                              { return d["input_schema"]["properties"].value ("channel", json()) == ToolRegistry::channelProp(); });
    // With plugins installed these are 21 tools whose names start with "apply_", apply_plugin
    // among them, plus the six named in the loop below.
    EXPECT_EQ (withChannel.size(), 27u);
    for (const auto& name : withChannel)
        EXPECT_TRUE (name.rfind ("apply_", 0) == 0 || name == "normalize" || name == "reverse" || name == "silence" || name == "denoise" || name == "declip" || name == "spectral_edit") << name;

    // "Without arguments" still allows the common "file" argument. That matches 14 tools offering
    // just "file" and the two list tools, whose properties are empty.
    const auto withoutArguments = definitionsOnly (tools, [] (const json& d)
                                                   {
        const auto& properties = d["input_schema"]["properties"];
        return properties.empty() || (properties.size() == 1 && properties.contains ("file")); });
    EXPECT_EQ (withoutArguments.size(), 16u);

    for (const char* name : { "spectral_select", "spectral_edit" })
    {
        const json& regions = argument (tools, name, "regions");
        EXPECT_EQ (regions.at ("type"), "array");
        EXPECT_EQ (regions.at ("items"), ToolRegistry::spectralRegionSchema()) << name;
    }
    // The same region list is mandatory for selecting but optional for editing, although both use
    // one element schema.
    EXPECT_EQ (definition (tools, "spectral_select")["input_schema"]["required"], json { "regions" });
    EXPECT_EQ (definition (tools, "spectral_edit")["input_schema"]["required"], json::array());

    const json& band = argument (tools, "apply_eq", "bands").at ("items");
    EXPECT_EQ (band.at ("required"), json ({ "filter_type", "freq_hz" }));
    EXPECT_EQ (band.at ("properties").at ("filter_type").at ("enum"),
               json ({ "peak", "lowshelf", "highshelf", "lowpass", "highpass", "notch" }));
}

TEST (ToolCatalogue, RequiredArgumentsKeepTheirOrder)
{
    const json tools = ToolRegistry::toolsJson (json());
    // JSON arrays compare element by element, so { "ratio", "threshold_db" } would not match the
    // first case.
    const std::pair<const char*, json> cases[] = {
        { "apply_compressor", { "threshold_db", "ratio" } },
        { "set_selection", { "start_s", "end_s" } },
        { "set_effect_param", { "id", "param_id", "value" } },
        { "set_effect_enabled", { "id", "enabled" } },
        { "add_annotation", { "start_s", "end_s", "text" } },
        { "update_annotation", { "id", "text" } },
        { "set_beat_grid", { "bpm" } },
    };
    for (const auto& [name, required] : cases)
        EXPECT_EQ (definition (tools, name)["input_schema"]["required"], required) << name;
}

TEST (ToolCatalogue, BuildsTheSameArrayOnSeveralThreadsAtOnce)
{
    const json expected = ToolRegistry::toolsJson (threePlugins);
    // Sized before any thread starts, so the vector does not reallocate and each thread writes to
    // its own element through a stable reference.
    std::vector<json> results (4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back ([&result]
                              { result = ToolRegistry::toolsJson (threePlugins); });
    // Joining comes before the comparison so that the writes are complete and visible, and because
    // destroying a joinable std::thread terminates the program.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ (result, expected);
}

TEST (ToolBuilders, ToolAlwaysWritesTheFlagAndTakesTheSchema)
{
    json schema = ToolRegistry::noParams();
    // A false flag must still be written out, as the dump shows; the catalogue tests read
    // "defer_loading" with at(), which throws if it is left out. The schema is moved in and not
    // read again here.
    const json definition = ToolRegistry::tool ("name_x", "Text.", false, std::move (schema));
    EXPECT_EQ (definition.dump(),
               R"({"defer_loading":false,"description":"Text.","input_schema":{"properties":{},"required":[],"type":"object"},"name":"name_x"})");
    EXPECT_TRUE (ToolRegistry::tool ("y", "", true, json::object())["defer_loading"].get<bool>());
}

TEST (ToolBuilders, RegionSchemaRequiresNothingAndListsShapesInOrder)
{
    const json region = ToolRegistry::spectralRegionSchema();
    EXPECT_EQ (region.at ("type"), "object");
    EXPECT_EQ (region.at ("required"), json::array());
    EXPECT_EQ (region.at ("properties").at ("shape").at ("enum").dump(), R"(["rectangle","ellipse","polygon"])");
    EXPECT_EQ (region["properties"].size(), 8u);
    // Each point is itself an array of numbers, so "points" is an array of arrays.
    EXPECT_EQ (region["properties"].at ("points").at ("items").dump(), R"({"items":{"type":"number"},"type":"array"})");
}

TEST (SystemPrompt, AddsThePluginHintOnlyForANonEmptyInventory)
{
    // Neither an empty array nor any object counts as installed plugins, even when the object has
    // a "name".
    for (const char* inventory : { "null", "[]", "{}", R"({"name": "X"})" })
    {
        const std::string prompt = ToolRegistry::systemPrompt (json::parse (inventory));
        // The length counts bytes, so any edit to the prompt text has to be matched here and in
        // the offsets below.
        EXPECT_EQ (prompt.size(), 971u) << inventory;
        EXPECT_EQ (prompt, ToolRegistry::system_prompt) << inventory;
    }
    // The base prompt is a single line, so the line break that begins the plugin hint is the first
    // one in the combined text.
    EXPECT_EQ (ToolRegistry::system_prompt.find ('\n'), std::string::npos);

    const std::string withPlugins = ToolRegistry::systemPrompt (json::parse (R"([{"name": "X"}])"));
    EXPECT_EQ (withPlugins.size(), 1279u);
    EXPECT_EQ (withPlugins.compare (0, 971, ToolRegistry::system_prompt), 0);
    // Index 971 is the first character after the base prompt. The hint therefore adds 1279 - 971 =
    // 308 characters, its leading line break included.
    EXPECT_EQ (withPlugins[971], '\n');
    const std::string hintStart = "\n- Third-party plugins (AU/VST3) are installed.";
    EXPECT_EQ (withPlugins.substr (971, hintStart.size()), hintStart);
    // The hint does not quote the plugin's name; names reach the model through the enums of the
    // plugin tools.
    EXPECT_EQ (withPlugins.find ("\"X\""), std::string::npos);
    // A malformed element still makes the inventory non-empty, and the length is the same as for a
    // named plugin.
    EXPECT_EQ (ToolRegistry::systemPrompt (json::parse ("[1]")).size(), 1279u);
}
