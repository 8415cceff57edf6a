#include "analysis/neural/DeepFilterNet.h"

#include "tests/analysis/neural/StandinModels.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
class DeepFilterNetTest : public standin::NeuralTest
{
protected:
    static juce::File folder (const char* variant) { return standin::path ("denoiser").getChildFile (variant); }

    static std::vector<float> noise (int numSamples, float amplitude = 0.3f)
    {
        const auto buffer = testsignals::noise (1, numSamples, amplitude, 11);
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + numSamples };
    }

    static float largestDifference (const std::vector<float>& a, const std::vector<float>& b, float scaleOfB = 1.0f)
    {
        EXPECT_EQ (a.size(), b.size());
        float largest = 0.0f;
        for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
            largest = std::max (largest, std::abs (a[i] - scaleOfB * b[i]));
        return largest;
    }

    static std::vector<float> process (const char* variant, const std::vector<float>& input, float limit)
    {
        const auto denoiser = DeepFilterNet::getCached (folder (variant));
        EXPECT_NE (denoiser, nullptr) << variant;
        return denoiser != nullptr ? denoiser->processMono (input.data(), (int) input.size(), limit) : std::vector<float> {};
    }

    // Silence with 10 kHz bursts (all above the deep filter's band, so the band gains decide)
    // starting at the given samples and lasting 0.3 s each.
    static std::vector<float> bursts (int numSamples, std::initializer_list<int> onsets)
    {
        std::vector<float> signal ((size_t) numSamples, 0.0f);
        for (const int onset : onsets)
            for (int i = onset; i < std::min (numSamples, onset + 14400); ++i)
                signal[(size_t) i] = 0.4f * (float) std::sin (2.0 * M_PI * 10000.0 * (i - onset) / 48000.0);
        return signal;
    }

    static float rmsDb (const std::vector<float>& signal, int start, int length)
    {
        double sum = 0.0;
        for (int i = start; i < start + length; ++i)
            sum += (double) signal[(size_t) i] * signal[(size_t) i];
        return juce::Decibels::gainToDecibels ((float) std::sqrt (sum / length), -200.0f);
    }
};

TEST_F (DeepFilterNetTest, CleanFramesPassThroughWhateverTheLimit)
{
    const auto input = noise (48000);
    for (const float limit : { 0.0f, 0.5f, 1.0f })
        EXPECT_LT (largestDifference (process ("clean", input, limit), input), 1e-5f) << "limit " << limit;
}

TEST_F (DeepFilterNetTest, NoiseOnlyFramesKeepTheLimitsShareOfTheInput)
{
    const auto input = noise (30000);
    for (const float limit : { 0.0f, -1.0f, 0.25f, 1.0f })
    {
        const float kept = std::max (limit, 0.0f);
        EXPECT_LT (largestDifference (process ("noise", input, limit), input, kept), 1e-5f) << "limit " << limit;
    }
}

// Unsure frames (NaN estimates) get the band gains and the deep filter: with all gains 0 and a
// filter that passes the frame itself, what stays is the band the filter covers (below 4.8 kHz).
TEST_F (DeepFilterNetTest, AnUnsureEstimateTakesTheGainAndFilterPath)
{
    const int n = 48000;
    const auto low = testsignals::sine (1, n, 48000.0, 1000.0, 0.4f);
    const auto high = testsignals::sine (1, n, 48000.0, 10000.0, 0.4f);
    std::vector<float> input ((size_t) n);
    for (int i = 0; i < n; ++i)
        input[(size_t) i] = low.getSample (0, i) + high.getSample (0, i);

    const auto open = process ("unsure_open", input, 0.0f);
    EXPECT_LT (largestDifference (open, input), 1e-5f);

    const auto closed = process ("unsure_closed", input, 0.0f);
    ASSERT_EQ (closed.size(), input.size());
    float error = 0.0f;
    for (int i = 960; i < n - 1920; ++i) // away from the last two frames, which get no filter
        error = std::max (error, std::abs (closed[(size_t) i] - low.getSample (0, i)));
    EXPECT_LT (error, 1e-3f);

    // The same graphs with the limit at 1 give back the whole input.
    EXPECT_LT (largestDifference (process ("unsure_closed", input, 1.0f), input), 1e-5f);
}

