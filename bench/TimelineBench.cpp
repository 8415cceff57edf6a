// The time line's own costs on 1, 10 and 60 minutes of 48 kHz stereo: the waveform's peak-cache
// rebuild, one paint of a 1400 x 600 time line with the waveform at fit, mid and full zoom, and
// the clipping scan. Run with scripts/bench --benchmark_filter=Timeline.
#include "bench/BenchSupport.h"
#include "ui/timeline/ClippingScan.h"
#include "ui/timeline/TimelineView.h"
#include "ui/timeline/WaveformView.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
constexpr double benchRate = 48000.0;

// One document per length, built once: 60 minutes of stereo is 1.4 GB.
AudioDocument& documentOf (int minutes)
{
    benchsupport::ensureJuce();
    static std::map<int, std::unique_ptr<AudioDocument>> documents;
    auto& document = documents[minutes];
    if (document == nullptr)
    {
        document = std::make_unique<AudioDocument>();
        document->setAudio (benchsupport::noise (2, (int) benchRate * 60 * minutes, 0.5f, 11), benchRate, 24);
    }
    return *document;
}

void perAudioMinute (benchmark::State& state, int minutes)
{
    state.counters["s_per_audio_min"] = benchmark::Counter ((double) state.iterations() * minutes,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The floor: the smallest and largest sample of every channel, eight lanes at a time.
#if defined(__GNUC__) && defined(__x86_64__)
__attribute__ ((target ("avx2"))) float minMaxScan (const juce::AudioBuffer<float>& audio)
{
    auto low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const auto* samples = audio.getReadPointer (c);
        int i = 0;
        for (; i + 8 <= audio.getNumSamples(); i += 8)
        {
            const auto v = _mm256_loadu_ps (samples + i);
            low = _mm256_min_ps (low, v);
            high = _mm256_max_ps (high, v);
        }
    }
    float lanes[8];
    _mm256_storeu_ps (lanes, _mm256_sub_ps (high, low));
    return lanes[0];
}
#endif

double threadCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

// The rebuild beside the floor, in interleaved pairs: rebuild_per_scan is the ratio of their
// total CPU times (on a busy machine the wall clock mostly measures waiting for a core).
void BM_TimelinePeakCacheRebuild (benchmark::State& state)
{
    const auto minutes = (int) state.range (0);
    const auto audio = documentOf (minutes).getRenderedShare();
    const auto flat = audio->toBuffer(); // the plain scan's floor reads one buffer
    const auto blockSize = WaveformView::blockSizeFor (audio->getNumSamples());
    double rebuildSeconds = 0.0, scanSeconds = 0.0;
    // As the view does: each build writes over the memory of the cache before. The first
    // build, on fresh memory, is made before the clock starts.
    WaveformView::Peaks retired = std::move (*WaveformView::computePeaks (*audio, blockSize, {}, {}));
    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        auto peaks = WaveformView::computePeaks (*audio, blockSize, {}, std::move (retired));
        benchmark::DoNotOptimize (peaks);
        retired = std::move (*peaks);
        const auto rebuilt = threadCpuSeconds();
#if defined(__GNUC__) && defined(__x86_64__)
        benchmark::DoNotOptimize (minMaxScan (flat));
#endif
        const auto scanned = threadCpuSeconds();
        rebuildSeconds += rebuilt - start;
        scanSeconds += scanned - rebuilt;
    }
    perAudioMinute (state, minutes);
    state.counters["rebuild_ms"] = 1000.0 * rebuildSeconds / (double) state.iterations();
    state.counters["scan_ms"] = 1000.0 * scanSeconds / (double) state.iterations();
    state.counters["rebuild_per_scan"] = scanSeconds > 0.0 ? rebuildSeconds / scanSeconds : 0.0;
}

enum Zoom
{
    fit = 0,
    mid = 1,
    full = 2
};

void BM_TimelinePaint (benchmark::State& state)
{
    const auto minutes = (int) state.range (0);
    auto& document = documentOf (minutes);
    WaveformView waveform (document);
    waveform.rebuildPeaks();
    TimelineView view (document);
    view.setSize (1400, 600);
    view.setContent (&waveform);
    view.setClipStripVisible (false);

    view.zoomToFit();
    const auto fitSpp = view.samplesPerPixel;
    switch ((Zoom) state.range (1))
    {
        case fit:
            break;
        case mid:
            view.samplesPerPixel = std::sqrt (fitSpp * 0.01);
            break;
        case full:
            view.samplesPerPixel = 0.01;
            break;
    }
    view.viewStart = 0.5 * (double) document.getLength();
    view.clampView();

    juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }
    state.counters["spp"] = view.samplesPerPixel;
    view.setContent (nullptr);
}

void BM_TimelineClippingScan (benchmark::State& state)
{
    const auto minutes = (int) state.range (0);
    const auto audio = documentOf (minutes).getRenderedShare();
    for (auto _ : state)
    {
        auto results = ClippingScan::scan (*audio, audio->getNumSamples(), []
                                           { return false; });
        benchmark::DoNotOptimize (results);
    }
    perAudioMinute (state, minutes);
}
} // namespace

BENCHMARK (BM_TimelinePeakCacheRebuild)->Arg (1)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TimelinePaint)->ArgsProduct ({ { 1, 10, 60 }, { fit, mid, full } })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TimelineClippingScan)->Arg (1)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond);
