// The executor's measurements: each reads the rendered audio over the working range and
// changes nothing.
#include "agent/tools/ToolExecutor.h"
#include "document/RenderedReading.h"

#include "agent/tools/ToolArguments.h"
#include "analysis/Analysis.h"
#include "analysis/Spectrogram.h"
#include "analysis/neural/ContentClassification.h"
#include "document/AudioDocument.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <string>

namespace
{
using Range = juce::Range<juce::int64>;

nlohmann::json timesOf (const std::vector<double>& seconds, const char* key)
{
    return { { key, seconds }, { "count", seconds.size() } };
}

// A float file's NaN and infinite samples, which the measurements leave out, are named beside
// them: howLeftOut ends the note.
nlohmann::json withNonFinite (nlohmann::json result, juce::int64 nonFinite,
                              const char* howLeftOut = "the levels measure the other samples.")
{
    if (nonFinite > 0)
    {
        result["non_finite_samples"] = nonFinite;
        result["note"] = std::to_string (nonFinite) + " samples are NaN or infinite; " + howLeftOut;
    }
    return result;
}

// The frame measurements leave out each moment at which a channel is not finite.
constexpr const char* framesLeftOut = "the figures leave out the frames that hold them.";

nlohmann::json noiseFloor (const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto floor = Analysis::noiseFloor (audio, range, rate);
    return withNonFinite ({ { "noise_floor_db", floor.noiseFloorDb }, { "median_level_db", floor.medianLevelDb }, { "windows", floor.windows } },
                          floor.nonFiniteSamples, framesLeftOut);
}

nlohmann::json stereo (const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto field = Analysis::analyzeStereo (audio, range, rate);
    return withNonFinite ({ { "correlation", field.correlation },
                            { "width", field.width },
                            { "mid_energy_db", field.midEnergyDb },
                            { "side_energy_db", field.sideEnergyDb },
                            { "mono_compatibility_score", field.monoCompatibility } },
                          field.nonFiniteSamples, framesLeftOut);
}

nlohmann::json selectionInfo (const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto info = Analysis::selectionInfo (audio, range, rate);
    const auto loudness = Analysis::loudness (audio, range, rate);
    return withNonFinite ({ { "duration_s", info.durationS },
                            { "channels", info.numChannels },
                            { "sample_rate", info.sampleRate },
                            { "peak_db", info.peakDb },
                            { "rms_db", info.rmsDb },
                            { "crest_factor_db", info.crestFactorDb },
                            { "dc_offset", info.dcOffset },
                            { "lufs_integrated", loudness.integratedLufs },
                            { "true_peak_dbtp", loudness.truePeakDbtp } },
                          info.nonFiniteSamples);
}

nlohmann::json dynamics (const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto stats = Analysis::dynamics (audio, range);
    const auto loudness = Analysis::loudness (audio, range, rate);
    return withNonFinite ({ { "peak_db", stats.peakDb },
                            { "rms_db", stats.rmsDb },
                            { "crest_factor_db", stats.crestFactorDb },
                            { "headroom_db", stats.headroomDb },
                            { "lufs_integrated", loudness.integratedLufs },
                            { "loudness_range_lu", loudness.loudnessRangeLu },
                            { "true_peak_dbtp", loudness.truePeakDbtp } },
                          stats.nonFiniteSamples);
}

nlohmann::json spectrum (const nlohmann::json& input, const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const int bands = toolargs::integer (input, "bands", 32);
    if (toolargs::text (input, "scale", "log").toLowerCase() == "erb")
    {
        const auto erb = Analysis::erbSpectrum (audio, range, rate, std::clamp (bands, 1, Analysis::maxErbBands));
        return { { "scale", "erb" }, { "bands_db", erb.bandsDb }, { "center_hz", erb.centerHz }, { "num_bands", erb.bandsDb.size() } };
    }
    // Bounded like the ERB path: the model's count sizes the answer it has to read back.
    const auto levels = Analysis::spectrumBandsDb (audio, range, std::clamp (bands, 1, Analysis::maxSpectrumBands));
    return { { "scale", "log" }, { "bands_db", levels }, { "num_bands", levels.size() } };
}

nlohmann::json clipping (const juce::AudioBuffer<float>& audio, Range range, AudioDocument& doc)
{
    const auto result = Analysis::detectClipping (audio, range);
    auto runs = nlohmann::json::array();
    for (const auto& run : result.runs)
        runs.push_back ({ { "start_sample", run.startSample }, { "end_sample", run.endSample } });
    if (! result.runs.empty())
        doc.requestClipStrip();
    return { { "clipped_sample_count", result.clippedSampleCount },
             { "clipped_runs", runs },
             { "inter_sample_peak_count", result.runCount } };
}

nlohmann::json loudnessCurve (const nlohmann::json& input, const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto window = (float) toolargs::number (input, "window_s", 0.4);
    auto curve = nlohmann::json::array();
    for (const auto& point : Analysis::loudnessCurve (audio, range, rate, window))
        curve.push_back ({ { "time_s", point.timeS }, { "lufs", point.lufs } });
    return { { "window_s", window }, { "curve", curve } };
}

nlohmann::json spectralCurve (bool centroid, const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto timeline = Analysis::spectralTimeline (audio, range, rate);
    auto curve = nlohmann::json::array();
    for (const auto& point : timeline.points)
    {
        if (centroid)
            curve.push_back ({ { "time_s", point.timeS }, { "centroid_hz", point.centroidHz } });
        else
            curve.push_back ({ { "time_s", point.timeS }, { "flux", point.flux } });
    }
    return { { "hop_s", timeline.hopS }, { "curve", curve } };
}

nlohmann::json tonalComponents (const nlohmann::json& input, const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto prominence = (float) toolargs::number (input, "min_prominence_db", 12.0);
    const int maxComponents = toolargs::integer (input, "max_components", 8);
    auto components = nlohmann::json::array();
    for (const auto& c : Analysis::detectTonalComponents (audio, range, rate, prominence, maxComponents))
        components.push_back ({ { "freq_hz", c.freqHz }, { "strength_db", c.strengthDb }, { "q", c.q } });
    return { { "components", components } };
}

nlohmann::json classify (const nlohmann::json& input, const juce::AudioBuffer<float>& audio, Range range, double rate)
{
    const auto minConfidence = (float) toolargs::number (input, "min_confidence", 0.3);
#if DOREZ_NEURAL_MODELS
    const auto content = Analysis::classifyContent (audio, range, rate, minConfidence);
    if (content.modelAvailable)
    {
        auto segments = nlohmann::json::array();
        for (const auto& s : content.segments)
            segments.push_back ({ { "start_s", s.startS }, { "end_s", s.endS }, { "label", s.label.toStdString() }, { "confidence", s.confidence } });
        return { { "segments", segments } };
    }
#else
    juce::ignoreUnused (minConfidence, audio, range, rate);
#endif
    return ToolExecutor::errorResult ("The YAMNet model is not installed. Run scripts/fetch_models.sh (or set $QEL_YAMNET_DIR).");
}
}

