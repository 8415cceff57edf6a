/*
 * Checks the argument names, types, enums and required lists of the whole tool catalogue against a
 * handwritten table. The test builds the catalogue for one plugin, reduces each definition to a
 * Signature, turns that and the table's row into text and compares the two. The table's strings
 * must therefore follow the exact notation that signatureOf produces, down to spaces and member
 * order. Descriptions are not compared, so rewording them leaves this test alone, while adding a
 * tool or an argument needs a change to the table.
 */
#include "agent/tools/ToolRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using nlohmann::json;

// The machine-readable half of every definition: what the model must send. A renamed argument,
// a lost "required" entry, a changed type or enum shows here even when the descriptions stay.
namespace
{
// One argument as text: its type, its enum values (as JSON, so 1 and "1" differ) and, for
// arrays, the signature of the elements; an object lists its members and its "required".
std::string signatureOf (const json& schema)
{
    // A schema without a "type" shows up as "?", which matches no row of the table, so the
    // omission appears as a readable difference rather than an exception.
    const std::string type = schema.value ("type", "?");

    // Recurses into the element schema, so a list of points becomes "array<array<number>>".
    // Missing "items" falls back to an empty object and reads "array<?>".
    if (type == "array")
        return "array<" + signatureOf (schema.value ("items", json::object())) + ">";

    if (type == "object")
    {
        // Held in a named copy because value() returns by value and items() only refers to its
        // object; looping over the temporary directly would leave that reference dangling.
        const json properties = schema.value ("properties", json::object());
        std::string text = "{";
        // The text starts as "{", so a size above 1 means a member has already been written and a
        // space is due. Members come in sorted key order, not in the order in which the schema was
        // put together.
        for (const auto& [name, member] : properties.items())
            text += (text.size() > 1 ? " " : "") + name + ":" + signatureOf (member);
        // A missing "required" dumps as null and an empty one as [], so the two remain
        // distinguishable. The order of the names inside is kept.
        return text + "} required" + schema.value ("required", json()).dump();
    }

    // Values are joined in schema order, giving "integer[1|2]" or string["in"|"out"], so
    // reordering an enum counts as a change. An empty enum would read "string[]", which still
    // differs from a plain "string".
    if (schema.contains ("enum"))
    {
        std::string values;
        for (const auto& value : schema["enum"])
            values += (values.empty() ? "" : "|") + value.dump();
        return type + "[" + values + "]";
    }
    return type;
}

// An aggregate, so the table can write rows as nested braces: required names first, then
// arguments. An empty {} stands for a tool with neither, and { {}, { ... } } for one whose
// arguments are all optional.
struct Signature
{
    // Order matters here, since describe prints the names as they stand. The arguments below are
    // sorted by the map, so a table row may list those in any order.
    std::vector<std::string> required;
    std::map<std::string, std::string> arguments; // the injected "file" is checked elsewhere
};

// Uses at() for the parts a definition must have, so a missing "input_schema", "required" or
// "properties" throws.
Signature signatureOfDefinition (const json& definition)
{
    const json& schema = definition.at ("input_schema");
    Signature signature;
    // "file" is not filtered out of this list: if it ever became required, it would show up as a
    // difference.
    for (const auto& name : schema.at ("required"))
        signature.required.push_back (name.get<std::string>());
    // Only the exact name "file" is skipped; "source_file" of apply_overdub stays and is compared.
    for (const auto& [name, argument] : schema.at ("properties").items())
        if (name != "file")
            signature.arguments[name] = signatureOf (argument);
    return signature;
}

// The signature of one element of the "bands" array. Members must stand in sorted order with
// single spaces between them, while "required" keeps the schema's own order.
const std::string eqBand = R"({filter_type:string["peak"|"lowshelf"|"highshelf"|"lowpass"|"highpass"|"notch"])"
                           R"( freq_hz:number gain_db:number q:number} required["filter_type","freq_hz"])";

// Shared by spectral_select and spectral_edit, so a change to the region schema is entered once.
// The empty list after "required" means that no member is mandatory.
const std::string region = R"({end_s:number feather_hz:number feather_ms:number high_hz:number low_hz:number)"
                           R"( points:array<array<number>> shape:string["rectangle"|"ellipse"|"polygon"])"
                           R"( start_s:number} required[])";

// Shorthand for the table's plain types. Inside this namespace `string` is therefore a value, and
// the type has to be written as std::string.
const std::string number = "number", integer = "integer", string = "string", boolean = "boolean";

// Every tool of the catalogue with one installed plug-in named "EQ".
const std::map<std::string, Signature>& expectedSignatures()
{
    // Built on the first call, when the namespace constants it copies from are already
    // initialised. For example, the delete_effect row says that "id" is required and is an
    // integer. The two plugin rows expect the enum ["EQ"], which ties the table to the inventory
    // used by the test. Keys must be unique, because a map keeps just one of two rows with the
    // same name.
    static const std::map<std::string, Signature> table {
        // Analysis
        { "get_selection_info", {} },
        { "analyze_dynamics", {} },
        { "analyze_spectrum", { {}, { { "bands", integer }, { "scale", R"(string["log"|"erb"])" } } } },
        { "noise_floor", {} },
        { "analyze_stereo", {} },
        { "detect_clipping", {} },
        { "detect_dc_offset", {} },
        { "loudness_curve", { {}, { { "window_s", number } } } },
        { "classify_content", { {}, { { "min_confidence", number } } } },
        { "spectral_flux", {} },
        { "spectral_centroid_over_time", {} },
        { "detect_onsets", { {}, { { "sensitivity", number } } } },
        { "detect_tempo", {} },
        { "detect_beats", { {}, { { "bpm", number } } } },
        { "detect_tonal_components", { {}, { { "min_prominence_db", number }, { "max_components", integer } } } },
        { "spectrogram", { {}, { { "width", integer }, { "height", integer }, { "scale", R"(string["log"|"mel"|"linear"])" }, { "max_freq_hz", number } } } },

        // Level, dynamics and repair
        { "apply_gain", { { "db" }, { { "db", number }, { "channel", string } } } },
        { "normalize", { {}, { { "target_lufs", number }, { "true_peak_db", number }, { "channel", string } } } },
        { "apply_compressor", { { "threshold_db", "ratio" }, { { "threshold_db", number }, { "ratio", number }, { "attack_ms", number }, { "release_ms", number }, { "makeup_db", number }, { "channel", string } } } },
        { "apply_limiter", { {}, { { "ceiling_db", number }, { "release_ms", number }, { "channel", string } } } },
        { "apply_fade", { { "direction" }, { { "direction", R"(string["in"|"out"])" }, { "channel", string } } } },
        { "reverse", { {}, { { "channel", string } } } },
        { "silence", { {}, { { "channel", string } } } },
        { "denoise", { {}, { { "max_attenuation_db", number }, { "channel", string } } } },
        { "apply_eq", { { "bands" }, { { "bands", "array<" + eqBand + ">" }, { "channel", string } } } },
        { "apply_noise_gate", { {}, { { "threshold_db", number }, { "ratio", number }, { "attack_ms", number }, { "release_ms", number }, { "channel", string } } } },
        { "declip", { {}, { { "threshold_db", number }, { "headroom_db", number }, { "method", R"(string["auto"|"cubic"])" }, { "channel", string } } } },

        // Modulation, drive, space and overdub
        { "apply_reverb", { {}, { { "room_size", number }, { "damping", number }, { "wet_level", number }, { "dry_level", number }, { "width", number }, { "channel", string } } } },
        { "apply_chorus", { {}, { { "rate_hz", number }, { "depth", number }, { "centre_delay_ms", number }, { "feedback", number }, { "mix", number }, { "channel", string } } } },
        { "apply_phaser", { {}, { { "rate_hz", number }, { "depth", number }, { "centre_freq_hz", number }, { "feedback", number }, { "mix", number }, { "channel", string } } } },
        { "apply_saturation", { {}, { { "drive_db", number }, { "mode", R"(string["soft"|"hard"])" }, { "channel", string } } } },
        { "apply_ladder_filter", { {}, { { "cutoff_hz", number }, { "resonance", number }, { "drive", number }, { "mode", R"(string["LP12"|"HP12"|"BP12"|"LP24"|"HP24"|"BP24"])" }, { "channel", string } } } },
        { "apply_flanger", { {}, { { "rate_hz", number }, { "depth", number }, { "centre_delay_ms", number }, { "feedback", number }, { "mix", number }, { "channel", string } } } },
        { "apply_delay", { {}, { { "delay_ms", number }, { "feedback", number }, { "mix", number }, { "ping_pong", R"(string["off"|"on"])" }, { "channel", string } } } },
        { "apply_distortion", { {}, { { "drive_db", number }, { "mode", R"(string["overdrive"|"tube"|"fuzz"|"rectifier"|"foldback"])" }, { "tone", number }, { "bias", number }, { "mix", number }, { "level_db", number }, { "channel", string } } } },
        { "apply_bitcrusher", { {}, { { "sample_rate_hz", number }, { "bit_depth", number }, { "mix", number }, { "channel", string } } } },
        { "apply_tremolo", { {}, { { "rate_hz", number }, { "depth", number }, { "waveform", R"(string["sine"|"triangle"|"square"])" }, { "channel", string } } } },
        { "apply_auto_pan", { {}, { { "rate_hz", number }, { "depth", number }, { "waveform", R"(string["sine"|"triangle"])" }, { "channel", string } } } },
        { "apply_stereo_widener", { {}, { { "width", number }, { "channel", string } } } },
        { "apply_ring_modulator", { {}, { { "carrier_hz", number }, { "mix", number }, { "channel", string } } } },
        { "apply_overdub", { {}, { { "snippet", string }, { "source_file", integer }, { "mix", number }, { "at_s", number }, { "channel", string } } } },

        // Editing, selection and document
        { "delete_section", { {}, { { "start_s", number }, { "end_s", number } } } },
        { "copy_section", { {}, { { "start_s", number }, { "end_s", number } } } },
        { "cut_section", { {}, { { "start_s", number }, { "end_s", number } } } },
        { "paste", { {}, { { "at_s", number } } } },
        { "set_selection", { { "start_s", "end_s" }, { { "start_s", number }, { "end_s", number } } } },
        { "spectral_select", { { "regions" }, { { "regions", "array<" + region + ">" } } } },
        { "spectral_edit", { {}, { { "regions", "array<" + region + ">" }, { "mode", R"(string["attenuate"|"boost"|"mute"|"isolate"])" }, { "gain_db", number }, { "channel", string } } } },
        { "convert_channels", { { "channels" }, { { "channels", "integer[1|2]" } } } },
        { "set_sample_rate", { { "rate" }, { { "rate", number } } } },

        // Effect stack, notes, beat grid and history
        { "list_effects", {} },
        { "set_effect_param", { { "id", "param_id", "value" }, { { "id", integer }, { "param_id", string }, { "value", number } } } },
        { "set_effect_enabled", { { "id", "enabled" }, { { "id", integer }, { "enabled", boolean } } } },
        { "delete_effect", { { "id" }, { { "id", integer } } } },
        { "get_annotations", {} },
        { "add_annotation", { { "start_s", "end_s", "text" }, { { "start_s", number }, { "end_s", number }, { "text", string }, { "author", R"(string["user"|"agent"])" } } } },
        { "update_annotation", { { "id", "text" }, { { "id", integer }, { "text", string } } } },
        { "delete_annotation", { { "id" }, { { "id", integer } } } },
        { "get_beat_grid", {} },
        { "set_beat_grid", { { "bpm" }, { { "bpm", number }, { "beats_per_bar", integer }, { "beat_unit", integer }, { "anchor_s", number } } } },
        { "undo", {} },
        { "redo", {} },

        // Plug-ins, files and snippets
        { "apply_plugin", { { "name" }, { { "name", R"(string["EQ"])" }, { "start_s", number }, { "end_s", number }, { "channel", string } } } },
        { "describe_plugin", { { "name" }, { { "name", R"(string["EQ"])" } } } },
        { "list_files", {} },
        { "list_snippets", {} },
    };
    // Returning a reference is fine because the static table lives until the program ends.
    return table;
}

// Signature has no equality operator, so both sides are compared as text, with one line per
// argument to make a mismatch easy to find. The delete_effect row becomes "required [ id ]"
// followed by the line "  id: integer", and an empty signature is just "required [ ]".
std::string describe (const Signature& signature)
{
    std::string text = "required [";
    for (const auto& name : signature.required)
        text += " " + name;
    text += " ]";
    for (const auto& [name, type] : signature.arguments)
        text += "\n  " + name + ": " + type;
    return text;
}
}

