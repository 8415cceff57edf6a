// The measurement tools through ToolExecutor::execute: the range they measure and all they read,
// their bounds, the clipping answer, the spectrogram picture and the classifier's absence.
#include "tests/agent/tools/ExecutorFixture.h"

#include "analysis/SpectrumAnalysis.h"
#include "document/RenderedReading.h"
#include "tests/document/HeapPeak.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <juce_graphics/juce_graphics.h>

#if DOREZ_NEURAL_MODELS
#include "analysis/neural/NeuralCaches.h"
#include "tests/analysis/neural/StandinModels.h"
#endif

using nlohmann::json;

namespace
{
class AnalysisTools : public ExecutorFixture
{
protected:
    void TearDown() override
    {
#if DOREZ_NEURAL_MODELS
        NeuralCaches::clearAll();
#endif
    }
};

// 5 s of silence, then 5 s of a sine at half scale.
juce::AudioBuffer<float> silenceThenSine()
{
    auto audio = testsignals::sine (2, (int) (10 * 48000.0), 48000.0, 440.0, 0.5f);
    audio.clear (0, (int) (5 * 48000.0));
    return audio;
}

TEST_F (AnalysisTools, MeasuresTheLiveSelectionOrAnotherFileWhole)
{
    a->setAudio (silenceThenSine(), rate, 24);
    liveSelection = { 0, seconds (5) };
    EXPECT_EQ (call ("analyze_dynamics")["peak_db"], -100.0);
    // The active file named by its id is the same as no "file".
    EXPECT_EQ (call ("analyze_dynamics", R"({"file": 1})")["peak_db"], -100.0);
    EXPECT_NEAR (call ("analyze_dynamics", R"({"file": 2})")["peak_db"].get<double>(), -12.0, 0.5);

    liveSelection = {};
    EXPECT_NEAR (call ("analyze_dynamics")["peak_db"].get<double>(), -6.02, 0.05);
    const auto info = call ("get_selection_info");
    EXPECT_EQ (info["duration_s"], 10.0);
    EXPECT_EQ (info["channels"], 2);
    EXPECT_EQ (info["sample_rate"], rate);
}

// A float file's NaN and infinities: the levels are those of the other samples, every number
// is a number, and the answer says how many samples it left out.
TEST_F (AnalysisTools, NonFiniteSamplesAreCountedBesideTheLevels)
{
    auto audio = testsignals::sine (2, (int) rate, rate, 1000.0, 0.5f);
    audio.copyFrom (0, 1000, testsignals::nonFinite (1, 30), 0, 0, 30);
    a->setAudio (audio, rate, 32);
    for (const auto* tool : { "get_selection_info", "analyze_dynamics" })
    {
        const auto result = call (tool);
        EXPECT_EQ (result["non_finite_samples"], 30) << tool;
        EXPECT_EQ (result["note"], "30 samples are NaN or infinite; the levels measure the other samples.") << tool;
        EXPECT_NEAR (result["peak_db"].get<double>(), -6.02, 0.05) << tool;
        for (const auto& [key, value] : result.items())
            EXPECT_FALSE (value.is_null()) << tool << " " << key;
        // Silence in the damage's place: a step the oversampler overshoots a little, not infinity.
        EXPECT_NEAR (result["true_peak_dbtp"].get<double>(), -5.5, 1.0) << tool;
        EXPECT_GT (result["lufs_integrated"].get<double>(), -20.0) << tool;
    }
    a->setAudio (testsignals::sine (2, (int) rate, rate, 1000.0, 0.5f), rate, 32);
    EXPECT_FALSE (call ("get_selection_info").contains ("non_finite_samples"));
}

// The stereo field and the noise floor leave out the frames that hold NaN or infinity: the
// answer is that of the audio without them, and says how many samples it left out.
TEST_F (AnalysisTools, FrameMeasurementsNameTheNonFiniteSamplesTheyLeftOut)
{
    auto clean = testsignals::noise (2, (int) rate, 0.4f);
    clean.addFrom (1, 0, clean, 0, 0, clean.getNumSamples(), 0.7f);
    clean.applyGainRamp (0, clean.getNumSamples(), 0.1f, 1.0f);
    auto damaged = clean;
    damaged.copyFrom (0, 1000, testsignals::nonFinite (1, 30), 0, 0, 30);
    for (const auto* tool : { "analyze_stereo", "noise_floor" })
    {
        SCOPED_TRACE (tool);
        a->setAudio (clean, rate, 32);
        const auto expected = call (tool);
        EXPECT_FALSE (expected.contains ("non_finite_samples"));
        EXPECT_FALSE (expected.contains ("note"));
        a->setAudio (damaged, rate, 32);
        const auto result = call (tool);
        EXPECT_EQ (result.value ("non_finite_samples", 0), 30);
        EXPECT_EQ (result.value ("note", ""), "30 samples are NaN or infinite; the figures leave out the frames that hold them.");
        EXPECT_EQ (result.size(), expected.size() + 2);
        for (const auto& [key, value] : expected.items())
        {
            ASSERT_TRUE (result.contains (key)) << key;
            ASSERT_TRUE (result[key].is_number()) << key << " " << result[key].dump();
            EXPECT_NEAR (result[key].get<double>(), value.get<double>(), 0.05) << key;
        }
    }
}

TEST_F (AnalysisTools, ClippedBurstIsOneRun)
{
    auto audio = testsignals::constant (2, (int) rate, 0.1f);
    for (int c = 0; c < 2; ++c)
        for (int i = 1000; i < 1010; ++i)
            audio.setSample (c, i, c == 0 ? 1.0f : -1.0f);
    a->setAudio (audio, rate, 24);
    const auto requests = a->clipStripRequests;

    const auto result = call ("detect_clipping");
    EXPECT_EQ (result, (json { { "clipped_sample_count", 20 }, { "clipped_runs", json::array ({ { { "start_sample", 1000 }, { "end_sample", 1009 } } }) }, { "inter_sample_peak_count", 1 } }));
    EXPECT_EQ (a->clipStripRequests, requests + 1);

    // Run positions are the file's, also inside a selection.
    liveSelection = { 500, 2000 };
    EXPECT_EQ (call ("detect_clipping")["clipped_runs"][0]["start_sample"], 1000);
    liveSelection = { 2000, 4000 };
    EXPECT_EQ (call ("detect_clipping")["clipped_sample_count"], 0);
    EXPECT_EQ (a->clipStripRequests, requests + 2);
}

TEST_F (AnalysisTools, SpectrumBandsAreBounded)
{
    struct Case
    {
        const char* input;
        std::string scale;
        std::size_t bands;
    };
    const std::vector<Case> cases {
        { "{}", "log", 32 },
        { R"({"scale": "linear", "bands": 8})", "log", 8 },
        { R"({"bands": 0})", "log", 1 },
        { R"({"bands": 2000000000})", "log", (std::size_t) Analysis::maxSpectrumBands },
        { R"({"bands": 1e3})", "", 0 }, // a float count is a type error
        { R"({"scale": "ERB", "bands": 300})", "erb", 256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.input);
        const auto result = call ("analyze_spectrum", c.input);
        if (c.scale.empty())
        {
            EXPECT_TRUE (result.contains ("error"));
            continue;
        }
        EXPECT_EQ (result["scale"], c.scale);
        EXPECT_EQ (result["num_bands"], c.bands);
        EXPECT_EQ (result["bands_db"].size(), c.bands);
        EXPECT_EQ (result.contains ("center_hz"), c.scale == "erb");
    }
}

TEST_F (AnalysisTools, CurvesCountFromTheRangeOrTheFile)
{
    liveSelection = { seconds (2), seconds (6) };
    const auto loudness = call ("loudness_curve", R"({"window_s": 1})");
    EXPECT_EQ (loudness["window_s"], 1.0);
    ASSERT_EQ (loudness["curve"].size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (loudness["curve"][(size_t) i]["time_s"].get<double>(), i, 1e-6);

    const auto flux = call ("spectral_flux");
    ASSERT_FALSE (flux["curve"].empty());
    EXPECT_NEAR (flux["curve"][0]["time_s"].get<double>(), 2.0, 1e-4);
    EXPECT_NEAR (flux["hop_s"].get<double>(), 256.0 / rate, 1e-6);
    EXPECT_TRUE (call ("spectral_centroid_over_time")["curve"][0].contains ("centroid_hz"));
}

// A long range's flux and centroid curves are summarised into at most 4096 points, each a run of
// frames: the answer keeps its shape and its onsets, and stays a size the model can read.
TEST_F (AnalysisTools, CurvesOfALongRangeAreSummarisedIntoRunsOfFrames)
{
    a->setAudio (testsignals::noise (2, (int) (60 * rate), 0.05f), rate, 24);
    liveSelection = {};
    const auto whole = call ("spectral_flux");
    const auto& curve = whole["curve"];
    const int frames = (int) ((60 * rate - 1024) / 256) + 1;
    const int perPoint = (frames + 4095) / 4096;
    ASSERT_GT (perPoint, 1);
    EXPECT_LE (curve.size(), 4096u);
    EXPECT_EQ (curve.size(), (size_t) ((frames + perPoint - 1) / perPoint));
    EXPECT_NEAR (whole["hop_s"].get<double>(), perPoint * 256.0 / rate, 1e-6);
    EXPECT_NEAR (curve[1]["time_s"].get<double>(), perPoint * 256.0 / rate, 1e-4);

    // A click stands out of its run as it stands out of its frames.
    auto clicked = testsignals::noise (2, (int) (60 * rate), 0.05f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            clicked.setSample (c, (int) seconds (40) + i, 0.9f);
    a->setAudio (std::move (clicked), rate, 24);
    const auto withClick = call ("spectral_flux")["curve"];
    ASSERT_EQ (withClick.size(), curve.size());
    size_t loudest = 0;
    for (size_t i = 0; i < withClick.size(); ++i)
        if (withClick[i]["flux"].get<double>() > withClick[loudest]["flux"].get<double>())
            loudest = i;
    EXPECT_NEAR (withClick[loudest]["time_s"].get<double>(), 40.0, perPoint * 256.0 / rate + 1024.0 / rate);
    EXPECT_GT (withClick[loudest]["flux"].get<double>(), 5 * curve[loudest]["flux"].get<double>());

    const auto centroid = call ("spectral_centroid_over_time")["curve"];
    EXPECT_EQ (centroid.size(), curve.size());
    EXPECT_TRUE (centroid[0].contains ("centroid_hz"));
}

TEST_F (AnalysisTools, SpectrogramIsAPngOfTheClampedSize)
{
    const auto result = call ("spectrogram", R"({"width": 10, "height": 5000, "scale": "MEL"})");
    ASSERT_FALSE (result.contains ("error")) << result.dump();
    EXPECT_EQ (result["media_type"], "image/png");
    EXPECT_EQ (result["scale"], "mel");
    EXPECT_EQ (result["width"], 64);
    EXPECT_EQ (result["height"], 1000);
    EXPECT_EQ (result["duration_s"], 10.0);

    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (png, result["image_png_base64"].get<std::string>()));
    juce::MemoryInputStream in (png.getData(), png.getDataSize(), false);
    juce::PNGImageFormat format;
    ASSERT_TRUE (format.canUnderstand (in));
    in.setPosition (0);
    const auto image = format.decodeImage (in);
    EXPECT_EQ (image.getWidth(), 64);
    EXPECT_EQ (image.getHeight(), 1000);

    liveSelection = { 0, 1000 };
    EXPECT_EQ (call ("spectrogram"), (json { { "error", "Selection too short to render a spectrogram." } }));
}

TEST_F (AnalysisTools, ClassifyContentWithoutAModel)
{
    const auto empty = testsignals::makeTempFolder ("no-classifier");
    const ScopedEnv env ("QEL_YAMNET_DIR", empty.getFullPathName().toStdString());
    EXPECT_EQ (call ("classify_content"),
               (json { { "error", "The YAMNet model is not installed. Run scripts/fetch_models.sh (or set $QEL_YAMNET_DIR)." } }));
    empty.deleteRecursively();
}

#if DOREZ_NEURAL_MODELS
TEST_F (AnalysisTools, ClassifyContentLabelsSegments)
{
    const ScopedEnv env ("QEL_YAMNET_DIR", standin::path ("classifier/speech").getFullPathName().toStdString());
    const auto segments = call ("classify_content", R"({"min_confidence": 0.5})")["segments"];
    ASSERT_FALSE (segments.empty());
    EXPECT_EQ (segments[0]["label"], "speech");
    EXPECT_EQ (segments[0]["start_s"], 0.0);
}
#endif

// Two minutes of quiet noise with a click every half second and one clipped burst.
juce::AudioBuffer<float> clicksOverNoise (int length)
{
    auto audio = testsignals::noise (2, length, 0.1f);
    for (int click = 0; click < length; click += (int) (0.5 * 48000.0))
        for (int c = 0; c < 2; ++c)
            for (int i = click; i < std::min (click + 100, length); ++i)
                audio.setSample (c, i, 0.9f);
    for (int i = (int) (90.25 * 48000.0); i < (int) (90.25 * 48000.0) + 10; ++i)
        audio.setSample (1, i, 1.0f);
    return audio;
}

// Every measurement tool, with arguments.
std::vector<std::pair<const char*, const char*>> everyMeasurement()
{
    std::vector<std::pair<const char*, const char*>> tools {
        { "get_selection_info", "{}" },
        { "analyze_dynamics", "{}" },
        { "analyze_spectrum", R"({"bands": 16})" },
        { "analyze_spectrum", R"({"scale": "erb", "bands": 20})" },
        { "noise_floor", "{}" },
        { "analyze_stereo", "{}" },
        { "detect_clipping", "{}" },
        { "detect_dc_offset", "{}" },
        { "loudness_curve", R"({"window_s": 0.5})" },
        { "spectral_flux", "{}" },
        { "spectral_centroid_over_time", "{}" },
        { "detect_onsets", "{}" },
        { "detect_tempo", "{}" },
        { "detect_beats", R"({"bpm": 120})" },
        { "detect_tonal_components", "{}" },
        { "spectrogram", R"({"width": 64, "height": 32})" },
    };
#if DOREZ_NEURAL_MODELS
    tools.emplace_back ("classify_content", "{}");
#endif
    return tools;
}

// A file in pieces (one second of silence inserted splits it in three): a measurement of a
// short selection reads that selection alone, whether it crosses pieces or lies inside one
// that starts further on in its buffer, and answers as the same audio in one buffer does,
// times and positions counted from the file's start. No frame it reads lies outside the
// selection (a whole file read a block at a time holds little, so only the reads show it), and
// it holds less than a copy of the selection would.
TEST_F (AnalysisTools, AShortSelectionOfAFileInPiecesIsAllItReads)
{
    const int length = (int) (120 * rate);
    a->setAudio (clicksOverNoise (length), rate, 24);
    a->insertSilence (seconds (60), seconds (1));
    const auto rendered = a->getRenderedShare();
    ASSERT_EQ (rendered->numPieces(), 3u);
    // The same audio in one buffer.
    b->setAudio (rendered->toBuffer(), rate, 24);

#if DOREZ_NEURAL_MODELS
    const ScopedEnv classifier ("QEL_YAMNET_DIR", standin::path ("classifier/speech").getFullPathName().toStdString());
#endif
    const auto tools = everyMeasurement();
    struct Stretch
    {
        const char* where;
        Selection selection;
    };
    const std::vector<Stretch> stretches {
        { "across the pieces", { seconds (52.5), seconds (68.5) } },
        { "inside the last piece", { seconds (80), seconds (96) } },
    };
    for (const auto& stretch : stretches)
    {
        for (const auto& [tool, input] : tools)
        {
            liveSelection = stretch.selection;
            executor.activeDocument = b.get();
            const auto expected = call (tool, input);
            ASSERT_FALSE (expected.contains ("error")) << tool << ": " << expected.dump();

            executor.activeDocument = a.get();
            const juce::Range<juce::int64> selected { stretch.selection.start, stretch.selection.end };
            RenderedReading::forgetReads();
            const documenttest::HeapPeak probe;
            const auto answer = call (tool, input);
            const auto read = RenderedReading::framesReadSince();
            EXPECT_FALSE (read.isEmpty()) << tool << " " << stretch.where;
            EXPECT_GE (read.getStart(), selected.getStart()) << tool << " " << stretch.where;
            EXPECT_LE (read.getEnd(), selected.getEnd()) << tool << " " << stretch.where;
            EXPECT_EQ (answer, expected) << tool << " " << stretch.where;
            if (probe.available())
            {
                const auto selectionBytes = selected.getLength() * rendered->getNumChannels() * (long long) sizeof (float);
                EXPECT_LT (probe.bytes(), selectionBytes) << tool << " " << stretch.where;
            }
        }
    }
    // The clipped burst is found where it lies in the file.
    liveSelection = stretches[1].selection;
    EXPECT_EQ (call ("detect_clipping")["clipped_runs"][0]["start_sample"], seconds (91.25));
}

// The whole of a file in pieces, as the default selection measures it: each measurement reads
// the pieces a block at a time and answers as the same audio in one buffer does, holding a few
// megabytes whatever the length. The classifier holds the mono mix at its own rate only, mixed a
// block at a time as it is converted.
TEST_F (AnalysisTools, TheWholeOfAFileInPiecesIsReadABlockAtATime)
{
    a->setAudio (clicksOverNoise ((int) (120 * rate)), rate, 24);
    a->insertSilence (seconds (60), seconds (1));
    const auto rendered = a->getRenderedShare();
    ASSERT_EQ (rendered->numPieces(), 3u);
    const auto wholeFileBytes = (long long) rendered->getNumChannels() * rendered->getNumSamples() * (long long) sizeof (float);
    b->setAudio (rendered->toBuffer(), rate, 24);
    liveSelection = {};
#if DOREZ_NEURAL_MODELS
    const ScopedEnv classifier ("QEL_YAMNET_DIR", standin::path ("classifier/speech").getFullPathName().toStdString());
#endif
    for (const auto& [tool, input] : everyMeasurement())
    {
        executor.activeDocument = b.get();
        const auto expected = call (tool, input);
        ASSERT_FALSE (expected.contains ("error")) << tool << ": " << expected.dump();

        executor.activeDocument = a.get();
        const documenttest::HeapPeak probe;
        if (! probe.available())
            GTEST_SKIP() << "counts heap only under the address sanitizer";
        const auto answer = call (tool, input);
        const std::string name = tool;
        const auto bound = name == "classify_content" ? wholeFileBytes / 4 : wholeFileBytes / 6;
        EXPECT_LT (probe.bytes(), bound) << tool;
        EXPECT_EQ (answer, expected) << tool;
    }
}
}
