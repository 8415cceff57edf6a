// The spectrogram view on 1, 10 and 60 minutes of 48 kHz stereo, in a 1400 x 600 time line: the
// time from the last step of a zoom burst to the installed picture at fit, 10 s and 1 s on
// screen, and what the render job held. Run with scripts/bench --benchmark_filter=Spectrogram.
#include "bench/BenchSupport.h"
#include "bench/PeakMemory.h"
#include "tests/support/MessagePump.h"
#include "ui/timeline/SpectrogramView.h"
#include "ui/timeline/TimelineView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;

AudioDocument& spectrogramDocumentOf (int minutes)
{
    benchsupport::ensureJuce();
    static std::map<int, std::unique_ptr<AudioDocument>> documents;
    auto& document = documents[minutes];
    if (document == nullptr)
    {
        document = std::make_unique<AudioDocument>();
        document->setAudio (benchsupport::noise (2, (int) benchRate * 60 * minutes, 0.5f, 17), benchRate, 24);
        document->dispatchPendingMessages();
    }
    return *document;
}

// A picture other than the one shown before, for the view as it is now.
bool installed (const SpectrogramView& spectrogram, const TimelineView& view, const juce::Image& before)
{
    return spectrogram.image.isValid() && spectrogram.image != before && spectrogram.cacheCoversView (view);
}

bool pumpUntilInstalled (const SpectrogramView& spectrogram, const TimelineView& view, const juce::Image& before)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! installed (spectrogram, view, before))
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        testsupport::pumpMessages (1);
    }
    return true;
}

// Samples per pixel for the span on screen; 0 means the whole document.
double targetZoom (const TimelineView& view, juce::int64 length, int secondsOnScreen)
{
    const auto span = secondsOnScreen == 0 ? (double) length : benchRate * secondsOnScreen;
    return span / (double) view.contentWidth();
}

// Zooms in five steps from twice the target (half of it at fit) towards it, as a wheel does,
// in the middle of the document; the step onto the target is the caller's.
void zoomBurst (TimelineView& view, juce::int64 length, double target, bool fromBelow)
{
    const double start = fromBelow ? target * 0.5 : target * 2.0;
    for (int step = 0; step < 5; ++step)
    {
        view.samplesPerPixel = start * std::pow (target / start, step / 5.0);
        view.viewStart = 0.5 * (double) length - 0.5 * view.samplesPerPixel * (double) view.contentWidth();
        view.clampView();
        view.content->viewChanged (view);
        testsupport::pumpMessages (5);
    }
}

void BM_SpectrogramZoomToImage (benchmark::State& state)
{
    const auto minutes = (int) state.range (0);
    const auto seconds = (int) state.range (1);
    auto& document = spectrogramDocumentOf (minutes);
    const auto length = document.getLength();
    SpectrogramView spectrogram (document);
    TimelineView view (document);
    view.setSize (1400, 600);
    view.setClipStripVisible (false);
    view.setContent (&spectrogram);
    const auto target = targetZoom (view, length, seconds);

    std::vector<double> times;
    double peakBytes = 0.0;
    for (auto _ : state)
    {
        zoomBurst (view, length, target, seconds == 0);
        const auto before = spectrogram.image;
        peakmemory::reset();
        const auto lastStep = std::chrono::steady_clock::now();
        view.samplesPerPixel = target;
        view.viewStart = 0.5 * (double) length - 0.5 * target * (double) view.contentWidth();
        view.clampView();
        view.content->viewChanged (view);
        if (! pumpUntilInstalled (spectrogram, view, before))
        {
            state.SkipWithError ("no picture within a minute");
            break;
        }
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - lastStep).count());
        peakBytes = std::max (peakBytes, (double) peakmemory::peakBytesSinceReset());
    }
    std::sort (times.begin(), times.end());
    state.counters["to_image_ms"] = times.empty() ? 0.0 : times[times.size() / 2]; // the median
    state.counters["job_peak_MB"] = peakBytes / 1.0e6;
    // What a copy of every channel of the span drawn would have held.
    state.counters["span_copy_MB"] = (double) (spectrogram.imageEnd - spectrogram.imageStart) * document.getRenderedShare()->getNumChannels() * 4 / 1.0e6;
    const auto& picture = spectrogram.image;
    state.counters["image_MB"] = picture.isValid() ? picture.getWidth() * picture.getHeight() * 4 / 1.0e6 : 0.0;
    state.counters["spp"] = target;
    view.setContent (nullptr);
}
} // namespace

BENCHMARK (BM_SpectrogramZoomToImage)
    ->ArgsProduct ({ { 1, 10, 60 }, { 0, 10, 1 } })
    ->ArgNames ({ "minutes", "seconds_on_screen" })
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);