TEST_F (DeepFilterNetTest, OutputLengthAlwaysEqualsInputLength)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("clean"));
    ASSERT_NE (denoiser, nullptr);
    for (const int length : { 1, 2, 479, 481, 960, 4801 })
    {
        const auto input = noise (length);
        EXPECT_EQ (denoiser->processMono (input.data(), length, 0.0f).size(), (size_t) length) << length;
    }
    const float one = 0.5f;
    EXPECT_TRUE (denoiser->processMono (&one, 0, 0.0f).empty());
    EXPECT_TRUE (denoiser->processMono (nullptr, 10, 0.0f).empty());
}

// Graphs that fail while running, or give fewer SNR values than frames, leave the audio as it
// came: bit for bit, where processing would have changed it.
TEST_F (DeepFilterNetTest, ABrokenModelReturnsTheInputUnchanged)
{
    const auto input = noise (9600);
    for (const char* variant : { "short_lsnr", "three_frames_only" })
        EXPECT_EQ (process (variant, input, 0.0f), input) << variant;
}

TEST_F (DeepFilterNetTest, AFolderMissingAGraphIsInvalidAndPassesAudioThrough)
{
    const auto incomplete = testsignals::makeTempFolder ("denoiser-incomplete");
    for (const char* name : { "enc.onnx", "erb_dec.onnx" })
        ASSERT_TRUE (folder ("clean").getChildFile (name).copyFileTo (incomplete.getChildFile (name)));

    EXPECT_EQ (DeepFilterNet::getCached (incomplete), nullptr);
    const DeepFilterNet direct (incomplete);
    EXPECT_FALSE (direct.isValid());
    const auto input = noise (1000);
    EXPECT_EQ (direct.processMono (input.data(), (int) input.size(), 0.0f), input);

    // Remembered: completing the folder changes nothing until the caches are cleared.
    ASSERT_TRUE (folder ("clean").getChildFile ("df_dec.onnx").copyFileTo (incomplete.getChildFile ("df_dec.onnx")));
    EXPECT_EQ (DeepFilterNet::getCached (incomplete), nullptr);
    DeepFilterNet::clearCache();
    OnnxModel::clearCache();
    EXPECT_NE (DeepFilterNet::getCached (incomplete), nullptr);

    EXPECT_FALSE (DeepFilterNet (juce::File()).isValid());
    incomplete.deleteRecursively();
}

TEST_F (DeepFilterNetTest, OneDenoiserPerFolderSharingTheModelCachesGraphs)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("clean"));
    ASSERT_NE (denoiser, nullptr);
    EXPECT_EQ (DeepFilterNet::getCached (folder ("clean")), denoiser);
    EXPECT_EQ (denoiser->encoder, OnnxModel::getCached (folder ("clean").getChildFile ("enc.onnx")));
}

TEST_F (DeepFilterNetTest, RendersSharingOneDenoiserEachGetTheirOwnLimit)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("noise"));
    ASSERT_NE (denoiser, nullptr);
    const auto input = noise (24000);

    auto render = [&] (float limit, float& worst)
    {
        for (int round = 0; round < 8; ++round)
            worst = std::max (worst, largestDifference (denoiser->processMono (input.data(), (int) input.size(), limit), input, limit));
    };
    float worstSilent = 0.0f, worstHalf = 0.0f;
    std::thread silent (render, 0.0f, std::ref (worstSilent));
    std::thread half (render, 0.5f, std::ref (worstHalf));
    silent.join();
    half.join();
    EXPECT_LT (worstSilent, 1e-5f);
    EXPECT_LT (worstHalf, 1e-5f);
}
}

