// Saving and opening a project of ten minutes of 48 kHz stereo, once with audio on the 24-bit grid
// (stored as 24-bit FLAC) and once with float audio (stored as 32-bit float WAV). Counters give the
// project's size in MB and its size as a share of the raw float audio.
#include "document/DocumentIO.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

namespace
{
// Times DocumentIO::saveDocument and DocumentIO::loadDocument on a generated document with a
// hundred notes. A ProjectFixture builds the document, settings and plugin manager in a temporary
// folder before the timed loop and deletes the folder afterwards. runSave writes the same path in
// each iteration, while runLoad saves once untimed and then reads that file repeatedly. The onGrid
// flag passed by the four registered functions reaches tenMinutesOfStereo and is the only
// difference between the two formats' runs.
constexpr double projectRate = 48000.0;
constexpr int tenMinutes = (int) (projectRate * 600.0);

// Tones under noise, rounded to the 24-bit grid or left as floats.
juce::AudioBuffer<float> tenMinutesOfStereo (bool onGrid)
{
    juce::AudioBuffer<float> buffer (2, tenMinutes);
    // The fixed seed gives the same noise on each run, so sizes and times stay comparable.
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < tenMinutes; ++i)
        {
            const double t = i / projectRate;
            auto value = (float) (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * t)) + 0.05f * (2.0f * random.nextFloat() - 1.0f);
            // 8388608 is 2^23, so 0.1 scales to 838860.8, rounds to 838861 and is divided back.
            // Dividing by a power of two is exact in float, so the sample stays on the grid.
            if (onGrid)
                value = (float) std::lround (value * 8388608.0f) / 8388608.0f;
            buffer.setSample (c, i, value);
        }
    return buffer;
}

struct ProjectFixture
{
    juce::File folder = juce::File::createTempFile ("dorez-project-bench");
    AudioDocument doc;
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginManager> plugins;

    explicit ProjectFixture (bool onGrid)
    {
        // createTempFile only picks an unused name; the folder must exist before anything is saved
        // in it.
        folder.createDirectory();
        doc.setAudio (tenMinutesOfStereo (onGrid), projectRate, 24);
        // One half-second note starts each second: i = 1 covers frames 48000 to 72000.
        for (int i = 0; i < 100; ++i)
            doc.annotations.push_back ({ i + 1, (juce::int64) i * 48000, (juce::int64) i * 48000 + 24000, "Note", "user", 0 });
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings"), juce::PropertiesFile::Options());
        plugins = std::make_unique<PluginManager> (
            *settings, [] (juce::AudioPluginFormatManager&) {}, folder.getChildFile ("scan"));
    }

    ~ProjectFixture()
    {
        // The manager was built on *settings, so it goes first. The settings follow before the
        // folder is deleted, because a PropertiesFile can still write its file when destroyed.
        plugins.reset();
        settings.reset();
        folder.deleteRecursively();
    }

    juce::File project() const { return folder.getChildFile ("bench.qel"); }
};

void addSizeCounters (benchmark::State& state, const juce::File& project)
{
    const auto bytes = (double) project.getSize();
    state.counters["MB"] = bytes / 1.0e6;
    // Float samples take 4 bytes, so the base is 28,800,000 x 2 x 4 = 230.4 MB; a file of 115.2 MB
    // gives 0.5.
    state.counters["share_of_f32"] = bytes / ((double) tenMinutes * 2.0 * 4.0);
}

void runSave (benchmark::State& state, bool onGrid)
{
    ProjectFixture fixture (onGrid);
    for (auto _ : state)
    {
        juce::String error;
        if (! DocumentIO::saveDocument (fixture.doc, fixture.project(), {}, error))
            state.SkipWithError (error.toRawUTF8());
    }
    addSizeCounters (state, fixture.project());
}

void runLoad (benchmark::State& state, bool onGrid)
{
    ProjectFixture fixture (onGrid);
    juce::String error;
    if (! DocumentIO::saveDocument (fixture.doc, fixture.project(), {}, error))
    {
        state.SkipWithError (error.toRawUTF8());
        // Leaves before the loop, since there is no project to load.
        return;
    }
    for (auto _ : state)
    {
        // A fresh document per iteration keeps one load from building on the last; its
        // construction and destruction are timed too.
        AudioDocument doc;
        Selection selection;
        juce::StringArray warnings;
        if (! DocumentIO::loadDocument (fixture.project(), doc, *fixture.plugins, selection, warnings, error))
            state.SkipWithError (error.toRawUTF8());
    }
    addSizeCounters (state, fixture.project());
}

void BM_ProjectSaveFlac24 (benchmark::State& state) { runSave (state, true); }
void BM_ProjectSaveF32 (benchmark::State& state) { runSave (state, false); }
void BM_ProjectLoadFlac24 (benchmark::State& state) { runLoad (state, true); }
void BM_ProjectLoadF32 (benchmark::State& state) { runLoad (state, false); }
}

BENCHMARK (BM_ProjectSaveFlac24)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ProjectSaveF32)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ProjectLoadFlac24)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_ProjectLoadF32)->Unit (benchmark::kMillisecond)->Iterations (3);
