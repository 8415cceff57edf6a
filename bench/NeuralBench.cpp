// The denoiser's and the classifier's own work around their graphs. The real models are not
// needed: stand-in graphs with the real tensor contracts (tests/analysis/neural) cost next to
// nothing, so the time measured is the denoiser's STFT, features, gains, deep filter and
// resynthesis, and the classifier's mono mix, resampling and segmenting. BM_DenoiserStandinGraphs
// shows what the stand-in graphs themselves take. BM_DenoiserRealModel and
// BM_DenoiserRealModelLeadIn run the published graphs when DOREZ_MODEL_DIR names them.
#include "analysis/neural/ContentClassification.h"
#include "analysis/neural/DeepFilterNet.h"
#include "analysis/neural/NeuralCaches.h"
#include "bench/BenchSupport.h"
#include "effects/NeuralDenoise.h"
#if __has_include("effects/PieceStore.h")
#include "effects/PieceStore.h"
#endif

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace
{
constexpr int denoiserRate = 48000;

// Written once per run into a temporary folder by the tests' own generator, removed at exit.
juce::File standinModels()
{
    struct Folder
    {
        Folder()
        {
            const auto target = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("dorez-bench-models", {}, false);
            juce::ChildProcess python;
            const juce::StringArray command { "/usr/bin/python3",
                                              DOREZ_SOURCE_DIR "/tests/analysis/neural/make_standin_models.py",
                                              target.getFullPathName() };
            if (python.start (command) && python.waitForProcessToFinish (120000) && python.getExitCode() == 0)
                path = target;
        }

        ~Folder() { path.deleteRecursively(); }

        juce::File path;
    };
    static const Folder folder;
    return folder.path;
}

// Each benchmark lets go of its models before it returns: the caches must be empty before
// static destruction takes them apart.
struct ReleaseModels
{
    ~ReleaseModels() { NeuralCaches::clearAll(); }
};

std::vector<float> oneMinuteOfNoisySpeechBand()
{
    std::vector<float> samples ((size_t) (60 * denoiserRate));
    juce::Random random (3);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.05f * (2.0f * random.nextFloat() - 1.0f) + 0.3f * (float) std::sin (0.13 * (double) i);
    return samples;
}

// Every frame takes the full path (an unsure SNR estimate): band gains and the deep filter.
void BM_DenoiserOwnCostPerMinute (benchmark::State& state)
{
    const ReleaseModels release;
    const auto denoiser = DeepFilterNet::getCached (standinModels().getChildFile ("denoiser/unsure_open"));
    if (denoiser == nullptr)
        return state.SkipWithError ("stand-in models could not be written (python3-onnx missing?)");
    const auto audio = oneMinuteOfNoisySpeechBand();
    std::size_t peak = 0;
    double elapsedMs = 0.0;
    for (auto _ : state)
    {
        peakmemory::reset();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        benchmark::DoNotOptimize (denoiser->processMono (audio.data(), (int) audio.size(), 0.0f));
        elapsedMs += juce::Time::getMillisecondCounterHiRes() - started;
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["ms_per_audio_s"] = elapsedMs / ((double) state.iterations() * 60.0);
    state.counters["peak_MB_per_min"] = (double) peak / 1e6;
}

// The three stand-in graphs alone, on tensors of one minute's frames.
void BM_DenoiserStandinGraphs (benchmark::State& state)
{
    const ReleaseModels release;
    const auto folder = standinModels().getChildFile ("denoiser/unsure_open");
    const auto encoder = OnnxModel::getCached (folder.getChildFile ("enc.onnx"));
    const auto erbDecoder = OnnxModel::getCached (folder.getChildFile ("erb_dec.onnx"));
    const auto dfDecoder = OnnxModel::getCached (folder.getChildFile ("df_dec.onnx"));
    if (encoder == nullptr || erbDecoder == nullptr || dfDecoder == nullptr)
        return state.SkipWithError ("stand-in models could not be written (python3-onnx missing?)");
    const int64_t frames = 60 * denoiserRate / 480 + 3;
    const OnnxModel::Tensor erb { { 1, 1, frames, 32 }, std::vector<float> ((size_t) frames * 32) };
    const OnnxModel::Tensor spec { { 1, 2, frames, 96 }, std::vector<float> ((size_t) frames * 192) };
    for (auto _ : state)
    {
        auto e = encoder->run ({ "feat_erb", "feat_spec" }, { erb, spec }, { "e0", "e1", "e2", "e3", "emb", "c0", "lsnr" });
        benchmark::DoNotOptimize (erbDecoder->run ({ "emb", "e3", "e2", "e1", "e0" }, { e[4], e[3], e[2], e[1], e[0] }, { "m" }));
        benchmark::DoNotOptimize (dfDecoder->run ({ "emb", "c0" }, { e[4], e[5] }, { "coefs" }));
    }
}

// The Denoise effect on 1 and 10 minutes (the argument) of 44.1 kHz stereo, every frame on the
// full path: two resamplings and a denoising per channel. The time is per minute
// of audio; peak_MB is what one render held through operator new.
void BM_DenoiseEffect (benchmark::State& state)
{
    const ReleaseModels release;
    const auto folder = standinModels().getChildFile ("denoiser/unsure_open");
    if (! folder.isDirectory())
        return state.SkipWithError ("stand-in models could not be written (python3-onnx missing?)");
    setenv ("DOREZ_MODEL_DIR", folder.getFullPathName().toRawUTF8(), 1);
    const double rate = 44100.0;
    const auto minutes = (int) state.range (0);
    juce::AudioBuffer<float> audio (2, (int) rate * 60 * minutes);
    juce::Random random (4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.05f * (2.0f * random.nextFloat() - 1.0f) + 0.3f * (float) std::sin (0.13 * i));
    std::size_t peak = 0;
    double elapsedMs = 0.0;
    for (auto _ : state)
    {
        auto working = audio;
        peakmemory::reset();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        NeuralDenoise().apply (working, { 0, working.getNumSamples() }, rate);
        elapsedMs += juce::Time::getMillisecondCounterHiRes() - started;
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["ms_per_audio_min"] = elapsedMs / ((double) state.iterations() * minutes);
    state.counters["peak_MB"] = (double) peak / 1e6;
}

// The real graphs: DOREZ_MODEL_DIR names their folder, or a folder holding DeepFilterNet3/.
std::shared_ptr<DeepFilterNet> realDenoiser()
{
    const juce::File named (juce::SystemStats::getEnvironmentVariable ("DOREZ_MODEL_DIR", {}));
    if (named == juce::File())
        return nullptr;
    const auto folder = named.getChildFile ("enc.onnx").existsAsFile() ? named : named.getChildFile ("DeepFilterNet3");
    return DeepFilterNet::getCached (folder);
}

// Voiced syllables (a gliding 90 to 220 Hz pulse train through two moving resonances, 120 to
// 350 ms long with pauses between) in white noise 10 dB below them, at 48 kHz.
std::vector<float> voiceInNoise (int seconds, juce::int64 seed = 21)
{
    const int n = seconds * denoiserRate;
    std::vector<float> voice ((size_t) n, 0.0f);
    juce::Random random (seed);
    double phase = 0.0;
    for (int at = random.nextInt (4800); at < n;)
    {
        const int length = 5760 + random.nextInt (11040);
        const double f0 = 90.0 + 130.0 * random.nextDouble(), glide = 0.6 + 0.8 * random.nextDouble();
        const double formant1 = 300.0 + 600.0 * random.nextDouble(), formant2 = 900.0 + 1800.0 * random.nextDouble();
        for (int i = 0; i < length && at + i < n; ++i)
        {
            const double t = (double) i / length;
            const double pitch = f0 * (1.0 + (glide - 1.0) * t);
            phase += 2.0 * M_PI * pitch / denoiserRate;
            double sample = 0.0;
            for (int h = 1; h * pitch < 6000.0; ++h)
            {
                const double f = h * pitch;
                const double shape = 1.0 / (1.0 + std::pow ((f - formant1) / 150.0, 2.0)) + 0.5 / (1.0 + std::pow ((f - formant2) / 250.0, 2.0));
                sample += (0.02 + shape) / h * std::sin (h * phase);
            }
            voice[(size_t) (at + i)] = (float) (0.3 * std::sin (M_PI * t) * sample);
        }
        at += length + 2400 + random.nextInt (19200);
    }
    double power = 0.0;
    for (const float x : voice)
        power += (double) x * x;
    const auto noiseAmplitude = (float) std::sqrt (3.0 * power / n / 10.0); // uniform noise: power a²/3
    for (auto& x : voice)
        x += noiseAmplitude * (2.0f * random.nextFloat() - 1.0f);
    return voice;
}

// The real graphs on 1, 10 and 60 minutes (first argument) of 48 kHz mono, in runs of 10 s
// (second argument 1) or the whole signal at once (0; 1 minute only, it needs about 1.3 GB per
// minute). peak_MB is the most resident memory the call added, output_MB the result's own
// share of it; rtf the time over the audio's duration, on one core.
void BM_DenoiserRealModel (benchmark::State& state)
{
    const ReleaseModels release;
    const auto denoiser = realDenoiser();
    if (denoiser == nullptr)
        return state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
    const auto minutes = (int) state.range (0);
    const DeepFilterNet::Chunking chunking = state.range (1) != 0 ? DeepFilterNet::Chunking {} : DeepFilterNet::Chunking { 1 << 30, 0 };
    const auto audio = voiceInNoise (60 * minutes);
    double elapsedS = 0.0, peakMb = 0.0;
    for (auto _ : state)
    {
        peakmemory::resetResident();
        const auto before = peakmemory::residentBytes();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::String failure;
        const auto cleaned = denoiser->processMono (audio.data(), (int) audio.size(), 0.0f, chunking, &failure);
        elapsedS += (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        peakMb = std::max (peakMb, (double) (peakmemory::peakResidentBytes() - before) / 1e6);
        if (failure.isNotEmpty())
            return state.SkipWithError (failure.toRawUTF8());
    }
    state.counters["rtf"] = elapsedS / ((double) state.iterations() * 60.0 * minutes);
    state.counters["peak_MB"] = peakMb;
    state.counters["output_MB"] = (double) audio.size() * sizeof (float) / 1e6;
}

// How far the runs lie from the whole-signal pass over two minutes of voice in noise, by the
// frames of lead-in each run starts with (first argument) and the frames each run keeps
// (second): difference_dB is the energy of the difference against that of the whole pass's
// result, worst_second_dB the same over the second where they differ most.
void BM_DenoiserRealModelLeadIn (benchmark::State& state)
{
    const ReleaseModels release;
    const auto denoiser = realDenoiser();
    if (denoiser == nullptr)
        return state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
    static const auto audio = voiceInNoise (120);
    static const auto whole = denoiser->processMono (audio.data(), (int) audio.size(), 0.0f, { 1 << 30, 0 });
    const DeepFilterNet::Chunking chunking { (int) state.range (1), (int) state.range (0) };
    double differenceDb = 0.0, worstDb = -300.0, worstSecond = 0.0;
    for (auto _ : state)
    {
        const auto chunked = denoiser->processMono (audio.data(), (int) audio.size(), 0.0f, chunking);
        double signal = 0.0, difference = 0.0;
        for (size_t i = 0; i < whole.size(); ++i)
        {
            signal += (double) whole[i] * whole[i];
            difference += (double) (chunked[i] - whole[i]) * (chunked[i] - whole[i]);
        }
        differenceDb = 10.0 * std::log10 (std::max (difference, 1e-30) / signal);
        // The worst second, where a run's recurrent state strayed furthest from the whole pass's.
        for (size_t start = 0; start + denoiserRate <= whole.size(); start += denoiserRate)
        {
            double s = 1e-30, d = 1e-30;
            for (size_t i = start; i < start + denoiserRate; ++i)
            {
                s += (double) whole[i] * whole[i];
                d += (double) (chunked[i] - whole[i]) * (chunked[i] - whole[i]);
            }
            if (10.0 * std::log10 (d / s) > worstDb)
            {
                worstDb = 10.0 * std::log10 (d / s);
                worstSecond = (double) start / denoiserRate;
            }
        }
    }
    state.counters["difference_dB"] = differenceDb;
    state.counters["worst_second_dB"] = worstDb;
    state.counters["worst_second_at_s"] = worstSecond;
}

// What one run of the Denoise effect's longest piece holds: the window of its longest piece with
// the lead-in and the 0.27 s after it (15.27 s at 48 kHz), through NeuralDenoise::throughModelRate
// and the graphs in one run as the effect runs them, on as many threads at once as the argument
// says. peak_MB is the resident memory the runs added at their peak (kernel high-water mark,
// reset after a warm-up run and a trim of the heaps), bytes_per_sample that peak per run and
// per sample of the window: what effects/NeuralDenoise.cpp counts for a run. cpu_s is the
// process CPU time of the runs.
void BM_DenoiserRealModelWindow (benchmark::State& state)
{
    const ReleaseModels release;
    const auto denoiser = realDenoiser();
    if (denoiser == nullptr)
        return state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
    const auto threads = (int) state.range (0);
    const NeuralDenoise::Layout layout;
    const auto windowSamples = (int) std::lround ((layout.leadIn + layout.longest + layout.crossFade + layout.leadOut) * denoiserRate);
    std::vector<std::vector<float>> windows;
    for (int t = 0; t < threads; ++t)
    {
        auto audio = voiceInNoise (22, 40 + t);
        audio.resize ((size_t) windowSamples);
        windows.push_back (std::move (audio));
    }
    const DeepFilterNet::Chunking oneRun { 1 << 30, 0 };
    const NeuralDenoise::Denoiser throughGraphs = [&] (const std::vector<float>& atModelRate)
    {
        return denoiser->processMono (atModelRate.data(), (int) atModelRate.size(), 0.0f, oneRun);
    };
    denoiser->processMono (windows[0].data(), 48000, 0.0f, oneRun); // the sessions' first-run work
    double peakMb = 0.0, cpuS = 0.0;
    for (auto _ : state)
    {
        malloc_trim (0);
        peakmemory::resetResident();
        const auto before = peakmemory::residentBytes();
        const auto cpu = benchsupport::processCpuSeconds();
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back ([&, t]
                                  { benchmark::DoNotOptimize (NeuralDenoise::throughModelRate (windows[(size_t) t].data(), windowSamples, denoiserRate, throughGraphs, {})); });
        for (auto& thread : running)
            thread.join();
        cpuS += benchsupport::processCpuSeconds() - cpu;
        peakMb = std::max (peakMb, (double) (peakmemory::peakResidentBytes() - before) / 1e6);
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["bytes_per_sample"] = peakMb * 1e6 / threads / windowSamples;
    state.counters["cpu_s"] = cpuS / (double) state.iterations();
}

// The energy of a - b against that of b in dB, over everything and in the worst second.
std::pair<double, double> differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double signal = 1e-30, difference = 1e-30, worst = -300.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int start = 0; start + denoiserRate <= b.getNumSamples(); start += denoiserRate)
        {
            double s = 1e-30, d = 1e-30;
            for (int i = start; i < start + denoiserRate; ++i)
            {
                const double x = b.getSample (c, i), e = (double) a.getSample (c, i) - x;
                s += x * x;
                d += e * e;
            }
            signal += s;
            difference += d;
            worst = std::max (worst, 10.0 * std::log10 (d / s));
        }
    return { 10.0 * std::log10 (difference / signal), worst };
}

// The Denoise effect with the real graphs on ten minutes of 48 kHz stereo voice in noise: a
// whole pass, then the same audio with the second at 3:00 deleted, then the original again (an
// undo), each through the same effect as a document renders it after the edit. Wall and CPU
// seconds of each, the resident memory the whole pass added, and, when DOREZ_DENOISE_REFERENCE
// names a file, the whole pass's difference from the output stored there (the file is written
// when it does not exist yet, so a build of older code can store its output for a newer one).
void BM_DenoiseTenMinutesEdits (benchmark::State& state)
{
    const ReleaseModels release;
    const auto denoiser = realDenoiser();
    if (denoiser == nullptr)
        return state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
    const auto named = juce::File (juce::SystemStats::getEnvironmentVariable ("DOREZ_MODEL_DIR", {}));
    const auto folder = named.getChildFile ("enc.onnx").existsAsFile() ? named : named.getChildFile ("DeepFilterNet3");
    setenv ("DOREZ_MODEL_DIR", folder.getFullPathName().toRawUTF8(), 1);

    // With an argument, the workers' memory budget is that of a machine with so many GB.
    const auto machineGb = state.range (0);
    struct KeptBudget
    {
        std::size_t bytes = pieceworkers::memoryBudget();
        ~KeptBudget() { pieceworkers::setMemoryBudget (bytes); }
    } const kept;
    if (machineGb > 0)
        pieceworkers::setMemoryBudget (pieceworkers::memoryBudgetFor ((std::size_t) machineGb << 30));
    state.counters["budget_MB"] = (double) pieceworkers::memoryBudget() / 1e6;

    const int length = 600 * denoiserRate;
    juce::AudioBuffer<float> original (2, length);
    for (int c = 0; c < 2; ++c)
    {
        const auto voice = voiceInNoise (600, 21 + c);
        original.copyFrom (c, 0, voice.data(), length);
    }
    juce::AudioBuffer<float> deleted (2, length - denoiserRate);
    for (int c = 0; c < 2; ++c)
    {
        deleted.copyFrom (c, 0, original, c, 0, 180 * denoiserRate);
        deleted.copyFrom (c, 180 * denoiserRate, original, c, 181 * denoiserRate, length - 181 * denoiserRate);
    }

    for (auto _ : state)
    {
#if __has_include("effects/PieceStore.h")
        PieceStore::shared().clear();
#endif
        NeuralDenoise effect;
        // Other layouts, to weigh them against the whole-signal pass (BM_DenoiserWholeSignal).
        if (const auto* leadIn = std::getenv ("DOREZ_DENOISE_LEAD_IN"))
            effect.layout.leadIn = std::atof (leadIn);
        if (const auto* longest = std::getenv ("DOREZ_DENOISE_LONGEST"))
            effect.layout.longest = std::atof (longest);
        const auto timed = [&] (juce::AudioBuffer<float>& audio, const char* wallName, const char* cpuName)
        {
            const auto cpu = benchsupport::processCpuSeconds();
            const auto started = juce::Time::getMillisecondCounterHiRes();
            effect.apply (audio, { 0, audio.getNumSamples() }, denoiserRate);
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            state.counters[wallName] = wall;
            state.counters[cpuName] = benchsupport::processCpuSeconds() - cpu;
            return wall;
        };

        auto whole = original;
        peakmemory::resetResident();
        const auto before = peakmemory::residentBytes();
        const auto wholeS = timed (whole, "whole_s", "whole_cpu_s");
        state.counters["whole_peak_MB"] = (double) (peakmemory::peakResidentBytes() - before) / 1e6;
        state.counters["whole_retained_MB"] = ((double) peakmemory::residentBytes() - (double) before) / 1e6;
        if (effect.lastRenderFailure().isNotEmpty())
            return state.SkipWithError (effect.lastRenderFailure().toRawUTF8());
#if __has_include("effects/PieceStore.h")
        state.counters["remembered_MB"] = (double) PieceStore::shared().bytesHeld() / 1e6;
#endif

        auto afterDelete = deleted;
        state.counters["delete_share"] = timed (afterDelete, "delete_s", "delete_cpu_s") / wholeS;
        auto afterUndo = original;
        state.counters["undo_share"] = timed (afterUndo, "undo_s", "undo_cpu_s") / wholeS;
        state.counters["undo_equals_whole"] = std::equal (afterUndo.getReadPointer (0), afterUndo.getReadPointer (0) + length, whole.getReadPointer (0)) ? 1.0 : 0.0;

        const juce::File reference (juce::SystemStats::getEnvironmentVariable ("DOREZ_DENOISE_REFERENCE", {}));
        if (reference == juce::File())
            continue;
        if (! reference.existsAsFile())
        {
            std::ofstream out (reference.getFullPathName().toStdString(), std::ios::binary);
            for (int c = 0; c < 2; ++c)
                out.write (reinterpret_cast<const char*> (whole.getReadPointer (c)), (std::streamsize) length * 4);
            continue;
        }
        juce::AudioBuffer<float> stored (2, length);
        std::ifstream in (reference.getFullPathName().toStdString(), std::ios::binary);
        for (int c = 0; c < 2; ++c)
            in.read (reinterpret_cast<char*> (stored.getWritePointer (c)), (std::streamsize) length * 4);
        const auto [overall, worst] = differenceDb (whole, stored);
        state.counters["difference_dB"] = overall;
        state.counters["worst_second_dB"] = worst;
    }
}

// The ten minutes of BM_DenoiseTenMinutesEdits denoised as one whole signal per channel, each in
// one run of the graphs (about 6 GB at the peak), written to $DOREZ_DENOISE_REFERENCE: what the
// pieces' output is then weighed against there, whatever their layout.
void BM_DenoiserWholeSignal (benchmark::State& state)
{
    const auto denoiser = realDenoiser();
    const juce::File reference (juce::SystemStats::getEnvironmentVariable ("DOREZ_DENOISE_REFERENCE", {}));
    if (denoiser == nullptr || reference == juce::File())
        return state.SkipWithError ("needs DOREZ_MODEL_DIR and DOREZ_DENOISE_REFERENCE");
    const int length = 600 * denoiserRate;
    const DeepFilterNet::Chunking oneRun { 1 << 30, 0 };
    for (auto _ : state)
    {
        std::ofstream out (reference.getFullPathName().toStdString(), std::ios::binary);
        for (int c = 0; c < 2; ++c)
        {
            const auto voice = voiceInNoise (600, 21 + c);
            juce::String failure;
            const auto cleaned = denoiser->processMono (voice.data(), length, NeuralDenoise().attenuationLimit(), oneRun, &failure);
            if (failure.isNotEmpty())
                return state.SkipWithError (failure.toRawUTF8());
            out.write (reinterpret_cast<const char*> (cleaned.data()), (std::streamsize) length * 4);
        }
    }
}

// Mono mix, resampling to 16 kHz and segmenting of one minute of 48 kHz stereo.
void BM_ClassifierPreprocessingPerMinute (benchmark::State& state)
{
    const ReleaseModels release;
    const auto folder = standinModels().getChildFile ("classifier/music");
    if (! folder.isDirectory())
        return state.SkipWithError ("stand-in models could not be written (python3-onnx missing?)");
    setenv ("QEL_YAMNET_DIR", folder.getFullPathName().toRawUTF8(), 1);
    juce::AudioBuffer<float> audio (2, 60 * denoiserRate);
    juce::Random random (9);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, 0.3f * (2.0f * random.nextFloat() - 1.0f));
    std::size_t peak = 0;
    for (auto _ : state)
    {
        peakmemory::reset();
        benchmark::DoNotOptimize (Analysis::classifyContent (audio, { 0, audio.getNumSamples() }, denoiserRate, 0.3f));
        peak = std::max (peak, peakmemory::peakBytesSinceReset());
    }
    state.counters["peak_MB"] = (double) peak / 1e6;
}
}

BENCHMARK (BM_DenoiserOwnCostPerMinute)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DenoiserStandinGraphs)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DenoiseEffect)->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_ClassifierPreprocessingPerMinute)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DenoiserRealModel)->Args ({ 1, 0 })->Args ({ 1, 1 })->Args ({ 10, 1 })->Args ({ 60, 1 })->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_DenoiserRealModelWindow)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Arg (6)->Arg (8)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_DenoiseTenMinutesEdits)->Arg (0)->Arg (8)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_DenoiserWholeSignal)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_DenoiserRealModelLeadIn)->ArgsProduct ({ { 2, 25, 50, 100, 200, 300, 400, 500, 700, 1000 }, { 1000 } })->Args ({ 1000, 2000 })->Args ({ 500, 2000 })->Unit (benchmark::kMillisecond)->Iterations (1);