namespace
{
// The graphs look two frames ahead: model step t speaks for frame t - 2. Stand-ins that work the
// same way open only frames where a burst sounds, by SNR estimate or by band gains; taken from
// the step of the frame itself, the first frames of every onset would stay shut.
TEST_F (DeepFilterNetTest, EstimatesAndGainsApplyToTheFrameTheirStepDescribes)
{
    const int onset = 12000 + 123;
    const auto input = bursts (48000, { onset });
    for (const char* variant : { "lookahead_snr", "lookahead_gains" })
    {
        const auto output = process (variant, input, 0.0f);
        ASSERT_EQ (output.size(), input.size());
        const int firstMs30 = 1440;
        EXPECT_NEAR (rmsDb (output, onset, firstMs30), rmsDb (input, onset, firstMs30), 0.5f) << variant;
        EXPECT_NEAR (rmsDb (output, onset, 14400), rmsDb (input, onset, 14400), 0.1f) << variant;
        EXPECT_LT (largestDifference (output, input), 0.02f) << variant;
    }
}

// Every run starts its recurrent state and its feature normalisation afresh at its lead-in: its
// output depends on the samples it reads and nothing before them. A loud first second raises
// the running level the stand-ins gate against; carried on, it shuts the gate earlier on the
// noise that starts at 2.5 s.
TEST_F (DeepFilterNetTest, EachRunDependsOnlyOnTheSamplesItReads)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("lookahead_gains"));
    ASSERT_NE (denoiser, nullptr);
    const int length = 6 * 48000;
    auto quietStart = noise (length, 0.0001f);
    const auto louder = noise (length, 0.05f);
    for (int i = 120000; i < length; ++i)
        quietStart[(size_t) i] = louder[(size_t) i];
    auto loudStart = quietStart;
    const auto loud = noise (48000, 0.9f);
    std::copy (loud.begin(), loud.end(), loudStart.begin());

    // Runs of 1 s with 0.5 s lead-in: from the run at 3 s on, no run reads the first second.
    const DeepFilterNet::Chunking runs { 100, 50, {} };
    juce::String failure;
    const auto fromQuiet = denoiser->processMono (quietStart.data(), length, 0.0f, runs, &failure);
    const auto fromLoud = denoiser->processMono (loudStart.data(), length, 0.0f, runs, &failure);
    EXPECT_TRUE (failure.isEmpty()) << failure;
    EXPECT_TRUE (std::equal (fromQuiet.begin() + 3 * 48000, fromQuiet.end(), fromLoud.begin() + 3 * 48000));

    // In one run the loud start does reach the later bursts.
    const auto quietWhole = denoiser->processMono (quietStart.data(), length, 0.0f, { 1 << 30, 0, {} });
    const auto loudWhole = denoiser->processMono (loudStart.data(), length, 0.0f, { 1 << 30, 0, {} });
    EXPECT_FALSE (std::equal (quietWhole.begin() + 3 * 48000, quietWhole.end(), loudWhole.begin() + 3 * 48000));
}

// A stopper ends the run of the graphs in flight, and every run after it.
TEST_F (DeepFilterNetTest, AStopperEndsTheRuns)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("noise"));
    ASSERT_NE (denoiser, nullptr);
    const auto input = noise (48000);
    OnnxModel::Stopper stopper;
    stopper.stop();
    juce::String failure;
    EXPECT_EQ (denoiser->processMono (input.data(), (int) input.size(), 0.25f, { 1 << 30, 0, {}, &stopper }, &failure), input);
    EXPECT_EQ (failure, "The denoising was stopped.");
}

// Graphs that have room for 2100 frames (21 s) only: the whole 30 s at once fail, and say so;
// the default runs of 10 s with their 10 s lead-in fit, so any length gets through.
TEST_F (DeepFilterNetTest, LongSignalsGoThroughTheGraphsInBoundedRuns)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("noise_at_most_2100_frames"));
    ASSERT_NE (denoiser, nullptr);
    const auto input = noise (30 * 48000);

    juce::String failure;
    EXPECT_EQ (denoiser->processMono (input.data(), (int) input.size(), 0.25f, { 1 << 30, 0, {} }, &failure), input);
    EXPECT_EQ (failure, "The denoiser's model gave results of an unexpected size.");

    failure = {};
    EXPECT_LT (largestDifference (denoiser->processMono (input.data(), (int) input.size(), 0.25f, &failure), input, 0.25f), 1e-5f);
    EXPECT_TRUE (failure.isEmpty()) << failure;
}

// One NaN or infinity would poison the running normalisation and with it every later frame.
TEST_F (DeepFilterNetTest, NonFiniteSamplesAreTakenAsSilence)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("lookahead_gains"));
    ASSERT_NE (denoiser, nullptr);
    auto input = noise (48000);
    auto silenced = input;
    for (const int at : { 0, 7000, 30001 })
        silenced[(size_t) at] = 0.0f;
    input[0] = std::numeric_limits<float>::quiet_NaN();
    input[7000] = std::numeric_limits<float>::infinity();
    input[30001] = -std::numeric_limits<float>::infinity();
    EXPECT_EQ (denoiser->processMono (input.data(), (int) input.size(), 0.5f),
               denoiser->processMono (silenced.data(), (int) silenced.size(), 0.5f));
}

TEST_F (DeepFilterNetTest, AFailingGraphIsReported)
{
    const auto denoiser = DeepFilterNet::getCached (folder ("three_frames_only"));
    ASSERT_NE (denoiser, nullptr);
    const auto input = noise (4800);
    juce::String failure;
    EXPECT_EQ (denoiser->processMono (input.data(), (int) input.size(), 0.0f, &failure), input);
    EXPECT_TRUE (failure.startsWith ("The denoiser's model failed: ")) << failure;
}
}
