// The main window's own costs: start-up to the first painted window, and one 30 Hz tick of the
// main component while a 60-minute document plays. Both need an X display (xvfb-run works).
// Run with scripts/bench --benchmark_filter=MainWindow.
#include "app/DorEZApplication.h"
#include "app/MainComponent.h"
#include "bench/BenchSupport.h"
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
BENCHMARK (BM_MainWindowTickWithSixtyMinutes)->Unit (benchmark::kMicrosecond);
