// The longest stretch the message thread spends at once while an effect is placed on ten
// minutes of 48 kHz stereo, the way the Effects menu places it: Denoise with the published
// graphs (skipped unless DOREZ_MODEL_DIR names them), Declip ("Auto (AR)") on heavily clipped
// audio and Spectral Edit over most of the file. longest_stretch_ms is the longest single turn
// of the message loop from the call until the placement lands; placed_s how long that took;
// synchronous_s the same placement rendered at once on the message thread, as before.
#include "bench/BenchSupport.h"
#include "document/AudioDocument.h"
#include "effects/Declip.h"
#include "effects/NeuralDenoise.h"
#include "effects/SpectralEdit.h"
#include "tests/support/MessagePump.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int tenMinutes = (int) benchRate * 600;

using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::unique_ptr<Effect> spectralEdit()
{
    SpectralRegion region;
    region.startS = 10.0;
    region.endS = 590.0;
    region.lowHz = 300.0;
    region.highHz = 3000.0;
    region.featherHz = 100.0;
    SpectralMask mask;
    mask.regions.push_back (region);
    return std::make_unique<SpectralEdit> (mask, SpectralEdit::Mode::Attenuate, -24.0f);
}

// Without measureSynchronous synchronous_s is left out (Denoise's takes about a minute).
template <typename MakeEffect>
void placeAndWatch (benchmark::State& state, const juce::AudioBuffer<float>& audio, MakeEffect&& makeEffect,
                    bool measureSynchronous = true)
{
    benchsupport::ensureJuce();
    double longest = 0.0, placedAfter = 0.0, synchronous = 0.0;
    for (auto _ : state)
    {
        AudioDocument doc;
        doc.setAudio (audio, benchRate, 24);
        bool placed = false;
        std::vector<std::unique_ptr<Effect>> list;
        list.push_back (makeEffect());
        const auto started = Clock::now();
        doc.applyEffectsWhenReady (std::move (list), {}, {}, [&placed] (std::vector<int>)
                                   { placed = true; });
        longest = secondsSince (started);
        while (! placed)
        {
            const auto turn = Clock::now();
            testsupport::pumpMessages (1);
            longest = std::max (longest, secondsSince (turn));
        }
        placedAfter = secondsSince (started);
        if (! measureSynchronous)
            continue;

        AudioDocument before;
        before.setAudio (audio, benchRate, 24);
        auto effect = makeEffect();
        const auto syncStarted = Clock::now();
        before.applyEffect (*effect, {}, {});
        synchronous = secondsSince (syncStarted);
    }
    state.counters["longest_stretch_ms"] = 1000.0 * longest;
    state.counters["placed_s"] = placedAfter;
    if (measureSynchronous)
        state.counters["synchronous_s"] = synchronous;
}

void BM_PlaceDenoiseRealGraphs (benchmark::State& state)
{
    const juce::File named (juce::SystemStats::getEnvironmentVariable ("DOREZ_MODEL_DIR", {}));
    if (named == juce::File() || NeuralDenoise::unavailableReason().isNotEmpty())
    {
        state.SkipWithError ("DOREZ_MODEL_DIR does not name the DeepFilterNet3 graphs");
        return;
    }
    placeAndWatch (
        state, benchsupport::noise (2, tenMinutes, 0.1f, 3), []
        { return std::make_unique<NeuralDenoise>(); },
        false);
}

void BM_PlaceDeclipHeavilyClipped (benchmark::State& state)
{
    placeAndWatch (state, benchsupport::heavilyClipped (tenMinutes, benchRate), []
                   { return std::make_unique<Declip>(); });
}

void BM_PlaceSpectralEdit (benchmark::State& state)
{
    placeAndWatch (state, benchsupport::noise (2, tenMinutes, 0.5f, 5), spectralEdit);
}
}

BENCHMARK (BM_PlaceDenoiseRealGraphs)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_PlaceDeclipHeavilyClipped)->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (BM_PlaceSpectralEdit)->Unit (benchmark::kMillisecond)->Iterations (1);
