/*
 * Appends to the caller's JSON list the tools for the effect stack, the notes, the beat grid and
 * undo. These entries are declarations read by the model, so the prose carries rules the schema
 * does not express, such as which list to read first. Effects and notes follow the same pattern: a
 * listing tool hands out ids, and the editing tools take one back.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
using namespace toolschema;

// Entries are added after whatever the list already holds. Tool and key names are the contract
// with the code that reads the arguments, and descriptions mention other tools by name, so
// renaming one means searching the prose as well.
void addStackNoteHistoryTools (nlohmann::json& tools)
{
    tools.push_back (tool ("list_effects",
                           "List all effects on the stack, each with its id, name, enabled state, region, and parameters. Call this before set_effect_param, set_effect_enabled, or delete_effect.",
                           false,
                           noParams()));

    // The value range differs by parameter, so it is stated in words here and the actual limits
    // come from list_effects. For a plugin effect the values are normalized: 0.5 is the middle of
    // the range, whatever unit the plugin displays.
    tools.push_back (tool ("set_effect_param",
                           "Change one parameter of an existing effect by id. Use list_effects first to get the effect id and the available param_id values for that effect. This is undoable.",
                           false,
                           object ({
                                       { "id", integer ("Effect id from list_effects.") },
                                       { "param_id", text ("Parameter id from list_effects (e.g. 'threshold_db').") },
                                       { "value", number ("New parameter value (must be within the parameter's min/max).") },
                                   },
                                   { "id", "param_id", "value" })));

    // The model is told that this toggle is not an undoable edit, so a bypass is reversed by
    // calling the tool again with the opposite value. Calling undo instead would be aimed at the
    // latest real edit.
    tools.push_back (tool ("set_effect_enabled",
                           "Bypass (enabled=false) or re-enable (enabled=true) an effect. This is a live toggle, not an undoable edit. Use to audition the before/after without removing the effect.",
                           false,
                           object ({
                                       { "id", integer ("Effect id from list_effects.") },
                                       { "enabled", boolean ("true to enable, false to bypass.") },
                                   },
                                   { "id", "enabled" })));

    tools.push_back (tool ("delete_effect",
                           "Remove an effect from the stack by id. This is undoable.",
                           false,
                           object ({
                                       { "id", integer ("Effect id from list_effects.") },
                                   },
                                   { "id" })));

    // Note ids come from here and effect ids from list_effects. Both travel under the key "id", so
    // the property descriptions are what keeps the model from mixing them up.
    tools.push_back (tool ("get_annotations",
                           "List all annotations (time-based notes) in the document, each with id, start_s, end_s, text, and author. Call this to review existing notes before adding or editing.",
                           false,
                           noParams()));

    // The end is exclusive, yet equal ends are allowed and mean a point: start_s 12 with end_s 12
    // marks the instant at 12 seconds. Both ends are mandatory even then. The author may be left
    // out, so whatever reads the arguments has to supply the default named in the description.
    tools.push_back (tool ("add_annotation",
                           "Add a time-based note pinned to the timeline (e.g. label a detected speech range or flag clipping). User-visible in the notes lane and undoable. Set author='agent' for notes you create.",
                           false,
                           object ({
                                       { "start_s", number ("Start of the note in seconds from the file start.") },
                                       { "end_s", number ("End of the note in seconds (exclusive); equal to start_s for a point note.") },
                                       { "text", text ("The note text.") },
                                       { "author", stringChoice ({ "user", "agent" }, "Who created the note. Default 'agent'.") },
                                   },
                                   { "start_s", "end_s", "text" })));

    // Takes new text but no times, so moving a note means deleting it and adding another, which is
    // two edits.
    tools.push_back (tool ("update_annotation",
                           "Replace the text of an existing note by id. Undoable.",
                           false,
                           object ({
                                       { "id", integer ("Note id from get_annotations.") },
                                       { "text", text ("New note text.") },
                                   },
                                   { "id", "text" })));

    tools.push_back (tool ("delete_annotation",
                           "Delete a note by id. Undoable.",
                           false,
                           object ({
                                       { "id", integer ("Note id from get_annotations.") },
                                   },
                                   { "id" })));

    tools.push_back (tool ("get_beat_grid",
                           "Read the document's current beat grid: whether it is set, the bpm, time signature (beats_per_bar / beat_unit), the beat-1 anchor in seconds, the detection confidence, and the number of detected beats. Call before editing an existing grid.",
                           true,
                           noParams()));

    // Just the tempo is mandatory. A waltz needs beats_per_bar 3 alone, since beat_unit stays at 4
    // and gives 3/4. Leaving out anchor_s is different from sending 0: omitted, the first detected
    // beat becomes beat 1, while 0 pins beat 1 to the start of the file. A reader of these
    // arguments therefore has to tell a missing key from a zero.
    tools.push_back (tool ("set_beat_grid",
                           "Lay down the beat strip: store a constant-tempo reference grid (bpm + time signature + phase anchor) AND the actual detected beats (which follow tempo drift). This is how you 'set up the beats' for rhythmic/musical material. The strip appears automatically. Content-aware: it classifies the file and detects beats over the MUSICAL portion only (speech is excluded), and returns a 'context' of music/mixed/speech. For 'mixed' it also returns a 'warning' -- relay it to the user. For pure 'speech' it lays no grid and returns a warning instead. Meter defaults to 4/4 -- only set beats_per_bar/beat_unit when the user tells you the time signature (e.g. a waltz -> 3). Undoable.",
                           true,
                           object ({
                                       { "bpm", number ("The tempo in BPM (from detect_tempo).") },
                                       { "beats_per_bar", integer ("Time-signature numerator (default 4). Set to 3 for a waltz, etc.") },
                                       { "beat_unit", integer ("Time-signature denominator (default 4).") },
                                       { "anchor_s", number ("Time of beat 1 in seconds (grid phase). Omit to use the first detected beat.") },
                                   },
                                   { "bpm" })));

    // Takes no step count because edits are grouped by request: if one request added three
    // effects, a single call is described as removing all three. Calling it once for each edit
    // would reach back into earlier requests.
    tools.push_back (tool ("undo",
                           "Undo the most recent operation. Every edit you make while answering one request is grouped, so a single undo reverts everything you did for that request. Use this when the user asks to revert or undo.",
                           false,
                           noParams()));

    tools.push_back (tool ("redo",
                           "Redo the most recently undone operation.",
                           false,
                           noParams()));
}
}
