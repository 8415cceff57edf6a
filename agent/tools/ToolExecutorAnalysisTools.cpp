// The executor's measurements: each reads the rendered audio over the working range alone, a
// block at a time from its pieces, on the reading worker while the assistant waits, and changes
// nothing.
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

// Answers the measurement tools in two stages. First the tool's name and arguments become a
// function that holds its settings by value; later that function measures a share of the rendered
// audio and returns the figures as JSON. runAnalysisTool joins the two: it clamps the selection,
// wraps the chosen measurement in a reading through readSelection or spectrogramImage, and hands
// it to readAudio with a completion that fills in the answer. The reading touches neither the
// tool's input nor the document, so it can run on another thread after the call has returned.
nlohmann::json timesOf (const std::vector<double>& seconds, const char* key)
{
    return { { key, seconds }, { "count", seconds.size() } };
}

// A float file's NaN and infinite samples, which the measurements leave out, are named beside
// them: howLeftOut ends the note.
nlohmann::json withNonFinite (nlohmann::json result, juce::int64 nonFinite,
                              const char* howLeftOut = "the levels measure the other samples.")
{
    // With a count of zero the result goes back unchanged, so an answer without
    // "non_finite_samples" means that none were found. With 3 the note begins "3 samples are NaN
    // or infinite;" and howLeftOut supplies the rest of the sentence.
    if (nonFinite > 0)
    {
        result["non_finite_samples"] = nonFinite;
        result["note"] = std::to_string (nonFinite) + " samples are NaN or infinite; " + howLeftOut;
    }
    return result;
}

// The frame measurements leave out each moment at which a channel is not finite.
constexpr const char* framesLeftOut = "the figures leave out the frames that hold them.";

// What one measurement reads: the rendered audio a block at a time, and the selection's range
// in it (times and positions count from the file's start). shouldStop ends the reading of the
// audio and the slow measurements early, whose answer is then thrown away.
struct Measured
{
    // A reference, like shouldStop below: both live only as long as the reading that builds this
    // struct, so a measurement must not keep either one beyond its own call.
    const Analysis::AudioBlocks& audio;
    Range range;
    double rate;
    // May hold no function. The readings test for that before they call it; the measurements only
    // pass it on.
    const std::function<bool()>& shouldStop;
};
using Measurement = std::function<nlohmann::json (const Measured&)>;

// The levels come from windows of the range, so the note speaks of frames left out rather than of
// single samples. "windows" tells the model how many windows the two figures rest on.
nlohmann::json noiseFloor (const Measured& m)
{
    const auto floor = Analysis::noiseFloor (m.audio, m.range, m.rate);
    return withNonFinite ({ { "noise_floor_db", floor.noiseFloorDb }, { "median_level_db", floor.medianLevelDb }, { "windows", floor.windows } },
                          floor.nonFiniteSamples, framesLeftOut);
}

nlohmann::json stereo (const Measured& m)
{
    const auto field = Analysis::analyzeStereo (m.audio, m.range, m.rate);
    return withNonFinite ({ { "correlation", field.correlation },
                            { "width", field.width },
                            { "mid_energy_db", field.midEnergyDb },
                            { "side_energy_db", field.sideEnergyDb },
                            { "mono_compatibility_score", field.monoCompatibility } },
                          field.nonFiniteSamples, framesLeftOut);
}