TEST (ToolSignatures, EveryToolTakesExactlyTheArgumentsTheModelIsToldAbout)
{
    // The plugin must be called "EQ" and be the only one, since the table spells out the resulting
    // enum. With no plugin at all, apply_plugin and describe_plugin would be missing and the final
    // count would be off.
    const json tools = ToolRegistry::toolsJson (json::parse (R"([{"name": "EQ"}])"));
    const auto& expected = expectedSignatures();

    size_t checked = 0;
    // Index 0 holds the tool search entry, which has no "input_schema" to take a signature from.
    for (size_t i = 1; i < tools.size(); ++i)
    {
        const std::string name = tools[i].at ("name");
        const auto found = expected.find (name);
        // A tool without a row is reported and skipped, so one unknown name does not hide
        // mismatches in later tools, and `found` is not dereferenced at end().
        if (found == expected.end())
        {
            ADD_FAILURE() << "unexpected tool " << name;
            continue;
        }
        // Counts tools that have a row, whether or not their signatures match, so a wrong argument
        // does not also cause a failure of the final count.
        ++checked;
        EXPECT_EQ (describe (signatureOfDefinition (tools[i])), describe (found->second)) << name;
    }
    // The loop only goes from catalogue to table; this covers the other direction. The table has
    // 66 rows, so if one tool vanished from the catalogue, `checked` would stop at 65.
    EXPECT_EQ (checked, expected.size()) << "a tool of the table is missing from the catalogue";
}
