/*
 * Builds the JSON from which tool definitions are put together: the definition itself, and
 * ready-made schemas for empty input, a channel argument and a spectral region. The functions keep
 * no state and return a fresh value on each call, so a caller may alter what it gets.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
// The schema is taken by value and moved in, so a caller can pass a temporary without a deep copy.
nlohmann::json tool (const char* name, const char* description, bool deferLoading, nlohmann::json inputSchema)
{
    nlohmann::json definition = nlohmann::json::object();
    definition["name"] = name;
    definition["description"] = description;
    definition["input_schema"] = std::move (inputSchema);
    definition["defer_loading"] = deferLoading;
    return definition;
}

nlohmann::json noParams()
{
    return toolschema::object ({});
}

// The default named here has to agree with parseChannels, which reads a missing "channel" as
// "all".
nlohmann::json channelProp()
{
    return toolschema::text ("Channel to affect (default 'all'): a speaker name/abbreviation (e.g. 'left'/'l', 'center'/'c', 'lfe') or 1-based index; mono accepts only 'all'.");
}

// When 'points' is needed is said only in its description. A triangle would be [[1.0, 400], [1.5,
// 900], [2.0, 400]], each inner array one vertex.
nlohmann::json spectralRegionSchema()
{
    using namespace toolschema;

    return object ({
        { "shape", stringChoice ({ "rectangle", "ellipse", "polygon" }, "Patch shape (default 'rectangle'). 'ellipse' is a soft oval inscribed in the box; 'polygon' traces an arbitrary outline given by 'points' (use it for irregular sounds).") },
        { "start_s", number ("Box start time in seconds. For rectangle/ellipse this is the left edge; for polygon it's optional (derived from points).") },
        { "end_s", number ("Box end time in seconds (exclusive).") },
        { "low_hz", number ("Box low frequency in Hz (bottom edge).") },
        { "high_hz", number ("Box high frequency in Hz (top edge).") },
        { "points", arrayOf (plainArrayOf (plain ("number")), "Polygon vertices as [second, hz] pairs, in order. Required when shape='polygon'; ignored otherwise.") },
        { "feather_hz", number ("Soft-edge width in Hz (default ~50). Softens the frequency edge to avoid ringing; 0 = hard edge.") },
        { "feather_ms", number ("Soft-edge width in milliseconds (default ~20). Softens the time edge; 0 = hard edge.") },
    });
}
}