// Reads the range twice, once for the plain levels and once for the loudness. Only the second pass
// is handed shouldStop itself; the first is cut short through the blocks, which were made with it.
// The count of non-finite samples is the first pass's.
nlohmann::json selectionInfo (const Measured& m)
{
    const auto info = Analysis::selectionInfo (m.audio, m.range, m.rate);
    const auto loudness = Analysis::loudness (m.audio, m.range, m.rate, m.shouldStop);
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

// Shares the loudness pass with selectionInfo but adds the headroom and the loudness range. The
// first pass takes no rate, as its figures depend on the sample values alone.
nlohmann::json dynamics (const Measured& m)
{
    const auto stats = Analysis::dynamics (m.audio, m.range);
    const auto loudness = Analysis::loudness (m.audio, m.range, m.rate, m.shouldStop);
    return withNonFinite ({ { "peak_db", stats.peakDb },
                            { "rms_db", stats.rmsDb },
                            { "crest_factor_db", stats.crestFactorDb },
                            { "headroom_db", stats.headroomDb },
                            { "lufs_integrated", loudness.integratedLufs },
                            { "loudness_range_lu", loudness.loudnessRangeLu },
                            { "true_peak_dbtp", loudness.truePeakDbtp } },
                          stats.nonFiniteSamples);
}

// Reads its arguments before it returns the lambda, so a wrong type fails the call at once instead
// of on the worker. The scale is compared in lower case, and every word other than "erb" selects
// the log bands.
Measurement spectrum (const nlohmann::json& input)
{
    const int bands = toolargs::integer (input, "bands", 32);
    if (toolargs::text (input, "scale", "log").toLowerCase() == "erb")
        return [bands] (const Measured& m) -> nlohmann::json
        {
            // A count outside the range is moved to the nearest bound, not refused: 0 or -5 bands
            // become 1. "num_bands" then reports the size of what came back, which may differ from
            // the count asked for.
            const auto erb = Analysis::erbSpectrum (m.audio, m.range, m.rate, std::clamp (bands, 1, Analysis::maxErbBands), m.shouldStop);
            return { { "scale", "erb" }, { "bands_db", erb.bandsDb }, { "center_hz", erb.centerHz }, { "num_bands", erb.bandsDb.size() } };
        };
    // Bounded like the ERB path: the model's count sizes the answer it has to read back.
    return [bands] (const Measured& m) -> nlohmann::json
    {
        const auto levels = Analysis::spectrumBandsDb (m.audio, m.range, std::clamp (bands, 1, Analysis::maxSpectrumBands));
        return { { "scale", "log" }, { "bands_db", levels }, { "num_bands", levels.size() } };
    };
}

nlohmann::json clipping (const Measured& m)
{
    const auto result = Analysis::detectClipping (m.audio, m.range);
    // Created as an array so that a range without clipping answers [] and not null. The completion
    // in runAnalysisTool tests this list for emptiness to decide whether the document is asked for
    // its clip strip.
    auto runs = nlohmann::json::array();
    for (const auto& run : result.runs)
        runs.push_back ({ { "start_sample", run.startSample }, { "end_sample", run.endSample } });
    return { { "clipped_sample_count", result.clippedSampleCount },
             { "clipped_runs", runs },
             { "inter_sample_peak_count", result.runCount } };
}

nlohmann::json dcOffset (const Measured& m)
{
    const auto dc = Analysis::detectDcOffset (m.audio, m.range);
    return { { "per_channel_offset", dc.perChannelOffset }, { "recommend_removal", dc.recommendRemoval } };
}

Measurement loudnessCurve (const nlohmann::json& input)
{
    // Held as a float and widened again for the JSON, so the default 0.4 comes back in "window_s"
    // as about 0.40000001.
    const auto window = (float) toolargs::number (input, "window_s", 0.4);
    return [window] (const Measured& m) -> nlohmann::json
    {
        auto curve = nlohmann::json::array();
        for (const auto& point : Analysis::loudnessCurve (m.audio, m.range, m.rate, window))
            curve.push_back ({ { "time_s", point.timeS }, { "lufs", point.lufs } });
        return { { "window_s", window }, { "curve", curve } };
    };
}

// The most points a flux or centroid curve answers with: a frame every 256 samples, about 20 s
// at 48 kHz; a longer range is summarised into runs of frames, so that the answer stays a size
// the model can read however long the file is.
constexpr int maxCurvePoints = 4096;

// Serves two tools with one analysis: the timeline's points carry both the flux and the centroid,
// and the flag picks which of them is written out. A minute at 48 kHz has about 11250 frames at
// 256 samples each, more than the 4096 points allowed, so there several frames share a point.
Measurement spectralCurve (bool centroid)
{
    return [centroid] (const Measured& m) -> nlohmann::json
    {
        const auto timeline = Analysis::spectralTimeline (m.audio, m.range, m.rate, maxCurvePoints, m.shouldStop);
        auto curve = nlohmann::json::array();
        for (const auto& point : timeline.points)
        {
            if (centroid)
                curve.push_back ({ { "time_s", point.timeS }, { "centroid_hz", point.centroidHz } });
            else
                curve.push_back ({ { "time_s", point.timeS }, { "flux", point.flux } });
        }
        return { { "hop_s", timeline.hopS }, { "curve", curve } };
    };
}

Measurement onsets (const nlohmann::json& input)
{
    const auto sensitivity = (float) toolargs::number (input, "sensitivity", 1.5);
    return [sensitivity] (const Measured& m)
    {
        return timesOf (Analysis::detectOnsets (m.audio, m.range, m.rate, sensitivity), "onsets_s");
    };
}

nlohmann::json tempo (const Measured& m)
{
    const auto estimate = Analysis::detectTempo (m.audio, m.range, m.rate, m.shouldStop);
    return { { "bpm", estimate.bpm }, { "confidence", estimate.confidence } };
}

Measurement beats (const nlohmann::json& input)
{
    // A missing "bpm" is passed to the detection as 0.
    const auto bpm = (float) toolargs::number (input, "bpm", 0.0);
    return [bpm] (const Measured& m)
    {
        return timesOf (Analysis::detectBeats (m.audio, m.range, m.rate, bpm, m.shouldStop), "beats_s");
    };
}

Measurement tonalComponents (const nlohmann::json& input)
{
    const auto prominence = (float) toolargs::number (input, "min_prominence_db", 12.0);
    const int maxComponents = toolargs::integer (input, "max_components", 8);
    return [prominence, maxComponents] (const Measured& m) -> nlohmann::json
    {
        auto components = nlohmann::json::array();
        for (const auto& c : Analysis::detectTonalComponents (m.audio, m.range, m.rate, prominence, maxComponents))
            components.push_back ({ { "freq_hz", c.freqHz }, { "strength_db", c.strengthDb }, { "q", c.q } });
        return { { "components", components } };
    };
}

// The confidence is read in both builds, so a wrong type is refused even where no model is
// compiled in. A build without the models and a model that is not available end in the same error
// at the bottom, which is returned like any other answer.
Measurement classify (const nlohmann::json& input)
{
    const auto minConfidence = (float) toolargs::number (input, "min_confidence", 0.3);
    return [minConfidence] (const Measured& m) -> nlohmann::json
    {
#if DOREZ_NEURAL_MODELS
        const auto content = Analysis::classifyContent (m.audio, m.range, m.rate, minConfidence, m.shouldStop);
        if (content.modelAvailable)
        {
            auto segments = nlohmann::json::array();
            for (const auto& s : content.segments)
                segments.push_back ({ { "start_s", s.startS }, { "end_s", s.endS }, { "label", s.label.toStdString() }, { "confidence", s.confidence } });
            return { { "segments", segments } };
        }
#else
        juce::ignoreUnused (minConfidence, m);
#endif
        return ToolExecutor::errorResult ("The YAMNet model is not installed. Run scripts/fetch_models.sh (or set $QEL_YAMNET_DIR).");
    };
}

// The measurement a tool names, its arguments read here so that a wrong one is answered at once.
Measurement measurementFor (const std::string& name, const nlohmann::json& input)
{
    // A tool without arguments returns its function as it stands; one with arguments is called
    // with the input and returns a lambda that holds them.
    if (name == "get_selection_info")
        return selectionInfo;
    if (name == "analyze_dynamics")
        return dynamics;
    if (name == "analyze_spectrum")
        return spectrum (input);
    if (name == "noise_floor")
        return noiseFloor;
    if (name == "analyze_stereo")
        return stereo;
    if (name == "detect_clipping")
        return clipping;
    if (name == "detect_dc_offset")
        return dcOffset;
    if (name == "loudness_curve")
        return loudnessCurve (input);
    // Both tools share one function; the comparison gives true for the centroid and false for the
    // flux.
    if (name == "spectral_flux" || name == "spectral_centroid_over_time")
        return spectralCurve (name == "spectral_centroid_over_time");
    if (name == "detect_onsets")
        return onsets (input);
    if (name == "detect_tempo")
        return tempo;
    if (name == "detect_beats")
        return beats (input);
    if (name == "detect_tonal_components")
        return tonalComponents (input);
    // Takes each name that no test above matched. A new analysis tool therefore needs its own test
    // before this line, or it would be answered with a content classification.
    return classify (input);
}

// Measures the selection alone, read a block at a time from the pieces: a measurement holds a
// block, never a copy of the selection.
ReadingWorker::Reading readSelection (SourceAudio::SharedVersion audio, Range range, double rate, Measurement measure)
{
    // Captures by value because the reading may run after runAnalysisTool has returned. The
    // captured share keeps the audio available even when the document renders anew or closes
    // meanwhile.
    return [audio = std::move (audio), range, rate, measure = std::move (measure)] (const std::function<bool()>& shouldStop)
               -> std::optional<nlohmann::json>
    {
        const auto blocks = RenderedReading::blocksOf (audio, shouldStop);
        auto answer = measure ({ *blocks, range, rate, shouldStop });
        // Asked after measuring, because a measurement that was stopped returns early with figures
        // for part of the work. Returning nothing keeps those from being taken for a result.
        if (shouldStop != nullptr && shouldStop())
            return std::nullopt;
        return answer;
    };
}

// Carries either usable options or the reason there are none: the caller must look at error before
// it uses options.
struct SpectrogramOptions
{
    spectrogram::Options options;
    std::string error;
};

SpectrogramOptions spectrogramOptions (const nlohmann::json& input, Range range)
{
    SpectrogramOptions read;
    // Sizes out of bounds are adjusted, not refused: a width of 5000 becomes 2000, and 10 becomes
    // 64.
    read.options.width = std::clamp (toolargs::integer (input, "width", 800), 64, 2000);
    read.options.height = std::clamp (toolargs::integer (input, "height", 256), 32, 1000);
    read.options.scale = spectrogram::scaleFromString (toolargs::text (input, "scale", "log"));
    read.options.maxHz = (float) toolargs::number (input, "max_freq_hz", 0.0);
    // A length of 2047 samples is refused and 2048 passes, which is about 43 ms at 48 kHz. Testing
    // it here answers the call before any reading begins.
    if (range.getLength() < 2048)
        read.error = "Selection too short to render a spectrogram.";
    return read;
}

// Reads the frames the picture needs from the pieces, one at a time.
ReadingWorker::Reading spectrogramImage (SourceAudio::SharedVersion audio, Range range, double rate, spectrogram::Options options)
{
    return [audio = std::move (audio), range, rate, options] (const std::function<bool()>& shouldStop) -> std::optional<nlohmann::json>
    {
        const auto image = spectrogram::render (RenderedReading::spectrogramFrames (audio), range, rate, options, shouldStop);
        // Must come before the validity test: a picture given up halfway could otherwise be
        // reported as a selection that is too short.
        if (shouldStop != nullptr && shouldStop())
            return std::nullopt;
        if (! image.isValid())
            return ToolExecutor::errorResult ("Selection too short to render a spectrogram.");

        juce::MemoryOutputStream png;
        juce::PNGImageFormat format;
        // An empty stream counts as a failure too, even when the writer reports success, so the
        // model is not sent an image without data.
        if (! format.writeImageToStream (image, png) || png.getDataSize() == 0)
            return ToolExecutor::errorResult ("Failed to encode the spectrogram PNG.");

        // The PNG travels as Base64 because JSON text cannot hold raw bytes. Width and height are
        // those of the finished image. The duration is samples over rate, so 96000 samples at
        // 48000 Hz give 2.0, and a rate of 0 gives 0 instead of a division by zero.
        return nlohmann::json { { "image_png_base64", juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString() },
                                { "media_type", "image/png" },
                                { "width", image.getWidth() },
                                { "height", image.getHeight() },
                                { "scale", spectrogram::scaleToString (options.scale).toStdString() },
                                { "duration_s", rate > 0.0 ? (double) range.getLength() / rate : 0.0 },
                                { "sample_rate", rate },
                                { "note", "Spectrogram of the selection (time on X, frequency on Y, brighter = louder)." } };
    };
}
}

