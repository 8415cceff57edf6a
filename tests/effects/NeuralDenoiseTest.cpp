// Without the neural runtime the effect leaves audio alone and there is nothing to run here.
#if DOREZ_HAS_NEURAL_RUNTIME

#include "effects/NeuralDenoise.h"
#include "analysis/AudioConvert.h"
#include "effects/PieceStore.h"
#include "tests/analysis/neural/StandinModels.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <new>
#include <set>
#include <thread>

using Range = juce::Range<juce::int64>;

namespace
{
// Each stand-in folder decides what the denoiser does: "noise" keeps exactly the attenuation
// limit's share of the input, "clean" passes it through, "three_frames_only" fails on any
// longer signal.
class NeuralDenoiseTest : public standin::NeuralTest
{
protected:
    static std::string folder (const char* variant)
    {
        return standin::path ("denoiser").getChildFile (variant).getFullPathName().toStdString();
    }

    static juce::AudioBuffer<float> denoised (const juce::AudioBuffer<float>& input, Range range, double rate,
                                              float maxAttenuationDb)
    {
        auto buffer = input;
        NeuralDenoise (maxAttenuationDb).apply (buffer, range, rate);
        return buffer;
    }

    static float largestDeviation (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                                   Range range, float share)
    {
        float largest = 0.0f;
        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int i = 0; i < input.getNumSamples(); ++i)
            {
                const float expected = range.contains (i) ? share * input.getSample (c, i) : input.getSample (c, i);
                largest = std::max (largest, std::abs (output.getSample (c, i) - expected));
            }
        return largest;
    }
};
}

TEST_F (NeuralDenoiseTest, TheSettingCapsTheReductionAndNeverAmplifies)
{
    const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
    const auto input = testsignals::noise (2, 20000, 0.3f);
    const Range range (3000, 17000);
    struct Case
    {
        float maxAttenuationDb;
        float share;
    };
    for (const auto& c : std::vector<Case> { { 100.0f, 1e-5f }, { 20.0f, 0.1f }, { 6.0f, 0.501187f }, { 0.0f, 1.0f }, { -20.0f, 1.0f } })
        EXPECT_LT (largestDeviation (denoised (input, range, 48000.0, c.maxAttenuationDb), input, range, c.share), 1e-5f)
            << c.maxAttenuationDb << " dB";
}

TEST_F (NeuralDenoiseTest, ConcurrentRendersEachUseTheirOwnSetting)
{
    const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
    const auto input = testsignals::noise (1, 24000, 0.3f);
    const Range range (0, 24000);
    std::vector<float> deviations (2, 0.0f);
    auto render = [&] (size_t index, float db, float share)
    {
        for (int round = 0; round < 8; ++round)
            deviations[index] = std::max (deviations[index], largestDeviation (denoised (input, range, 48000.0, db), input, range, share));
    };
    std::thread first (render, 0, 6.0f, 0.501187f);
    std::thread second (render, 1, 20.0f, 0.1f);
    first.join();
    second.join();
    EXPECT_LT (deviations[0], 1e-5f);
    EXPECT_LT (deviations[1], 1e-5f);
}

TEST_F (NeuralDenoiseTest, OtherRatesGoThroughTheModelRateAndKeepTheirLength)
{
    const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
    const int length = 44100;
    const auto input = testsignals::sine (2, length, 44100.0, 300.0, 0.5f);
    const auto output = denoised (input, Range (0, length), 44100.0, 0.0f);
    ASSERT_EQ (output.getNumSamples(), length);
    // The interpolation delays by a few samples but keeps the level, up to the last sample.
    for (int c = 0; c < 2; ++c)
    {
        const auto levelDb = juce::Decibels::gainToDecibels (output.getRMSLevel (c, 1000, length - 2000) / input.getRMSLevel (c, 1000, length - 2000));
        EXPECT_NEAR (levelDb, 0.0f, 0.1f);
        EXPECT_FALSE (testsignals::bitIdentical (output, input));
        EXPECT_GT (output.getMagnitude (c, length - 20, 20), 0.1f);
    }
}

