/*
 * Appends tool descriptions for the model to a JSON list the caller owns: name, prose, a flag and
 * a parameter schema. Nothing here runs a tool. The prose chains the tools together:
 * describe_plugin yields parameter ids, apply_plugin puts the effect on the stack, and
 * list_effects then gives the effect id that set_effect_param needs.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
using namespace toolschema;

// The same names go into both tools as the permitted values of "name", so a plugin that can be
// described can also be applied. Both tools are added whatever names holds; whether to offer them
// at all is up to the caller.
void addPluginTools (nlohmann::json& tools, const nlohmann::json& names)
{
    // The system prompt's plug-in hint refers to this tool and its "name" enum literally, so a
    // rename has to be made there too. The closing list holds the mandatory keys, which is why the
    // region and channel are absent from it.
    tools.push_back (tool ("apply_plugin",
                           "Insert a third-party audio plugin (Audio Unit or VST3) as an effect over the selection. The plugin processes offline with its factory-default settings; open list_effects afterwards to see it in the stack. Prefer the built-in tools (apply_eq, apply_compressor, reverb, ...) when they cover the request -- reach for a plugin when the user names one or wants an effect the built-ins don't provide.",
                           true,
                           object ({
                                       { "name", stringChoice (names, "Exact plugin name from the installed list.") },
                                       { "start_s", number ("Region start in seconds (optional; omit for whole selection).") },
                                       { "end_s", number ("Region end in seconds (optional).") },
                                       { "channel", channelProp() },
                                   },
                                   { "name" })));

    tools.push_back (tool ("describe_plugin",
                           "Return a plugin's editable parameters (id + label + current 0..1 value) without applying it. Use to discover what you can tune, then set_effect_param on the applied effect by id. Plugin parameters are normalized 0..1.",
                           true,
                           object ({
                                       { "name", stringChoice (names, "Exact plugin name from the installed list.") },
                                   },
                                   { "name" })));
}

void addFileAndSnippetTools (nlohmann::json& tools)
{
    // Files are targeted by id, whereas the snippets below are picked by name.
    tools.push_back (tool ("list_files",
                           "List every open file (tab) with its id, name, sample rate, channel count, duration, and which one is active. Call this first for any cross-file request (e.g. 'make these two files the same volume'), then pass the 'file' id to other tools to target a specific file.  Keep replies concise.",
                           false,
                           noParams()));

    tools.push_back (tool ("list_snippets",
                           "List the saved audio snippets in the library, each with name, duration, sample rate, and channel count. These are reusable audio clips; pass a snippet's name to apply_overdub to layer it over a file.",
                           false,
                           noParams()));
}
}
