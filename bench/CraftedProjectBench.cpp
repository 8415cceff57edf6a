// Opening projects whose manifests hold many of the items that cost work at load, over one
// minute of 44.1 kHz stereo: effects on the stack, regions and polygon corners of one spectral
// mask, notes, members of one JSON object, overdub layers sharing one clip, and one effect
// listing the same channels again and again. The argument is the item count; `load_s` is the
// time of one load, decoding included, and `decode_s` the load of the same audio alone.
#include "document/AudioCodec.h"
#include "document/DocumentIO.h"
#include "plugins/PluginManager.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
constexpr double projectRate = 44100.0;
constexpr int oneMinute = (int) projectRate * 60;

struct CraftedProject
{
    juce::File folder = juce::File::createTempFile ("dorez-crafted-bench");
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginManager> plugins;

    CraftedProject()
    {
        folder.createDirectory();
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings"), juce::PropertiesFile::Options());
        plugins = std::make_unique<PluginManager> (
            *settings, [] (juce::AudioPluginFormatManager&) {}, folder.getChildFile ("scan"));
    }

    ~CraftedProject()
    {
        plugins.reset();
        settings.reset();
        folder.deleteRecursively();
    }

    // A stored archive of a minute of quiet stereo, a clip of one second and the manifest that
    // members (the text after "audio") completes.
    juce::File write (const std::string& members) const
    {
        juce::AudioBuffer<float> audio (2, oneMinute);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < oneMinute; ++i)
                audio.setSample (c, i, (float) ((i * 7 + c) % 64 - 32) / 8388608.0f);
        juce::AudioBuffer<float> clip (1, (int) projectRate);
        clip.clear();
        juce::String codec;
        const auto text = R"({"version": 1, "audio": {"entry": "audio.flac"})" + members + "}";

        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (AudioCodec::encodeAudioLossless (audio, projectRate, codec), true), 0, "audio.flac", {});
        builder.addEntry (new juce::MemoryInputStream (AudioCodec::encodeAudioLossless (clip, projectRate, codec), true), 0, "clip.flac", {});
        builder.addEntry (new juce::MemoryInputStream (text.data(), text.size(), true), 0, "manifest.json", {});
        const auto file = folder.getChildFile ("crafted.qel");
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    double secondsToLoad (const juce::File& file, juce::String& error) const
    {
        AudioDocument doc;
        Selection selection;
        juce::StringArray warnings;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! DocumentIO::loadDocument (file, doc, *plugins, selection, warnings, error))
            return -1.0;
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }
};

std::string listOf (int count, const std::function<std::string (int)>& item)
{
    std::string list = "[";
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ",") + item (i);
    return list + "]";
}

void runCrafted (benchmark::State& state, const std::function<std::string (int)>& membersFor)
{
    CraftedProject project;
    const auto count = (int) state.range (0);
    const auto plain = project.write ("");
    juce::String error;
    const auto decodeSeconds = project.secondsToLoad (plain, error);
    const auto file = project.write (membersFor (count));
    for (auto _ : state)
    {
        const auto seconds = project.secondsToLoad (file, error);
        if (seconds < 0.0)
        {
            state.SkipWithError (error.toRawUTF8());
            return;
        }
        state.counters["load_s"] = seconds;
    }
    state.counters["decode_s"] = decodeSeconds;
}

std::string effects (const std::string& list) { return R"(, "effects": )" + list; }

// A full-file spectral edit holding regions.
std::string spectralEdit (const std::string& regions)
{
    return effects (R"([{"id": 1, "name": "Spectral Edit", "params": [], "spectralMask": )" + regions + "}]");
}

void BM_CraftedEffects (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                { return effects (listOf (count, [] (int)
                                          { return std::string (R"({"name": "Gain", "params": [{"id": "db", "value": -0.1}]})"); })); });
}

// Rectangles over the whole plane whose wide soft edge keeps every bin below full coverage.
void BM_CraftedMaskRegions (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                { return spectralEdit (listOf (count, [] (int)
                                               { return std::string (R"({"startS": -1, "endS": 61, "lowHz": -1, "highHz": 100000, "featherHz": 1000000, "featherMs": 0})"); })); });
}

// Corners zigzagging over the whole minute and spectrum, spread over up to 64 polygons.
void BM_CraftedMaskPoints (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                {
                    const int regions = std::clamp (count / 3, 1, 64);
                    const int corners = count / regions;
                    return spectralEdit (listOf (regions, [corners] (int)
                                                 { return R"({"shape": "polygon", "featherHz": 0, "featherMs": 0, "points": )" + listOf (corners, [corners] (int i)
                                                                                                                                         { return "[" + std::to_string (60.0 * i / corners) + (i % 2 == 0 ? ", 0]" : ", 22050]"); }) +
                                                          "}"; })); });
}

void BM_CraftedNotes (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                { return R"(, "annotations": )" + listOf (count, [] (int i)
                                                          { return R"({"id": )" + std::to_string (i) + R"(, "start": )" + std::to_string (i) + R"(, "end": )" + std::to_string (i + 10) + R"(, "text": "n"})"; }); });
}

void BM_CraftedObjectMembers (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                {
                    std::string members = R"(, "x": {)";
                    for (int i = 0; i < count; ++i)
                        members += (i == 0 ? "\"k" : ",\"k") + std::to_string (i) + "\": 0";
                    return members + "}"; });
}

// Layers over a tenth of a second each, all naming the same clip.
void BM_CraftedOverdubs (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                { return effects (listOf (count, [] (int i)
                                          { return R"({"name": "Overdub", "params": [], "region": {"fullFile": false, "start": )" + std::to_string (i * 10) + R"(, "end": )" + std::to_string (i * 10 + 4410) + R"(},
                                                 "overdub": {"audioEntry": "clip.flac", "sourceRate": 44100}})"; })); });
}

void BM_CraftedRepeatedChannels (benchmark::State& state)
{
    runCrafted (state, [] (int count)
                { return effects (R"([{"name": "Gain", "params": [{"id": "db", "value": -0.1}], "channels": )" + listOf (count, [] (int i)
                                                                                                                         { return std::to_string (i % 2); }) +
                                  "}]"); });
}
}

BENCHMARK (BM_CraftedEffects)->Arg (100)->Arg (1000)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedMaskRegions)->Arg (16)->Arg (64)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedMaskPoints)->Arg (3000)->Arg (65536)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedNotes)->Arg (10000)->Arg (70000)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedObjectMembers)->Arg (1000)->Arg (1024)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedOverdubs)->Arg (100)->Arg (1000)->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_CraftedRepeatedChannels)->Arg (2)->Arg (128)->Unit (benchmark::kSecond)->Iterations (1);
