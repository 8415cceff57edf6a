/*
 * Builds the list of tools offered to the language model with a request. The list starts with the
 * search entry, grows group by group and gains the plug-in tools only when there is an inventory.
 * The file argument is then stamped on everything gathered so far, so a group's place before or
 * after that pass decides whether its tools can target another open file.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
namespace
{
    // The provider's BM25 tool search, through which the model finds the deferred definitions.
    nlohmann::json toolSearchEntry()
    {
        nlohmann::json entry = nlohmann::json::object();
        // This key also makes addFileArgument skip the entry.
        entry["type"] = "tool_search_tool_bm25_20251119";
        entry["name"] = "tool_search_tool_bm25";
        return entry;
    }

    nlohmann::json fileArgument()
    {
        return toolschema::integer ("Open file to target by its list_files 'id'. Omit for the ACTIVE file; non-active files are processed whole-file.");
    }

    // Every definition built so far may target another open file; the tool-search entry is
    // recognised by its "type" and left alone.
    void addFileArgument (nlohmann::json& tools)
    {
        for (auto& element : tools)
        {
            if (element.is_object() && element.contains ("type"))
                continue;

            // On a mutable value, [] creates missing keys, so a definition without properties gets
            // a null here, made an object below.
            auto& properties = element["input_schema"]["properties"];
            if (! properties.is_object())
                properties = nlohmann::json::object();
            properties["file"] = fileArgument();
        }
    }
}

bool hasPlugins (const nlohmann::json& plugins)
{
    return plugins.is_array() && ! plugins.empty();
}

nlohmann::json pluginNames (const nlohmann::json& plugins)
{
    nlohmann::json names = nlohmann::json::array();
    if (! plugins.is_array())
        return names;

    for (const auto& plugin : plugins)
    {
        // Tested in this order because [] on a const object requires the key to exist.
        const bool named = plugin.is_object() && plugin.contains ("name") && plugin["name"].is_string();
        names.push_back (named ? plugin["name"].get<std::string>() : std::string());
    }
    return names;
}

nlohmann::json toolsJson (const nlohmann::json& plugins)
{
    nlohmann::json tools = nlohmann::json::array();
    tools.push_back (toolSearchEntry());

    addAnalysisTools (tools);
    addLevelDynamicsRepairTools (tools);
    addModulationDriveSpaceTools (tools);
    addEditingTools (tools);
    addStackNoteHistoryTools (tools);

    // Without names, the plug-in tools would offer an empty list of choices.
    if (hasPlugins (plugins))
        addPluginTools (tools, pluginNames (plugins));

    addFileArgument (tools);
    addFileAndSnippetTools (tools);
    return tools;
}
}
