/*
 * Adds the effect tools to the JSON array that describes tools to the language model, in two
 * groups: level, dynamics and repair first, then modulation, drive and space. The entries declare
 * names, guidance and parameter schemas; the processing is done elsewhere. The effects share the
 * channel property, built by one helper so that its meaning stays the same across them. Defaults
 * and numeric ranges are told to the model in words, so a change to an effect's own default or
 * range has to be repeated in its text here. Properties without a usable default are named in the
 * second list given to object.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
using namespace toolschema;

namespace
{
    // Schema of one band in the apply_eq array. Only the shape and the frequency are required, so
    // a notch at 50 Hz is complete with those two. The default Q of 0.707 gives a low-pass or
    // high-pass its flattest response, without a bump at the corner.
    nlohmann::json eqBandSchema()
    {
        return object ({
                           { "filter_type", stringChoice ({ "peak", "lowshelf", "highshelf", "lowpass", "highpass", "notch" }, "Filter shape.") },
                           { "freq_hz", number ("Centre/corner frequency in Hz (20-20000).") },
                           { "gain_db", number ("Boost/cut in dB for peak/shelf (default 0).") },
                           { "q", number ("Q factor (default 0.707; higher = narrower).") },
                       },
                       { "filter_type", "freq_hz" });
    }
}

// Appends its entries in the order written, and a null value becomes an array at the first
// push_back. Names are not compared with those already in the array, so a new tool needs a name
// that no other group uses.
void addLevelDynamicsRepairTools (nlohmann::json& tools)
{
    // The gain is required because no value would be a sensible default. Decibels map to a factor
    // of 10^(dB/20): -6 dB is about 0.5, +6 dB about 2, and 0 dB changes nothing.
    tools.push_back (tool ("apply_gain",
                           "Apply a fixed gain in decibels to the selection.",
                           true,
                           object ({
                                       { "db", number ("Gain in dB (negative attenuates).") },
                                       { "channel", channelProp() },
                                   },
                                   { "db" })));

    // The true-peak ceiling wins over the loudness target. A selection at -20 LUFS needs +6 dB to
    // reach -14, but with a true peak of -4 dBTP only +3 dB fits under -1, so it ends at -17 LUFS.
    // Limiting first lowers the peaks and makes room for the full gain.
    tools.push_back (tool ("normalize",
                           "Loudness-normalise the selection to target_lufs (integrated LUFS), pulling back if needed so the true peak stays under true_peak_db. To get loud without losing the target, run apply_limiter first.",
                           true,
                           object ({
                               { "target_lufs", number ("Target integrated loudness in LUFS (default -14).") },
                               { "true_peak_db", number ("True-peak ceiling in dBTP (default -1).") },
                               { "channel", channelProp() },
                           })));

    // Threshold and ratio depend on the material, so both are required. At a threshold of -20 dBFS
    // and a ratio of 4, an input at -8 is 12 dB over and comes out 3 dB over, at -17. Make-up gain
    // is then added to everything, quiet parts included.
    tools.push_back (tool ("apply_compressor",
                           "Dynamic-range compressor on the selection. Reduces crest factor; use makeup_db to restore level.",
                           true,
                           object ({
                                       { "threshold_db", number ("Threshold in dBFS.") },
                                       { "ratio", number ("Ratio, e.g. 4 for 4:1.") },
                                       { "attack_ms", number ("Attack in ms (default 10).") },
                                       { "release_ms", number ("Release in ms (default 100).") },
                                       { "makeup_db", number ("Make-up gain in dB (default 0).") },
                                       { "channel", channelProp() },
                                   },
                                   { "threshold_db", "ratio" })));

    // The ceiling holds for the samples themselves, while the curve between them can rise a little
    // higher. That is why normalize still checks the true peak afterwards, and why a ceiling of -1
    // dBFS does not promise -1 dBTP.
    tools.push_back (tool ("apply_limiter",
                           "Sample-peak limiter on the selection. Catches peaks at the ceiling; pair with normalize to maximise loudness. (Limiting is sample-peak, not true-peak.)",
                           true,
                           object ({
                               { "ceiling_db", number ("Ceiling in dBFS (default -1).") },
                               { "release_ms", number ("Release in ms (default 100).") },
                               { "channel", channelProp() },
                           })));

    // There is no length property: the selection is the fade. A 2 s fade-out at the end of a file
    // therefore needs the last 2 s selected first, or the fade runs over whatever is selected at
    // that moment.
    tools.push_back (tool ("apply_fade",
                           "Apply a fade across the selection.",
                           true,
                           object ({
                                       { "direction", stringChoice ({ "in", "out" }, "Fade in or out.") },
                                       { "channel", channelProp() },
                                   },
                                   { "direction" })));

    // Positions are mirrored inside the selection: in a 3 s selection, a sound at 0.5 s moves to
    // 2.5 s. Applying it a second time to the same range restores the order.
    tools.push_back (tool ("reverse",
                           "Reverse the samples in the selection.",
                           true,
                           object ({
                               { "channel", channelProp() },
                           })));

    // The length stays the same, unlike with delete_section, so later times remain valid after
    // this call.
    tools.push_back (tool ("silence",
                           "Silence (mute) the selection by setting its samples to zero.",
                           true,
                           object ({
                               { "channel", channelProp() },
                           })));

    // The cap limits how far noise is pushed down: at 12 dB the noise keeps about a quarter of its
    // amplitude, which hides processing artefacts under some natural ambience. A value of 0
    // therefore means no reduction, not an unlimited one.
    tools.push_back (tool ("denoise",
                           "Neural speech denoiser (DeepFilterNet): removes background noise and reverb from the selection while preserving the voice. Best for noisy voice/podcast recordings. Optionally limit how much noise is removed.",
                           true,
                           object ({
                               { "max_attenuation_db", number ("Cap on noise reduction in dB (0 = none, 100 = full, default 100). Lower values keep more of the original ambience for a more natural sound.") },
                               { "channel", channelProp() },
                           })));

    // Bands in series add up in dB where they overlap: two peaks of +3 dB at the same frequency
    // give +6 dB there. The band list is required, and a single filter such as a high-pass is sent
    // as a list of one.
    tools.push_back (tool ("apply_eq",
                           "Parametric EQ on the selection: 1-8 bands applied in series. Each band needs 'filter_type' and 'freq_hz'; 'gain_db' (default 0) for peak/shelf, 'q' (default 0.707). You can use this to apply high pass, low pass, high shelf, low shelf and notch filters.Use analyze_spectrum first to find problem frequencies.",
                           true,
                           object ({
                                       { "bands", arrayOf (eqBandSchema(), "EQ bands to apply in series (1-8).") },
                                       { "channel", channelProp() },
                                   },
                                   { "bands" })));

    // The ratio stretches the distance below the threshold: with the defaults, a signal at -43
    // dBFS is 3 dB under and comes out 30 dB under, at -70. A ratio of 1 changes nothing. The 1 ms
    // attack lets the gate open quickly so that word beginnings are kept.
    tools.push_back (tool ("apply_noise_gate",
                           "Noise gate / downward expander on the selection. Attenuates signals below threshold_db by the given ratio. Use to silence background noise between phrases or to clean up bleed. Higher ratio approaches a hard gate.",
                           true,
                           object ({
                               { "threshold_db", number ("Gate open threshold in dBFS (default -40).") },
                               { "ratio", number ("Downward expansion ratio (default 10). Higher = harder gate.") },
                               { "attack_ms", number ("Attack in ms (default 1).") },
                               { "release_ms", number ("Release in ms (default 100).") },
                               { "channel", channelProp() },
                           })));

    // Repaired peaks rise above the old flat tops and can pass full scale, which is the reason for
    // headroom_db; -1 dB scales the whole selection by about 0.89. For material clipped and then
    // turned down by 3 dB, the flat tops sit near 0.71, so the default threshold would find none
    // of them.
    tools.push_back (tool ("declip",
                           "Repair digital clipping on the selection. Detects clipped sample runs and reconstructs ONLY those samples -- unclipped material is left untouched. Pair with detect_clipping: find the clipping first, then declip to fix it. The default method 'auto' uses autoregressive (AR) least-squares reconstruction, which models the surrounding audio to restore the true waveform peak on wide clips; 'cubic' is a cheaper, more predictable interpolation that smooths the flat top but under-restores wide gaps. Set headroom_db (a negative value) to attenuate the whole selection afterward so restored peaks don't re-clip on export; leave it 0 to change clipped samples only.",
                           true,
                           object ({
                               { "threshold_db", number ("Clip-detection ceiling in dBFS (default -0.001 = full scale). Lower it (e.g. -3) to catch material that was clipped and then attenuated below full scale.") },
                               { "headroom_db", number ("Post-repair attenuation of the whole selection in dB (default 0 = off). Use a small negative value (e.g. -1) to prevent reconstructed overshoots from re-clipping.") },
                               { "method", stringChoice ({ "auto", "cubic" }, "Reconstruction method. 'auto' (default) = AR least-squares (best on wide clips); 'cubic' = Catmull-Rom interpolation (cheaper).") },
                               { "channel", channelProp() },
                           })));
}

// Second half of the effect list, appended after whatever the array already holds. None of these
// entries has a required list, so a call without properties is valid as far as the schema goes;
// apply_overdub states its extra condition in words.
void addModulationDriveSpaceTools (nlohmann::json& tools)
{
    // Wet and dry are two separate levels, not one mix: raising wet_level leaves the original as
    // loud as before, so the sum can grow. Because the tail stops at the selection's end, the
    // selection has to reach past the last sound for the decay to be heard.
    tools.push_back (tool ("apply_reverb",
                           "Algorithmic reverb (Freeverb) on the selection. Adds room ambience. room_size controls decay length; damping controls high-frequency absorption; wet_level and dry_level balance the processed vs. original signal. Note: the reverb tail is cut at the selection boundary.",
                           true,
                           object ({
                               { "room_size", number ("Room size 0–1, where 1 is a large hall (default 0.5).") },
                               { "damping", number ("High-frequency damping 0–1 (default 0.5).") },
                               { "wet_level", number ("Wet (reverb) level 0–1 (default 0.33).") },
                               { "dry_level", number ("Dry (original) level 0–1 (default 0.4).") },
                               { "width", number ("Stereo width 0–1 (default 1).") },
                               { "channel", channelProp() },
                           })));

    // Feedback stays within 0.95 either way so that each pass round the delay loop is weaker than
    // the one before. At 1 or beyond, the loop would not die away.
    tools.push_back (tool ("apply_chorus",
                           "Chorus modulation effect on the selection. Blends slightly pitch-modulated copies of the signal for a thickening effect. Good for guitars, pads, vocals.",
                           true,
                           object ({
                               { "rate_hz", number ("LFO rate in Hz (default 1).") },
                               { "depth", number ("Modulation depth 0–1 (default 0.25).") },
                               { "centre_delay_ms", number ("Centre delay in ms (default 7).") },
                               { "feedback", number ("Feedback -0.95–0.95 (default 0).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 0.5).") },
                               { "channel", channelProp() },
                           })));

    // The notches come from adding the phase-shifted signal to the dry one, so they are deepest
    // around a mix of 0.5. With no feedback, a mix of 1 leaves only the all-pass output, in which
    // the notches largely disappear.
    tools.push_back (tool ("apply_phaser",
                           "Phaser modulation effect on the selection. Uses an LFO-swept all-pass filter network to create sweeping notches. Good for synths, guitars, ambient textures.",
                           true,
                           object ({
                               { "rate_hz", number ("LFO rate in Hz (default 1).") },
                               { "depth", number ("Modulation depth 0–1 (default 0.5).") },
                               { "centre_freq_hz", number ("Centre frequency in Hz (default 1000).") },
                               { "feedback", number ("Feedback -0.95–0.95 (default 0).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 0.5).") },
                               { "channel", channelProp() },
                           })));

    // Unity gain for small signals means the drive is divided out again. At 6 dB, a factor of
    // about 2, soft mode behaves like tanh(2x)/2: an input of 0.01 stays near 0.01, while 1.0
    // falls to about 0.48. More drive therefore squashes loud parts without lifting quiet ones.
    tools.push_back (tool ("apply_saturation",
                           "Harmonic saturation / waveshaper on the selection. Soft mode uses tanh waveshaping for musical warmth; Hard mode hard-clips for distortion. drive_db sets the pre-gain (higher = more saturation). Output is compensated so small signals pass at unity gain.",
                           true,
                           object ({
                               { "drive_db", number ("Pre-gain drive in dB (default 6). Higher = more saturation.") },
                               { "mode", stringChoice ({ "soft", "hard" }, "'soft' (tanh, musical warmth, default) or 'hard' (hard clip, distortion).") },
                               { "channel", channelProp() },
                           })));

    // The number in the mode is the slope: two octaves above a 1000 Hz cutoff, at 4000 Hz, LP12 is
    // down by roughly 24 dB and LP24 by roughly 48. These choices are upper case, unlike the
    // others in this list, and the spelling is part of the interface. Drive is a plain factor
    // starting at 1, not a dB value.
    tools.push_back (tool ("apply_ladder_filter",
                           "Moog-style ladder filter on the selection. Modes: LP12/LP24 (low-pass, 12 or 24 dB/oct), HP12/HP24 (high-pass), BP12/BP24 (band-pass). Use for tonal filtering with resonance; drive adds saturation in the filter.",
                           true,
                           object ({
                               { "cutoff_hz", number ("Cutoff frequency in Hz (default 1000).") },
                               { "resonance", number ("Resonance 0–1 (default 0). Above ~0.8 self-oscillates.") },
                               { "drive", number ("Drive 1–10 adds saturation inside the filter (default 1).") },
                               { "mode", stringChoice ({ "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" }, "Filter mode (default LP12).") },
                               { "channel", channelProp() },
                           })));

    // With a 2 ms delay mixed equally with the dry signal, the cancelled frequencies lie 500 Hz
    // apart, at 250, 750, 1250 Hz and so on, and the LFO moves them. At the default 0.2 Hz one
    // sweep takes 5 s, so a shorter selection hears only part of it.
    tools.push_back (tool ("apply_flanger",
                           "Flanger modulation effect on the selection. Uses the same short modulated-delay primitive as chorus but tuned for a shorter delay and stronger feedback, producing a resonant sweeping \"jet\" sound rather than a thickening blend.",
                           true,
                           object ({
                               { "rate_hz", number ("LFO rate in Hz (default 0.2).") },
                               { "depth", number ("Modulation depth 0–1 (default 0.6).") },
                               { "centre_delay_ms", number ("Centre delay in ms (default 2).") },
                               { "feedback", number ("Feedback -0.95–0.95 (default 0.5).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 0.5).") },
                               { "channel", channelProp() },
                           })));

    // Each repeat is the previous one times the feedback: with the defaults, echoes come at 300,
    // 600 and 900 ms with relative levels 1, 0.35 and about 0.12. Near 0.95 they need well over a
    // hundred repeats to fall by 60 dB. The ping_pong switch is an 'off'/'on' text choice, not a
    // boolean.
    tools.push_back (tool ("apply_delay",
                           "Delay/echo with feedback on the selection. Optionally ping-pongs the echoes between left/right for a bouncing stereo pattern (stereo files only).",
                           true,
                           object ({
                               { "delay_ms", number ("Delay time in ms (default 300, max 2000).") },
                               { "feedback", number ("Feedback 0–0.95 (default 0.35).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 0.35).") },
                               { "ping_pong", stringChoice ({ "off", "on" }, "'off' (default) or 'on' to bounce echoes between L/R (stereo only).") },
                               { "channel", channelProp() },
                           })));

    // Unlike the other drive tool, this one has its own output level, so loudness has to be
    // balanced by hand: the default 18 dB of drive is a factor of about 8, and 60 dB is 1000. In
    // 'rectifier' mode the negative half-wave is flipped up, which turns a 100 Hz tone into mostly
    // 200 Hz. The default mix of 1 replaces the original completely.
    tools.push_back (tool ("apply_distortion",
                           "Multi-model distortion on the selection, harsher and more voiced than apply_saturation. Pick a mode to model the distortion type: 'overdrive' (smooth, warm, tube-screamer-ish), 'tube' (asymmetric even-harmonic warmth), 'fuzz' (thick, spitty, square at high drive — pair with bias for gated/sputtery fuzz), 'rectifier' (full-wave, octave-up, gnarly), or 'foldback' (inharmonic, metallic). Tone rolls off fizz; bias adds asymmetric grit; level is output makeup.",
                           true,
                           object ({
                               { "drive_db", number ("Pre-gain drive in dB, 0–60 (default 18).") },
                               { "mode", stringChoice ({ "overdrive", "tube", "fuzz", "rectifier", "foldback" }, "Distortion voicing (default 'overdrive').") },
                               { "tone", number ("Tone lowpass 0–1: 0 dark, 1 open/bright (default 0.7).") },
                               { "bias", number ("Pre-shaping DC bias -1..1 for asymmetric grit/gating (default 0).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 1).") },
                               { "level_db", number ("Output makeup gain in dB, -24..24 (default 0).") },
                               { "channel", channelProp() },
                           })));

    // The two reductions are independent. At 8000 Hz, a 48 kHz file keeps one new value per 6
    // samples and content above 4000 Hz folds back as false tones; 8 bits leave 256 levels, 16
    // bits 65536. To hear only one of them, set the other to a value that changes little.
    tools.push_back (tool ("apply_bitcrusher",
                           "Lo-fi sample-rate and bit-depth reduction on the selection. Distinct from saturation/distortion: no clipping, purely resolution reduction (retro/8-bit character).",
                           true,
                           object ({
                               { "sample_rate_hz", number ("Effective sample rate in Hz (default 8000). Lower = choppier.") },
                               { "bit_depth", number ("Bit depth 1–16 (default 8). Lower = grittier.") },
                               { "mix", number ("Wet/dry mix 0–1 (default 1).") },
                               { "channel", channelProp() },
                           })));

    // At the default 5 Hz one swing of the level lasts 200 ms. The square shape jumps between two
    // levels instead of gliding, which gives a chopped sound.
    tools.push_back (tool ("apply_tremolo",
                           "Tremolo (LFO amplitude modulation) on the selection. Works on mono or stereo alike.",
                           true,
                           object ({
                               { "rate_hz", number ("LFO rate in Hz (default 5).") },
                               { "depth", number ("Modulation depth 0–1 (default 0.5).") },
                               { "waveform", stringChoice ({ "sine", "triangle", "square" }, "LFO shape (default 'sine').") },
                               { "channel", channelProp() },
                           })));

    // The waveform list leaves out 'square', which apply_tremolo offers, so the two lists are not
    // interchangeable. Choosing a single channel here makes the effect do nothing, because panning
    // needs both sides to trade level.
    tools.push_back (tool ("apply_auto_pan",
                           "Auto-pan (LFO stereo position modulation) on the selection. Stereo files only -- a no-op on mono audio or a single-channel selection.",
                           true,
                           object ({
                               { "rate_hz", number ("LFO rate in Hz (default 1).") },
                               { "depth", number ("Pan excursion 0–1 (default 1).") },
                               { "waveform", stringChoice ({ "sine", "triangle" }, "LFO shape (default 'sine').") },
                               { "channel", channelProp() },
                           })));

    // Width scales the side signal, half the difference of the channels, and leaves the middle
    // alone. Left 0.8 and right 0.4 have a middle of 0.6 and a side of 0.2; width 1.3 makes the
    // side 0.26 and the channels 0.86 and 0.34. Peaks can therefore rise, while content equal in
    // both channels does not change.
    tools.push_back (tool ("apply_stereo_widener",
                           "Stereo width control (mid-side) on the selection. width=1 is unchanged, 0 collapses to mono, up to 2 widens the image. Stereo files only.",
                           true,
                           object ({
                               { "width", number ("0=mono, 1=unchanged (default 1.3), up to 2=wide.") },
                               { "channel", channelProp() },
                           })));

    // Multiplying by a sine replaces each frequency with its sum and difference: a 440 Hz tone and
    // a 200 Hz carrier give 240 and 640 Hz. At the default mix of 1 the original 440 Hz is gone,
    // so a lower mix is needed to keep the pitch recognisable.
    tools.push_back (tool ("apply_ring_modulator",
                           "Ring modulation on the selection: multiplies the signal by a sine carrier for metallic, bell-like, or robotic tones.",
                           true,
                           object ({
                               { "carrier_hz", number ("Carrier frequency in Hz (default 200).") },
                               { "mix", number ("Wet/dry mix 0–1 (default 1).") },
                               { "channel", channelProp() },
                           })));

    // Neither source property is required in the schema, because the rule is one or the other; the
    // description states it instead. Since mix is a crossfade, it also lowers the original: 0.25
    // gives 75 % original and 25 % source. An 8 s source placed at 55 s in a 60 s file plays for 5
    // s and the rest is dropped. A second overdub would crossfade over the first result, so
    // rebalancing goes through set_effect_param.
    tools.push_back (tool ("apply_overdub",
                           "Layer a second audio source over this file, crossfaded against it by 'mix' (out = original*(1-mix) + source*mix). The source is EITHER a saved audio snippet (pass 'snippet' with a name from list_snippets) OR another open file (pass 'source_file' with an id from list_files) — supply exactly one. The overdub plays from the placement point for the length of the source and does not change the file's length; a source longer than the space that remains is truncated. Note: the auto-injected 'file' is the target being overdubbed ONTO; 'source_file' is a different file used AS the source. To change the balance of an existing overdub, adjust its 'mix' with set_effect_param instead of adding another.",
                           true,
                           object ({
                               { "snippet", text ("Name of an audio snippet (from list_snippets) to use as the source. Mutually exclusive with source_file.") },
                               { "source_file", integer ("list_files id of another open file to use as the source (its current audio is copied). Mutually exclusive with snippet.") },
                               { "mix", number ("Dry/source balance 0–1 (default 0.5): 0 = original only, 1 = source only.") },
                               { "at_s", number ("Placement start in seconds. Omit to start at the current selection start (or the file start).") },
                               { "channel", channelProp() },
                           })));
}
}
