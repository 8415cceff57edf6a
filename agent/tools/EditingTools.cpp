/*
 * Adds the tools that cut, move, select and convert audio to the JSON array that describes tools
 * to the language model. The entries only declare names, texts and parameter schemas; no audio is
 * touched here. Times are in seconds and region ends are exclusive, so neighbouring ranges can
 * share a boundary without overlapping. Where a property may be left out, the text says what takes
 * its place, usually the current selection; the optional second list given to object names the
 * properties that have no such fallback.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
using namespace toolschema;

// Entries are appended in the order written and are not checked against those already present, so
// this should run once for each array.
void addEditingTools (nlohmann::json& tools)
{
    // Everything after the cut moves earlier: deleting 2 s to 5 s puts the audio from 5 s at 2 s.
    // Times measured before the call are then 3 s too late for anything behind the cut, so several
    // deletions are simplest done from the end of the file backwards.
    tools.push_back (tool ("delete_section",
                           "Remove a time range (start_s/end_s in seconds) from the file, joining the audio on either side and shortening it. Omit start_s/end_s to use the current selection. Undoable.",
                           true,
                           object ({
                               { "start_s", number ("Start of the region to delete in seconds. Omit to use the current selection.") },
                               { "end_s", number ("End of the region to delete in seconds (exclusive). Omit to use the current selection.") },
                           })));

    // The exclusive end makes lengths plain differences: 1.0 s to 1.5 s at 48 kHz is 24000
    // samples, 48000 up to and including 71999.
    tools.push_back (tool ("copy_section",
                           "Copy a time range (start_s/end_s in seconds) to the clipboard without changing the file. Omit start_s/end_s to use the current selection. The clipboard is shared across all open files, so you can copy from one file and paste into another (target the other file by its list_files id). Copies audio only, not effects or notes.",
                           true,
                           object ({
                               { "start_s", number ("Start of the region to copy in seconds. Omit to use the current selection.") },
                               { "end_s", number ("End of the region to copy in seconds (exclusive). Omit to use the current selection.") },
                           })));

    tools.push_back (tool ("cut_section",
                           "Cut a time range (start_s/end_s in seconds) to the clipboard AND remove it from the file, joining the audio on either side and shortening it. Omit start_s/end_s to use the current selection. Like copy_section, the clipboard is shared across open files. Undoable.",
                           false,
                           object ({
                               { "start_s", number ("Start of the region to cut in seconds. Omit to use the current selection.") },
                               { "end_s", number ("End of the region to cut in seconds (exclusive). Omit to use the current selection.") },
                           })));

    // at_s is left optional because the need for it depends on which file is targeted, which this
    // property list does not express; the description carries that rule instead. Replacing a 2 s
    // selection with a 3 s clipboard makes the file 1 s longer, while inserting at a time adds the
    // full 3 s.
    tools.push_back (tool ("paste",
                           "Insert the clipboard's audio (from a prior copy_section/cut_section, possibly in another file) into this file. With 'at_s' it inserts at that time; otherwise it replaces the current selection (or inserts at the selection start when nothing is selected). The audio is auto-resampled and re-channelled to match this file. Pasting into a non-active file requires 'at_s' (non-active files have no live selection). Undoable.",
                           false,
                           object ({
                               { "at_s", number ("Time in seconds to insert the clipboard at. Omit to replace the current selection (active file only).") },
                           })));

    // Both ends are required, unlike in delete_section: falling back to the current selection
    // would leave nothing to set.
    tools.push_back (tool ("set_selection",
                           "Move the waveform selection to a time range (seconds). Use after classify_content to highlight a region before editing -- the user sees the selection update in real time.",
                           false,
                           object ({
                                       { "start_s", number ("Start of the selection in seconds from file start.") },
                                       { "end_s", number ("End of the selection in seconds (exclusive).") },
                                   },
                                   { "start_s", "end_s" })));

    // The regions use the same schema helper as spectral_edit, so a patch shown to the user here
    // can be passed on unchanged. They are required here because this call is what creates the
    // selection that spectral_edit later falls back on.
    tools.push_back (tool ("spectral_select",
                           "Highlight one or more 2-D time/frequency patches on the spectrogram so the user sees exactly which sounds you're targeting (like set_selection, but in both time AND frequency). Pass several regions for a discontiguous selection, or a 'polygon' for an irregular outline. Call spectrogram first to see the audio, then select before editing.",
                           true,
                           object ({
                                       { "regions", arrayOf (spectralRegionSchema(), "One or more time/frequency patches; their union is the selection.") },
                                   },
                                   { "regions" })));

    // No property is required: without regions the last spectral_select is used, and without a
    // mode the level is reduced. The default of gain_db depends on the mode, so it is spelled out
    // in the text: -24 dB leaves about 6 % of the amplitude, +6 dB about doubles it, and -48 dB
    // leaves about 0.4 % outside the patches.
    tools.push_back (tool ("spectral_edit",
                           "Surgically change the level of specific sounds inside 2-D time/frequency patches, leaving everything else untouched -- the spectrogram-editor primitive. Use it to REMOVE a cough/click/hum/sibilant burst (mode='mute' or 'attenuate'), LIFT a buried element (mode='boost'), or keep ONLY the selected sound (mode='isolate'). Provide 'regions' (rectangles, ellipses, or polygons; several = discontiguous) in absolute seconds and Hz; omit 'regions' to reuse the last spectral_select. Prefer several tight patches over one broad box. Undoable; appears as a 'Spectral Edit' effect layer.",
                           true,
                           object ({
                               { "regions", arrayOf (spectralRegionSchema(), "Patches to affect; omit to reuse the current spectral selection.") },
                               { "mode", stringChoice ({ "attenuate", "boost", "mute", "isolate" }, "'attenuate' (reduce by gain_db), 'boost' (raise by gain_db), 'mute' (remove entirely), or 'isolate' (attenuate everything OUTSIDE the patches by gain_db). Default 'attenuate'.") },
                               { "gain_db", number ("Amount in dB: negative to cut, positive to boost. For attenuate/isolate use a negative value (e.g. -24). Ignored for 'mute'. Defaults: attenuate -24, boost +6, isolate -48.") },
                               { "channel", channelProp() },
                           })));

    // Only 1 and 2 are offered, since the tool knows just these two layouts. Averaging turns 0.8
    // and 0.4 into 0.6, but 0.5 and -0.5 into 0, so material with opposed channels fades or
    // vanishes in mono; analyze_stereo shows this beforehand.
    tools.push_back (tool ("convert_channels",
                           "Convert the whole document's channel layout (undoable). channels=1 downmixes to mono (averaging the channels); channels=2 upmixes mono to stereo. No-op if already that layout. Affects the entire file, not just the selection.",
                           true,
                           object ({
                                       { "channels", integerChoice ({ 1, 2 }, "1 = mono, 2 = stereo.") },
                                   },
                                   { "channels" })));

    // Ten seconds at 44100 Hz are 441000 samples and become 480000 at 48000 Hz, still ten seconds
    // long. Going down loses whatever lies above half the new rate, and converting back up does
    // not restore it.
    tools.push_back (tool ("set_sample_rate",
                           "Resample the whole document to a new sample rate in Hz (undoable). Changes the file length in samples but preserves pitch/duration. No-op if already that rate. Affects the entire file, not just the selection.",
                           true,
                           object ({
                                       { "rate", number ("Target sample rate in Hz, e.g. 44100 or 48000.") },
                                   },
                                   { "rate" })));
}
}
