// The main window's own costs: start-up to the first painted window, and one 30 Hz tick of the
// main component while a 60-minute document plays. Both need an X display (xvfb-run works).
// Run with scripts/bench --benchmark_filter=MainWindow.
#include "app/DorEZApplication.h"
#include "app/MainComponent.h"
#include "bench/BenchSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/XErrors.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr double benchRate = 48000.0;

// No account or release call leaves the machine.
bool ensureJuceWithDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;
    benchsupport::ensureJuce();
    [[maybe_unused]] static const bool quietX = []
    {
        ignoreXErrorsAsTheApplicationDoes();
        return true;
    }();
    setenv ("DOREZ_NO_NETWORK", "1", 1);
    return true;
}

// From nothing to a window whose every component has painted once: the main component with all
// its services and panes, the window on the desktop, and its first paint done.
void BM_MainWindowStartupToFirstPaint (benchmark::State& state)
{
    if (! ensureJuceWithDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    for (auto _ : state)
    {
        auto window = std::make_unique<DorEZApplication::MainWindow> ("DOR EZ");
        if (auto* peer = window->getPeer())
            peer->performAnyPendingRepaintsNow();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetLabel ("window 1360 x 864");
}

// A long WAV given on the command line: the time from nothing to the window's first paint
// (first_paint_ms), which the file must not hold up, and to the file open in its tab (open_ms).
void BM_MainWindowFirstPaintWithALongFileToOpen (benchmark::State& state)
{
    if (! ensureJuceWithDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }
    const auto minutes = (int) state.range (0);
    const auto wav = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("dorez-long", ".wav");
    {
        const auto noise = benchsupport::noise (2, (int) benchRate * 60 * minutes, 0.5f, 5);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (wav.createOutputStream().release(), benchRate, 2, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (noise, 0, noise.getNumSamples()))
        {
            state.SkipWithError ("could not write the file");
            return;
        }
    }

    double firstPaintMs = 0.0, openMs = 0.0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto window = std::make_unique<DorEZApplication::MainWindow> ("DOR EZ");
        // Posted after the paint, ahead of the open.
        double painted = 0.0;
        window->afterFirstPaint ([&painted]
                                 { painted = juce::Time::getMillisecondCounterHiRes(); });
        DorEZApplication::handleOpenRequestOncePainted (*window, wav.getFullPathName().quoted());
        auto& main = *dynamic_cast<MainComponent*> (window->getContentComponent());
        while (main.getTabs().getNumTabs() == 0 && juce::Time::getMillisecondCounterHiRes() < start + 120000.0)
            testsupport::pumpMessages (1);
        const auto opened = juce::Time::getMillisecondCounterHiRes();
        firstPaintMs += painted - start;
        openMs += opened - start;
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    wav.deleteFile();
    state.counters["first_paint_ms"] = firstPaintMs / (double) state.iterations();
    state.counters["open_ms"] = openMs / (double) state.iterations();
}

// One tick with the playhead, transport and meters to follow; constant work whatever the length.
void BM_MainWindowTickWithSixtyMinutes (benchmark::State& state)
{
    if (! ensureJuceWithDisplay())
    {
        state.SkipWithError ("no X display");
        return;
    }

    MainComponent main;
    main.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    main.stopTimer();
    main.newFile();
    auto* doc = main.activeDoc();
    doc->setAudio (benchsupport::noise (2, (int) benchRate * 60 * 60, 0.5f, 5), benchRate, 24);
    doc->dispatchPendingMessages();
    main.activeTimeline()->zoomToFit();
    main.getAudioEngine().play();

    juce::int64 position = 0;
    for (auto _ : state)
    {
        // The device would move the playhead between ticks.
        position = (position + (juce::int64) (benchRate / MainComponent::tickHz)) % doc->getLength();
        main.getAudioEngine().position = position;
        main.timerCallback();
    }
    main.getAudioEngine().stop();
}
} // namespace

BENCHMARK (BM_MainWindowStartupToFirstPaint)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_MainWindowFirstPaintWithALongFileToOpen)->Arg (60)->ArgName ("minutes")->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_MainWindowTickWithSixtyMinutes)->Unit (benchmark::kMicrosecond);