TEST (NeuralDenoise, ARoundTripThatComesBackShortKeepsTheOriginalTail)
{
    const auto input = testsignals::constant (1, 4410, 0.5f);
    const auto* samples = input.getReadPointer (0);
    const auto halved = [] (const std::vector<float>& atModelRate)
    {
        std::vector<float> result (atModelRate.size() / 2);
        for (size_t i = 0; i < result.size(); ++i)
            result[i] = 0.5f * atModelRate[i];
        return result;
    };
    const auto result = NeuralDenoise::throughModelRate (samples, 4410, 44100.0, halved);
    ASSERT_EQ (result.size(), 4410u);
    const auto back = AudioConvert::resampledLength (2400, 48000.0, 44100.0);
    EXPECT_NEAR (result[1000], 0.25f, 1e-4f);
    for (auto i = back; i < 4410; ++i)
        ASSERT_EQ (result[(size_t) i], 0.5f) << i;

    // A denoiser that hands back its input (its failure path) leaves the samples exactly as they were.
    const auto unchanged = NeuralDenoise::throughModelRate (samples, 4410, 44100.0, [] (const std::vector<float>& x)
                                                            { return x; });
    EXPECT_EQ (unchanged, std::vector<float> (samples, samples + 4410));
}

TEST_F (NeuralDenoiseTest, WithoutAWorkingModelTheAudioIsUntouched)
{
    const auto input = testsignals::noise (2, 9000, 0.3f);
    const juce::File empty = testsignals::makeTempFolder ("dorez-no-models");
    for (const auto& dir : { empty.getFullPathName().toStdString(), folder ("three_frames_only") })
    {
        const ScopedEnv models ("DOREZ_MODEL_DIR", dir);
        for (const double rate : { 48000.0, 44100.0 })
            EXPECT_TRUE (testsignals::bitIdentical (denoised (input, Range (100, 8000), rate, 100.0f), input)) << dir << " at " << rate;
    }
    const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
    EXPECT_TRUE (testsignals::bitIdentical (denoised (input, Range (500, 500), 48000.0, 100.0f), input));
    empty.deleteRecursively();
}

// One NaN in the range used to turn the whole range NaN: through the resampler and the
// denoiser's running normalisation it reached every later sample.
TEST_F (NeuralDenoiseTest, NonFiniteSamplesAreDenoisedAsSilence)
{
    const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
    auto input = testsignals::noise (2, 20000, 0.3f);
    input.setSample (0, 5000, std::numeric_limits<float>::quiet_NaN());
    input.setSample (1, 9000, std::numeric_limits<float>::infinity());
    for (const double rate : { 48000.0, 44100.0 })
    {
        const auto output = denoised (input, Range (0, 20000), rate, 20.0f);
        EXPECT_TRUE (testsignals::allFinite (output)) << rate;
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (output.getRMSLevel (c, 10000, 9000), 0.1f * input.getRMSLevel (c, 10000, 9000), 0.002f) << rate;
    }
}

