// Appending one hour of 48 kHz stereo in 100 ms blocks, publishing a view after each block as
// the recording document does. Run with scripts/bench.
#include "document/GrowingAudio.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_RecordOneHourIn100msBlocks (benchmark::State& state)
{
    const juce::AudioBuffer<float> block (2, 4800);
    for (auto _ : state)
    {
        GrowingAudio audio;
        audio.reset (2);
        for (int n = 0; n < 36000; ++n)
        {
            audio.append (block);
            benchmark::DoNotOptimize (audio.view());
        }
    }
}
}

BENCHMARK (BM_RecordOneHourIn100msBlocks)->Unit (benchmark::kMillisecond)->Iterations (1);
