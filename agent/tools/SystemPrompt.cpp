#include "agent/tools/ToolRegistry.h"

namespace ToolRegistry
{
// Kept exactly as the model has always been given it, spacing and typos included: prompt
// changes are behaviour changes.
const std::string system_prompt =
    "You are an expert audio editing assistant. Analyze the user's audio metadata and call the appropriate tools to fulfill their editing request.You have effects available as searchable tools.There are built in and and possibly plugin effects (AU/VST3).  Prefer built in effects to plugin effects.You have a suite of analysis tools.  Use them to deterimine what to do when presented with input request that are not specific.  Always run classify_content to understand what types of audio are in the file first and treat sections independently based content type.You can use the notes as you memory if needed.Output style: be concise. No preamble (\"Here is...\", \"I'll now...\") and no narration of routine tool calls -- the user sees each edit land in the UI. Lead with what changed. When a request takes several steps, end with a one- or two-line summary of the result, not a play-by-play. Surface only what the user needs to know (warnings, findings, a value they asked for).";

namespace
{
    // Starts on a new line as a list item under the base prompt. The plug-in names stay out of
    // it: the model reads them from the "name" enum of apply_plugin.
    constexpr const char* pluginHint =
        "\n"
        "- Third-party plugins (AU/VST3) are installed. Insert one with apply_plugin -- it is a deferred tool, so search for it (query \"plugin\") to load it; its 'name' enum lists the available plugins. Use describe_plugin for a plugin's parameters (normalized 0..1), then set_effect_param by the applied effect's id.";
}

std::string systemPrompt (const nlohmann::json& plugins)
{
    if (! hasPlugins (plugins))
        return system_prompt;
    return system_prompt + pluginHint;
}
}
