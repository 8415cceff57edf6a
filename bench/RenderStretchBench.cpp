// The longest stretch the message thread spends at once on each action a user or the assistant
// takes on a long document, from the call until its render has landed: rendering in the
// background as the program does ("background"), and within each change as every render did
// before ("immediate"). Documents: ten minutes of 48 kHz stereo under Denoise with the published
// graphs (skipped unless DOREZ_MODEL_DIR names them), sixty minutes under Compressor, EQ and
// Reverb, and sixty minutes without an effect. DOREZ_STRETCH_ACTIONS (comma-separated names)
// runs only those actions; each action's figures go to standard output as a table row. "open"
// loads audio already decoded: reading a project file is the message thread's own file work,
// not a render. With each longest turn, how much of it the thread waited for a core and ran on
// one, as the kernel counts them (Linux); the rest it slept, waited for a lock, or the virtual
// machine's core was away.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Compressor.h"
#include "effects/Gain.h"
#include "effects/NeuralDenoise.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/Reverb.h"
#include "effects/SpectralEdit.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>

#if JUCE_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace
{
constexpr double benchRate = 48000.0;

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

juce::int64 at (double seconds)
{
    return (juce::int64) (seconds * benchRate);
}

struct Action
{
    const char* name;
    std::function<void (AudioDocument&)> run;
    // Made before the clock starts (what a real open has decoded by then).
    std::function<void()> prepare = [] {
    };
};

bool wanted (const char* name)
{
    const auto only = juce::SystemStats::getEnvironmentVariable ("DOREZ_STRETCH_ACTIONS", {});
    return only.isEmpty() || juce::StringArray::fromTokens (only, ",", {}).contains (name);
}

std::unique_ptr<Effect> spectralEdit (double endS)
{
    SpectralRegion region;
    region.startS = 120.0;
    region.endS = endS;
    region.lowHz = 300.0;
    region.highHz = 3000.0;
    region.featherHz = 100.0;
    SpectralMask mask;
    mask.regions.push_back (region);
    return std::make_unique<SpectralEdit> (mask, SpectralEdit::Mode::Attenuate, -24.0f);
}

int firstId (const AudioDocument& doc)
{
    return doc.effects.empty() ? -1 : doc.effects.front().id;
}

int lastId (const AudioDocument& doc)
{
    return doc.effects.empty() ? -1 : doc.effects.back().id;
}

std::vector<Action> actions (std::function<AudioDocument::DocumentState()> makeState, bool background)
{
    auto opened = std::make_shared<AudioDocument::DocumentState>();
    return {
        { "open", [opened] (AudioDocument& doc)
          { doc.loadState (std::move (*opened)); },
          [opened, makeState]
          {
              *opened = makeState();
          } },
        { "place", [] (AudioDocument& doc)
          {
              Gain gain;
              gain.gainDb = -3.0f;
              doc.applyEffect (gain, {}, {});
          } },
        { "delete", [] (AudioDocument& doc)
          {
              doc.deleteSelection ({ at (180.0), at (187.0) });
          } },
        { "undo_delete", [] (AudioDocument& doc)
          {
              doc.undo();
          } },
        { "redo_delete", [] (AudioDocument& doc)
          {
              doc.redo();
          } },
        { "cut", [] (AudioDocument& doc)
          {
              doc.cutSelection ({ at (200.0), at (201.0) });
          } },
        { "paste", [] (AudioDocument& doc)
          {
              doc.pasteAt (at (60.0), { at (60.0), at (60.0) });
          } },
        { "undo_paste", [] (AudioDocument& doc)
          {
              doc.undo();
          } },
        { "insert_silence", [] (AudioDocument& doc)
          {
              doc.insertSilence (at (30.0), at (1.0));
          } },
        { "parameter", [] (AudioDocument& doc)
          {
              const auto id = firstId (doc);
              const auto params = doc.find (id)->effect->getParameters();
              if (! params.empty())
                  doc.setEffectParameter (id, params.front().id, params.front().value * 0.5f, true, params.front().value, false);
          } },
        { "undo_parameter", [] (AudioDocument& doc)
          {
              doc.undo();
          } },
        { "switch_off", [] (AudioDocument& doc)
          {
              doc.setEffectEnabled (firstId (doc), false, false);
          } },
        { "switch_on", [] (AudioDocument& doc)
          {
              doc.setEffectEnabled (firstId (doc), true, false);
          } },
        { "trim_lane", [] (AudioDocument& doc)
          {
              const auto id = firstId (doc);
              doc.setEffectRegion (id, 0, doc.getLength() - at (1.0), true, doc.find (id)->region, false);
          } },
        // The menu converts on a worker where the program renders in the background.
        { "convert_mono", [background] (AudioDocument& doc)
          {
              if (background)
                  doc.convertChannelsInBackground (1);
              else
                  doc.convertChannels (1);
          } },
        { "undo_convert", [] (AudioDocument& doc)
          {
              doc.undo();
          } },
        { "sample_rate", [background] (AudioDocument& doc)
          {
              if (background)
                  doc.resampleInBackground (44100.0);
              else
                  doc.resampleTo (44100.0);
          } },
        { "undo_sample_rate", [] (AudioDocument& doc)
          {
              doc.undo();
          } },
        { "spectral_place", [] (AudioDocument& doc)
          {
              std::vector<std::unique_ptr<Effect>> list;
              list.push_back (spectralEdit (130.0));
              doc.applyEffects (std::move (list), { at (100.0), at (150.0) }, {});
          } },
        { "spectral_stroke", [] (AudioDocument& doc)
          {
              doc.replaceEffect (lastId (doc), spectralEdit (140.0), "Spectral Edit", false);
          } },
        { "overdub_place", [] (AudioDocument& doc)
          {
              Overdub overdub;
              overdub.setSource (std::make_shared<const juce::AudioBuffer<float>> (benchsupport::noise (2, at (5.0), 0.2f, 9)), benchRate, "clip");
              doc.applyEffect (overdub, { at (240.0), at (245.0) }, {});
          } },
        { "overdub_edit", [] (AudioDocument& doc)
          {
              doc.setEffectParameter (lastId (doc), "mix", 0.8f, true, 0.5f, false);
          } },
    };
}

// The calling thread's time on a core and waiting for one so far, in milliseconds, as the
// kernel counts it; read without allocating, so that a turn never waits for the heap's lock on
// the benchmark's account.
struct ThreadTimes
{
    double runningMs = 0.0;
    double waitingMs = 0.0;
};

ThreadTimes threadTimes()
{
    ThreadTimes times;
#if JUCE_LINUX
    char text[96] = {};
    const auto file = ::open ("/proc/thread-self/schedstat", O_RDONLY);
    if (file < 0)
        return times;
    const auto length = ::read (file, text, sizeof (text) - 1);
    ::close (file);
    long long running = 0, waiting = 0;
    if (length > 0 && std::sscanf (text, "%lld %lld", &running, &waiting) == 2)
        times = { running / 1.0e6, waiting / 1.0e6 };
#endif
    return times;
}

// The longest single turn of the message thread from the call until the render (and a
// conversion's worker before it) has landed.
struct Figures
{
    double longestMs = 0.0;
    ThreadTimes longestSpent;
    double landedS = 0.0;
};

Figures watch (AudioDocument& doc, const std::function<void (AudioDocument&)>& action)
{
    Figures figures;
    const auto started = Clock::now();
    const auto atStart = threadTimes();
    action (doc);
    figures.longestMs = 1000.0 * secondsSince (started);
    const auto afterCall = threadTimes();
    figures.longestSpent = { afterCall.runningMs - atStart.runningMs, afterCall.waitingMs - atStart.waitingMs };
    while (! doc.isRenderCurrent() || doc.isRenderBusy() || doc.isConvertingFormat())
    {
        const auto turn = Clock::now();
        const auto before = threadTimes();
        testsupport::pumpMessages (1);
        const auto ms = 1000.0 * secondsSince (turn);
        if (ms <= figures.longestMs)
            continue;
        const auto after = threadTimes();
        figures.longestMs = ms;
        figures.longestSpent = { after.runningMs - before.runningMs, after.waitingMs - before.waitingMs };
    }
    figures.landedS = secondsSince (started);
    return figures;
}

void runActions (benchmark::State& state, const char* documentName, AudioDocument::RenderTiming timing,
                 const std::function<AudioDocument::DocumentState()>& makeState)
{
    benchsupport::ensureJuce();
    const auto timingName = timing == AudioDocument::RenderTiming::background ? "background" : "immediate";
    for (auto _ : state)
    {
        AudioDocument doc;
        doc.setRenderTiming (timing);
        doc.loadState (makeState());
        while (! doc.isRenderCurrent() || doc.isRenderBusy())
            testsupport::pumpMessages (5);
        for (const auto& action : actions (makeState, timing == AudioDocument::RenderTiming::background))
        {
            if (! wanted (action.name))
                continue;
            action.prepare();
            const auto figures = watch (doc, action.run);
            state.counters[std::string (action.name) + "_ms"] = figures.longestMs;
            state.counters[std::string (action.name) + "_waiting_ms"] = figures.longestSpent.waitingMs;
            std::printf ("| %s | %s | %s | %.0f ms (waiting %.0f, running %.0f) | %.1f s |\n", documentName, timingName, action.name,
                         figures.longestMs, figures.longestSpent.waitingMs, figures.longestSpent.runningMs, figures.landedS);
            std::fflush (stdout);
        }
    }
}

juce::AudioBuffer<float> longAudio (double seconds, juce::int64 seed)
{
    return benchsupport::noise (2, (int) at (seconds), 0.1f, seed);
}

AudioDocument::DocumentState stateOf (const std::shared_ptr<const juce::AudioBuffer<float>>& audio,
                                      std::vector<std::unique_ptr<Effect>> stack)
{
    AudioDocument::DocumentState state;
    state.audio = *audio;
    state.sampleRate = benchRate;
    state.bitsPerSample = 24;
    int id = 1;
    for (auto& effect : stack)
    {
        EffectInstance instance;
        instance.id = id++;
        instance.effect = std::move (effect);
        instance.region = { true, 0, audio->getNumSamples() };
        state.effects.push_back (std::move (instance));
    }
    state.nextEffectId = id;
    return state;
}

void BM_RenderStretchDenoiseTenMinutes (benchmark::State& state)
{
    if (NeuralDenoise::unavailableReason().isNotEmpty())
    {
        state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
        return;
    }
    const auto audio = std::make_shared<const juce::AudioBuffer<float>> (longAudio (600.0, 3));
    runActions (state, "10 min, Denoise", (AudioDocument::RenderTiming) state.range (0), [audio]
                {
                    std::vector<std::unique_ptr<Effect>> stack;
                    stack.push_back (std::make_unique<NeuralDenoise>());
                    return stateOf (audio, std::move (stack)); });
}

void BM_RenderStretchProjectSixtyMinutes (benchmark::State& state)
{
    const auto audio = std::make_shared<const juce::AudioBuffer<float>> (longAudio (3600.0, 4));
    runActions (state, "60 min, Compressor EQ Reverb", (AudioDocument::RenderTiming) state.range (0), [audio]
                {
                    std::vector<std::unique_ptr<Effect>> stack;
                    stack.push_back (std::make_unique<Compressor>());
                    stack.push_back (std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> { { ParametricEQ::Peak, 1000.0f, 3.0f, 1.0f, true } }));
                    stack.push_back (std::make_unique<Reverb>());
                    return stateOf (audio, std::move (stack)); });
}

void BM_RenderStretchPlainSixtyMinutes (benchmark::State& state)
{
    const auto audio = std::make_shared<const juce::AudioBuffer<float>> (longAudio (3600.0, 5));
    runActions (state, "60 min, no effect", (AudioDocument::RenderTiming) state.range (0), [audio]
                { return stateOf (audio, {}); });
}
}

// 0: background (the program), 1: immediate (as before).
BENCHMARK (BM_RenderStretchDenoiseTenMinutes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_RenderStretchProjectSixtyMinutes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_RenderStretchPlainSixtyMinutes)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (1);