// A render that cannot denoise leaves the range as it was and says why, to the effect and to
// every copy of it, until a render works again.
TEST_F (NeuralDenoiseTest, AFailedRenderIsReported)
{
    const auto input = testsignals::noise (2, 9000, 0.3f);
    NeuralDenoise original (20.0f);
    const auto copy = original.clone();
    {
        const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("three_frames_only"));
        auto buffer = input;
        copy->apply (buffer, Range (0, 9000), 48000.0);
        EXPECT_TRUE (testsignals::bitIdentical (buffer, input));
        EXPECT_TRUE (original.lastRenderFailure().startsWith ("The denoiser's model failed: ")) << original.lastRenderFailure();
    }
    {
        const ScopedEnv models ("DOREZ_MODEL_DIR", folder ("noise"));
        auto buffer = input;
        copy->apply (buffer, Range (0, 9000), 48000.0);
        EXPECT_FALSE (testsignals::bitIdentical (buffer, input));
        EXPECT_TRUE (original.lastRenderFailure().isEmpty()) << original.lastRenderFailure();
    }

    // Running out of memory, one piece at a time: on the first piece nothing changes; later, the
    // pieces that finished before keep their output, the report says so, and the rest of the
    // range keeps its samples.
    const auto budget = pieceworkers::memoryBudget();
    pieceworkers::setMemoryBudget (1);
    NeuralDenoise::Layout shortPieces;
    shortPieces.shortest = 0.25;
    shortPieces.typical = 0.5;
    shortPieces.longest = 1.0;
    shortPieces.leadIn = 0.1;
    const auto longer = testsignals::noise (1, 10 * 44100, 0.3f);
    for (const int failing : { 1, 6 })
    {
        auto buffer = longer;
        pieceworkers::Stop stop;
        int calls = 0;
        const auto failure = NeuralDenoise::denoiseRange (
            buffer, Range (0, longer.getNumSamples()), 44100.0, [&] (const std::vector<float>& x)
            {
            if (++calls == failing)
                throw std::bad_alloc();
            return std::vector<float> (x.size(), 0.0f); },
            (juce::uint64) failing, stop, shortPieces);
        if (failing == 1)
        {
            EXPECT_EQ (failure, "There was not enough memory to denoise the audio.");
            EXPECT_TRUE (testsignals::bitIdentical (buffer, longer));
            continue;
        }
        EXPECT_EQ (failure, "There was not enough memory to denoise the audio. Part of the range was denoised before that.");
        EXPECT_LT (buffer.getRMSLevel (0, 0, 44100), 0.01f);
        EXPECT_EQ (buffer.getRMSLevel (0, 8 * 44100, 44100), longer.getRMSLevel (0, 8 * 44100, 44100));
    }
    pieceworkers::setMemoryBudget (budget);
}

TEST_F (NeuralDenoiseTest, ModelFolderSearch)
{
    // A working directory below a folder that holds the models.
    const juce::File root = testsignals::makeTempFolder ("dorez-model-search");
    const auto models = root.getChildFile ("models/DeepFilterNet3");
    ASSERT_TRUE (models.createDirectory());
    for (const char* name : { "enc.onnx", "erb_dec.onnx", "df_dec.onnx" })
        ASSERT_TRUE (standin::path ("denoiser/noise").getChildFile (name).copyFileTo (models.getChildFile (name)));
    const auto below = root.getChildFile ("a/b");
    ASSERT_TRUE (below.createDirectory());
    const auto previous = juce::File::getCurrentWorkingDirectory();
    below.setAsCurrentWorkingDirectory();

    {
        const ScopedEnv unset ("DOREZ_MODEL_DIR", std::nullopt);
        EXPECT_EQ (NeuralDenoise::defaultModelDir(), models);
    }
    {
        // The variable wins even when it names a folder without models: no fallback.
        const ScopedEnv elsewhere ("DOREZ_MODEL_DIR", root.getChildFile ("nothing here").getFullPathName().toStdString());
        EXPECT_EQ (NeuralDenoise::defaultModelDir(), root.getChildFile ("nothing here"));
        const auto input = testsignals::noise (1, 4000, 0.3f);
        EXPECT_TRUE (testsignals::bitIdentical (denoised (input, Range (0, 4000), 48000.0, 100.0f), input));
    }
    {
        const ScopedEnv relative ("DOREZ_MODEL_DIR", "../../models/DeepFilterNet3");
        EXPECT_EQ (NeuralDenoise::defaultModelDir(), models) << "taken from the working directory";
    }

    previous.setAsCurrentWorkingDirectory();
    root.deleteRecursively();
}

