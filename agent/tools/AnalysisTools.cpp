/*
 * Adds the read-only measuring tools to the JSON array that describes tools to the language model.
 * Each entry joins a name, a description that tells the model when to choose the tool, a flag and
 * a parameter schema built by the toolschema helpers. Nothing is measured here. The descriptions
 * also link the tools into a workflow, sending the model from a finding to the edit that answers
 * it, so renaming a tool means changing the texts that mention it as well.
 */
#include "agent/tools/ToolRegistry.h"
#include "agent/tools/ToolSchema.h"

namespace ToolRegistry
{
using namespace toolschema;

// Appends to whatever the array already holds, in the order written, without looking for
// duplicates, so a second call on the same array would list each tool twice. A null value becomes
// an array at the first push_back; any other non-array type makes it throw.
void addAnalysisTools (nlohmann::json& tools)
{
    tools.push_back (tool ("get_selection_info",
                           "Measure the current selection (or whole file if nothing is selected): duration, level, crest factor, DC offset, and loudness.",
                           false,
                           noParams()));

    // Crest factor is peak minus RMS in dB: a peak of -3 and an RMS of -18 give 15 dB, with 3 dB
    // of headroom left.
    tools.push_back (tool ("analyze_dynamics",
                           "Dynamics and loudness of the selection (peak, RMS, crest factor, headroom, LUFS, loudness range, true peak). Use before gain, compression, limiting, or loudness normalisation.",
                           false,
                           noParams()));

    // Neither property is listed as required, so an empty call is valid and means 32 bands on the
    // log scale. The defaults are only told in words, so they must be kept equal to what the tool
    // applies.
    tools.push_back (tool ("analyze_spectrum",
                           "Average magnitude spectrum of the selection in dB. Use to see where the energy sits before EQ/filtering. scale='log' (default) or perceptual 'erb'.",
                           false,
                           object ({
                               { "bands", integer ("Number of bands (default 32).") },
                               { "scale", stringChoice ({ "log", "erb" }, "Band spacing: 'log' (default) or perceptual 'erb'.") },
                           })));

    tools.push_back (tool ("noise_floor",
                           "Estimate the background noise floor of the selection (level in the quiet pockets). Use to decide whether a recording needs denoising and to check the result afterwards.",
                           false,
                           noParams()));

    // A correlation near +1 means both channels move together; near -1 they oppose each other and
    // cancel when summed to mono, which is why the text asks for this check before delivery.
    tools.push_back (tool ("analyze_stereo",
                           "Stereo field analysis of the selection: correlation, width, mid/side energy, and a mono-compatibility score. Use to diagnose phase issues, assess width, and check mono compatibility before delivery. Mid-only for mono files.",
                           false,
                           noParams()));

    // Order matters: once gain has pulled the flat tops below full scale, a search at full scale
    // no longer finds them.
    tools.push_back (tool ("detect_clipping",
                           "Find digital clipping in the selection (sample count, the clipped runs, and burst count). Use before normalizing or maximizing loudness so you can de-clip first.",
                           false,
                           noParams()));

    // An offset of 0.05 shifts the whole wave, so one side reaches full scale 0.05 early, and a
    // cut against silence leaves a step of that size, heard as a click.
    tools.push_back (tool ("detect_dc_offset",
                           "Measure the per-channel DC bias of the selection and whether it should be removed. DC offset causes clicks at edit boundaries and wastes headroom -- remove it if flagged.",
                           false,
                           noParams()));

    // At the default interval a 10 s selection gives about 25 points; 0.1 s would give about 100.
    tools.push_back (tool ("loudness_curve",
                           "Time-series of momentary LUFS across the selection (window_s, default 0.4 s = EBU R128). Use to spot loudness inconsistencies, find quiet pockets, or verify a compress/normalize step produced the intended shape.",
                           false,
                           object ({
                               { "window_s", number ("Sampling interval in seconds (default 0.4). Smaller values give finer resolution.") },
                           })));

    // With the default of 0.3, a frame whose best tag scores 0.25 is reported as 'other' rather
    // than as a weak guess.
    tools.push_back (tool ("classify_content",
                           "Classify what kind of sound occupies the selection over time (the model's 'ears'): a coalesced timeline of labelled segments (speech, music, singing, applause, laughter, silence, noise, drums, other) with confidence. Use to answer 'what's in this audio?' or to find where speech/music/applause occur before selecting or editing.",
                           false,
                           object ({
                               { "min_confidence", number ("Minimum score (0..1) for a tag; frames below it are labelled 'other'. Default 0.3.") },
                           })));

    tools.push_back (tool ("spectral_flux",
                           "Spectral-flux envelope over the selection: how fast the spectrum is changing over time, peaking at onsets and texture changes. Use to locate events, transients, or where the character of the audio shifts.",
                           false,
                           noParams()));

    // Each frequency is weighted by its magnitude: 100 Hz at 3 and 1000 Hz at 1 give (300 + 1000)
    // / 4 = 325 Hz.
    tools.push_back (tool ("spectral_centroid_over_time",
                           "Brightness curve over the selection (magnitude-weighted mean frequency per frame; higher = brighter). Use to see how tone/brightness evolves before EQ or to spot dull vs bright sections.",
                           false,
                           noParams()));

    // Works on the same kind of envelope that spectral_flux returns. With a local average of 2.0,
    // the default sensitivity needs a peak above 3.0, and a sensitivity of 2 needs one above 4.0.
    tools.push_back (tool ("detect_onsets",
                           "Find event onset times (transients / note or hit starts) in the selection by peak-picking the spectral-flux envelope. Use to locate drum hits, note starts, or edit points. Raise 'sensitivity' for fewer, stronger onsets.",
                           false,
                           object ({
                               { "sensitivity", number ("Threshold multiplier over the local average (default 1.5). Higher = fewer, stronger onsets.") },
                           })));

    // The range of 60-200 BPM corresponds to autocorrelation lags from 1.0 s down to 0.3 s.
    tools.push_back (tool ("detect_tempo",
                           "Estimate the tempo (BPM) of the selection via onset-envelope autocorrelation (60-200 BPM), with a confidence score. Best for rhythmic/musical material; low confidence means no steady beat (e.g. speech or ambient) -- ignore the bpm.",
                           false,
                           noParams()));

    tools.push_back (tool ("detect_beats",
                           "Find the actual beat times (seconds) of the selection via dynamic-programming beat tracking. Unlike a fixed grid these lock to onsets and follow tempo drift. Pass 'bpm' to force a target tempo, else it auto-detects. To draw the beat strip, prefer set_beat_grid (which also lays down the constant reference grid).",
                           false,
                           object ({
                               { "bpm", number ("Target tempo in BPM. Omit (or 0) to auto-detect.") },
                           })));

    // The result feeds apply_eq: freq_hz and Q carry over to a notch band. Q is frequency over
    // bandwidth, so 50 Hz at Q 25 is a notch about 2 Hz wide.
    tools.push_back (tool ("detect_tonal_components",
                           "Find prominent narrow tonal components in the selection -- mains hum, whistles, ringing, feedback -- strongest first, each with frequency, strength, and Q. Use to diagnose a buzz/hum, then notch it with apply_eq (narrow high-Q notch at the freq_hz).",
                           false,
                           object ({
                               { "min_prominence_db", number ("How far a peak must stand above the local spectral floor to count, in dB (default 12).") },
                               { "max_components", integer ("Maximum number of components to return (default 8).") },
                           })));

    // The scale names differ from those of analyze_spectrum: 'mel' and 'linear' exist only here,
    // 'erb' only there. On the linear axis of a 48 kHz file, the default 256 rows cover 24000 Hz,
    // about 94 Hz each, so close hum lines need a lower max_freq_hz.
    tools.push_back (tool ("spectrogram",
                           "Render the selection as a spectrogram image so you can SEE the audio (time X, frequency Y). Horizontal lines = tonal/hum, vertical streaks = transients, a hard top edge = rolloff, broadband haze = noise. Use when a single number can't show the problem; the image is returned to you -- describe what you observe, then edit.",
                           false,
                           object ({
                               { "width", integer ("Image width in pixels (default 800).") },
                               { "height", integer ("Image height in pixels (default 256).") },
                               { "scale", stringChoice ({ "log", "mel", "linear" }, "Frequency axis: 'log' (default), 'mel', or 'linear'.") },
                               { "max_freq_hz", number ("Top of the frequency axis in Hz (default Nyquist).") },
                           })));
}
}