std::optional<nlohmann::json> ToolExecutor::runAnalysisTool (const std::string& name, const nlohmann::json& input,
                                                             AudioDocument& doc, Selection selection)
{
    // Giving nothing back tells the caller that the name belongs to another group of tools; it is
    // not an error.
    if (! isAnalysisTool (name))
        return std::nullopt;

    // A share of the rendered audio as it is now, read by the worker whatever happens to the
    // document meanwhile; clamped in case a render of another length is pending.
    auto audio = doc.getRenderedShare();
    // Copied here, on the message thread, so that the reading has no need of the document.
    const double rate = doc.sampleRate;
    // Has to happen before the range is built and before audio is moved into a reading below,
    // after which it can no longer be asked for its length.
    selection.clampTo (audio->getNumSamples());
    const Range range { selection.start, selection.end };

    LaterReading reading;
    // Handled apart from the other tools because the picture is made from spectrogram frames, not
    // from blocks, and its options can be refused before anything is read.
    if (name == "spectrogram")
    {
        const auto options = spectrogramOptions (input, range);
        if (! options.error.empty())
            return errorResult (options.error);
        reading.read = spectrogramImage (std::move (audio), range, rate, options.options);
    }
    else
    {
        reading.read = readSelection (std::move (audio), range, rate, measurementFor (name, input));
    }
    // Holds the document weakly, since its tab may close while the worker reads. The measured
    // answer is still delivered then; only the request to mark the clipped runs is dropped.
    reading.complete = [clipping = name == "detect_clipping", docRef = juce::WeakReference<AudioDocument> (&doc)] (nlohmann::json& answer, nlohmann::json measured)
    {
        answer = std::move (measured);
        // The time line marks the clipped runs it finds: asked of the document as it is now.
        auto* document = docRef.get();
        // The default array makes an answer without "clipped_runs" count as one with no runs, so
        // only a result that found some reaches the document.
        if (clipping && document != nullptr && ! answer.value ("clipped_runs", nlohmann::json::array()).empty())
            document->requestClipStrip();
    };
    // The placeholder is what the completion receives as answer and replaces as a whole, whether
    // the reading is made at once or on the worker.
    return readAudio (std::move (reading), { { "pending", true } });
}
