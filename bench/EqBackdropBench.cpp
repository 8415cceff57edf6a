// The spectrum behind the equaliser's curve: eight seconds (the most it measures) of stereo
// at 48 and 96 kHz, on the editor's worker. The peer is the same eight seconds rendered through
// an eight-band equaliser, which every drag of a handle starts anyway.
// Run with scripts/bench --benchmark_filter=EqBackdrop.
#include "effects/ParametricEQ.h"
#include "tests/support/MessagePump.h"
#include "ui/panes/EqBackdrop.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::AudioBuffer<float>& eightSeconds (int rate)
{
    static const auto at48 = benchsupport::noise (2, 48000 * 8, 0.3f, 3);
    static const auto at96 = benchsupport::noise (2, 96000 * 8, 0.3f, 3);
    return rate == 48000 ? at48 : at96;
}

ParametricEQ eightBands()
{
    std::vector<ParametricEQ::Band> bands;
    const ParametricEQ::BandType types[] = { ParametricEQ::HighPass, ParametricEQ::LowShelf, ParametricEQ::Peak, ParametricEQ::Peak,
                                             ParametricEQ::Notch, ParametricEQ::Peak, ParametricEQ::HighShelf, ParametricEQ::LowPass };
    float freq = 40.0f;
    for (const auto type : types)
    {
        ParametricEQ::Band band;
        band.type = type;
        band.freqHz = freq;
        band.gainDb = 3.0f;
        bands.push_back (band);
        freq *= 2.4f;
    }
    return ParametricEQ (std::move (bands));
}

void BM_EqBackdrop (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto& audio = eightSeconds (rate);
    // A longer region is cut to its first eight seconds, so the cost stops growing there.
    const juce::Range<juce::int64> region { 0, (juce::int64) audio.getNumSamples() * 4 };
    for (auto _ : state)
        benchmark::DoNotOptimize (EqBackdrop::measure (audio, region, rate));
    state.counters["audio_s"] = 8.0;
}
BENCHMARK (BM_EqBackdrop)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

void BM_EqBackdropPeerRender (benchmark::State& state)
{
    const auto rate = (int) state.range (0);
    const auto& audio = eightSeconds (rate);
    auto eq = eightBands();
    juce::AudioBuffer<float> work (audio.getNumChannels(), audio.getNumSamples());
    for (auto _ : state)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            work.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
        eq.apply (work, { 0, (juce::int64) work.getNumSamples() }, rate);
        benchmark::DoNotOptimize (work.getReadPointer (0));
    }
}
BENCHMARK (BM_EqBackdropPeerRender)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);

// From a request on the message thread until its result is there, as the editor sees it.
void BM_EqBackdropRequest (benchmark::State& state)
{
    benchsupport::ensureJuce();
    const auto rate = (int) state.range (0);
    const auto audio = std::make_shared<const juce::AudioBuffer<float>> (eightSeconds (rate));
    EqBackdrop backdrop;
    bool delivered = false;
    backdrop.onResult = [&] (const EqBackdrop::Levels&)
    {
        delivered = true;
    };
    for (auto _ : state)
    {
        delivered = false;
        backdrop.request (audio, { 0, (juce::int64) audio->getNumSamples() }, rate);
        while (! delivered)
            testsupport::pumpMessages (1);
    }
}
BENCHMARK (BM_EqBackdropRequest)->Arg (48000)->Arg (96000)->Unit (benchmark::kMillisecond);
} // namespace