std::optional<nlohmann::json> ToolExecutor::runAnalysisTool (const std::string& name, const nlohmann::json& input,
                                                             AudioDocument& doc, Selection selection)
{
    if (! isAnalysisTool (name))
        return std::nullopt;

    // Held for the whole measurement; clamped in case a render of another length is pending.
    const auto share = RenderedReading::contiguous (doc.getRendered());
    const auto& audio = *share;
    const double rate = doc.sampleRate;
    selection.clampTo (audio.getNumSamples());
    const Range range { selection.start, selection.end };

    if (name == "get_selection_info")
        return selectionInfo (audio, range, rate);
    if (name == "analyze_dynamics")
        return dynamics (audio, range, rate);
    if (name == "analyze_spectrum")
        return spectrum (input, audio, range, rate);
    if (name == "noise_floor")
        return noiseFloor (audio, range, rate);
    if (name == "analyze_stereo")
        return stereo (audio, range, rate);
    if (name == "detect_clipping")
        return clipping (audio, range, doc);
    if (name == "detect_dc_offset")
    {
        const auto dc = Analysis::detectDcOffset (audio, range);
        return nlohmann::json { { "per_channel_offset", dc.perChannelOffset }, { "recommend_removal", dc.recommendRemoval } };
    }
    if (name == "loudness_curve")
        return loudnessCurve (input, audio, range, rate);
    if (name == "spectral_flux" || name == "spectral_centroid_over_time")
        return spectralCurve (name == "spectral_centroid_over_time", audio, range, rate);
    if (name == "detect_onsets")
        return timesOf (Analysis::detectOnsets (audio, range, rate, (float) toolargs::number (input, "sensitivity", 1.5)), "onsets_s");
    if (name == "detect_tempo")
    {
        const auto tempo = Analysis::detectTempo (audio, range, rate);
        return nlohmann::json { { "bpm", tempo.bpm }, { "confidence", tempo.confidence } };
    }
    if (name == "detect_beats")
        return timesOf (Analysis::detectBeats (audio, range, rate, (float) toolargs::number (input, "bpm", 0.0)), "beats_s");
    if (name == "detect_tonal_components")
        return tonalComponents (input, audio, range, rate);
    if (name == "spectrogram")
        return spectrogramImage (input, doc, { range.getStart(), range.getEnd() });
    return classify (input, audio, range, rate);
}

nlohmann::json ToolExecutor::spectrogramImage (const nlohmann::json& input, const AudioDocument& doc, Selection selection) const
{
    spectrogram::Options options;
    options.width = std::clamp (toolargs::integer (input, "width", 800), 64, 2000);
    options.height = std::clamp (toolargs::integer (input, "height", 256), 32, 1000);
    options.scale = spectrogram::scaleFromString (toolargs::text (input, "scale", "log"));
    options.maxHz = (float) toolargs::number (input, "max_freq_hz", 0.0);

    const Range range { selection.start, selection.end };
    if (range.getLength() < 2048)
        return ToolExecutor::errorResult ("Selection too short to render a spectrogram.");

    const double rate = doc.sampleRate;
    const auto image = spectrogram::render (RenderedReading::spectrogramFrames (doc.getRenderedShare()), range, rate, options);
    if (! image.isValid())
        return ToolExecutor::errorResult ("Selection too short to render a spectrogram.");

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;
    if (! format.writeImageToStream (image, png) || png.getDataSize() == 0)
        return ToolExecutor::errorResult ("Failed to encode the spectrogram PNG.");

    return { { "image_png_base64", juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString() },
             { "media_type", "image/png" },
             { "width", image.getWidth() },
             { "height", image.getHeight() },
             { "scale", spectrogram::scaleToString (options.scale).toStdString() },
             { "duration_s", rate > 0.0 ? (double) range.getLength() / rate : 0.0 },
             { "sample_rate", rate },
             { "note", "Spectrogram of the selection (time on X, frequency on Y, brighter = louder)." } };
}
