#pragma once

#include <nlohmann/json.hpp>

#include <string>

/** The tools offered to the language model with every request, and the system prompt that goes
    with them. Pure functions without state: safe on any thread, several at once.

    Objects are nlohmann::json's default (key-sorted) maps, so every definition serialises its
    members in byte order of their keys whatever order they were added in; arrays keep their order.
*/
namespace ToolRegistry
{
/** The tool list of one request: the provider's tool-search entry, then every definition in
    catalogue order. `plugins` is the plug-in inventory (an array of objects with a "name");
    anything but a non-empty array means no plug-ins, and the two plug-in tools are left out.
*/
nlohmann::json toolsJson (const nlohmann::json& plugins);

/** The base prompt, followed by a hint about the plug-in tools when `plugins` is a non-empty array. */
std::string systemPrompt (const nlohmann::json& plugins);

/** The base system prompt, constant after static initialisation. */
extern const std::string system_prompt;

/** True when `plugins` is a non-empty array: the plug-in tools are offered. */
bool hasPlugins (const nlohmann::json& plugins);

/** The inventory's plug-in names in order, duplicates kept. An element that is not an object,
    or whose "name" is missing or not a string, gives "": the inventory crosses threads and must
    never make the agent thread throw.
*/
nlohmann::json pluginNames (const nlohmann::json& plugins);

//==============================================================================================
// Builders of the definitions.

/** {"name", "description", "input_schema", "defer_loading"}; the flag is written even when false. */
nlohmann::json tool (const char* name, const char* description, bool deferLoading, nlohmann::json inputSchema);

/** The input schema of a tool without arguments of its own. */
nlohmann::json noParams();

/** The optional "channel" argument shared by the effect tools. */
nlohmann::json channelProp();

/** One time-frequency patch, the element of a "regions" array. */
nlohmann::json spectralRegionSchema();

//==============================================================================================
// The definition groups, each appending its tools in catalogue order.

/** The measuring and inspecting tools. */
void addAnalysisTools (nlohmann::json& tools);

/** The level, dynamics and repair effect tools. */
void addLevelDynamicsRepairTools (nlohmann::json& tools);

/** The modulation, drive and space effect tools. */
void addModulationDriveSpaceTools (nlohmann::json& tools);

/** The destructive editing tools. */
void addEditingTools (nlohmann::json& tools);

/** The tools for the effect stack, notes and history. */
void addStackNoteHistoryTools (nlohmann::json& tools);

/** `names` becomes the "enum" of each tool's "name" argument. */
void addPluginTools (nlohmann::json& tools, const nlohmann::json& names);

/** list_files and list_snippets: appended after the file argument, so they never carry it. */
void addFileAndSnippetTools (nlohmann::json& tools);
}