// A pass of the longest pieces (12 s with 3 s before and 0.27 s after), at 48 kHz and at other
// rates alike (each run holds its window at the model's rate), runs as many at once as the
// pieces' share of the budget has room for, on as many workers whatever the cores: with the
// outputs the store may remember, it stays within the budget. Where one run is larger than the
// pieces' share (a 2 GB machine), the runs go one at a time, and the bound is the remembered
// share and that run.
TEST (NeuralDenoise, APassOfTheLongestPiecesKeepsWithinTheBoundTheBudgetStates)
{
    const auto budget = pieceworkers::memoryBudget();
    NeuralDenoise::Layout longest;
    longest.shortest = longest.typical = longest.longest;
    for (const auto machineGb : { 16, 2 })
        for (const double rate : { 48000.0, 44100.0 })
        {
            const auto machineBudget = pieceworkers::memoryBudgetFor ((std::size_t) machineGb << 30);
            pieceworkers::setMemoryBudget (machineBudget);
            const auto window = (juce::int64) std::llround ((longest.leadIn + longest.longest + longest.crossFade + longest.leadOut) * rate);
            const auto perRun = NeuralDenoise::bytesPerRun (window, rate);
            const auto piecesShare = machineBudget - pieceworkers::rememberedShare (machineBudget);
            const auto expected = pieceworkers::piecesInFlight (piecesShare, perRun, pieceworkers::workerCount());
            const auto input = testsignals::noise (2, (int) std::llround (3 * longest.longest * rate), 0.3f, 5);
            std::mutex mutex;
            std::condition_variable changed;
            int running = 0, most = 0;
            std::set<std::thread::id> threads;
            auto buffer = input;
            pieceworkers::Stop stop;
            // Each run waits a while for the expected number to be running at once, however
            // slowly the workers start.
            const auto failure = NeuralDenoise::denoiseRange (
                buffer, Range (0, input.getNumSamples()), rate, [&] (const std::vector<float>& x)
                {
                std::unique_lock<std::mutex> lock (mutex);
                most = std::max (most, ++running);
                threads.insert (std::this_thread::get_id());
                changed.notify_all();
                changed.wait_for (lock, std::chrono::seconds (machineGb == 16 ? 3 : 0), [&] { return most >= expected; });
                --running;
                return std::vector<float> (x.size(), 0.0f); },
                (juce::uint64) rate + (juce::uint64) machineGb, stop, longest);
            const auto held = (std::size_t) most * perRun + PieceStore::shared().budget();
            EXPECT_TRUE (failure.isEmpty()) << failure;
            EXPECT_EQ (most, expected) << machineGb << " GB, " << rate << " Hz";
            EXPECT_EQ (threads.size(), (size_t) expected) << machineGb << " GB, " << rate << " Hz";
            EXPECT_LE (held, pieceworkers::boundFor (machineBudget, perRun)) << machineGb << " GB, " << rate << " Hz";
            if (machineGb == 16)
            {
                EXPECT_EQ (pieceworkers::boundFor (machineBudget, perRun), machineBudget);
                EXPECT_GE (expected, std::min (2, pieceworkers::workerCount())) << "two of the longest runs at once at least";
            }
            else
            {
                EXPECT_EQ (most, 1);
                EXPECT_GT (held, machineBudget) << "one run alone is larger than the budget";
                EXPECT_EQ (pieceworkers::boundFor (machineBudget, perRun), pieceworkers::rememberedShare (machineBudget) + perRun);
            }
        }
    pieceworkers::setMemoryBudget (budget);
}

TEST (NeuralDenoise, SettingIsClampedWhenSetByItsId)
{
    NeuralDenoise denoise (-5.0f);
    EXPECT_EQ (denoise.maxAttenuationDb, -5.0f) << "the constructor stores what it is given";
    EXPECT_EQ (denoise.attenuationLimit(), 1.0f);
    for (const auto& [value, stored] : std::vector<std::pair<float, float>> { { 150.0f, 100.0f }, { -5.0f, 0.0f }, { 40.0f, 40.0f } })
    {
        denoise.setParameter ("max_attenuation_db", value);
        EXPECT_EQ (denoise.maxAttenuationDb, stored) << value;
    }
    denoise.setParameter ("gain_db", 3.0f);
    EXPECT_EQ (denoise.maxAttenuationDb, 40.0f);
}

#endif
