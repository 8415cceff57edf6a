/*
 * Keeps one host for the life of the process, holding JUCE, a temporary folder, settings and a
 * plug-in manager. Start-up builds it and optionally writes the seeds; every run then puts its
 * input into the same file in that folder. A run traps when a refusal gives no reason, when a
 * loaded project cannot be saved or when the saved one does not load. New inputs come from
 * projectmutator.
 */
#include "document/AudioCodec.h"
#include "document/DocumentIO.h"
#include "fuzz/ProjectMutator.h"
#include "plugins/PluginManager.h"
#include "tests/support/MessagePump.h"

#include <juce_events/juce_events.h>

// One input as a project file through the whole loader: archive, manifest, audio, effects and
// the document's own restore and render. A project that loads is saved and must load again.
// With DOREZ_FUZZ_SEEDS=<folder> the start writes small valid projects there to begin from.
namespace
{
// The JUCE initialiser is the first member, so it is built before the others and destroyed after
// them.
struct Host
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("dorez-fuzz-project-" + juce::String (juce::Time::currentTimeMillis()));
    std::unique_ptr<juce::PropertiesFile> settings;
    std::unique_ptr<PluginManager> plugins;

    Host()
    {
        folder.createDirectory();
        // The settings file lies in the temporary folder, so runs leave the user's own settings
        // alone.
        settings = std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings"), juce::PropertiesFile::Options());
        // No plug-in formats: a stored plug-in becomes an unavailable one, as on a machine without it.
        plugins = std::make_unique<PluginManager> (
            *settings, [] (juce::AudioPluginFormatManager&) {}, folder.getChildFile ("PluginScan.dmp"));
    }

    ~Host()
    {
        // The order matters: the manager was given a reference to the settings, so it goes first.
        // A PropertiesFile may still save itself when destroyed, so the folder is deleted last.
        plugins.reset();
        settings.reset();
        folder.deleteRecursively();
    }
};

Host& host()
{
    static Host instance;
    return instance;
}

void writeStoredArchive (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;
    // The builder takes ownership of the stream, and true makes the stream keep its own copy of
    // the data. Compression level 0 stores the bytes as they are.
    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data, true), 0, name, juce::Time::getCurrentTime());
    // FileOutputStream appends to an existing file, so an earlier archive is removed first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
}

juce::AudioBuffer<float> smallAudio (int channels, int frames, bool onGrid)
{
    juce::AudioBuffer<float> audio (channels, frames);
    // On the grid, samples are multiples of 1/128 from -100/128 to 99/128, which 24-bit integers
    // hold exactly: frame 3 of channel 0 is (111 - 100) / 128. The sine values off the grid
    // generally need float.
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            audio.setSample (ch, i, onGrid ? (float) ((i * 37 + ch) % 200 - 100) / 128.0f : 0.3f * std::sin (0.1f * (float) (i + ch)));
    return audio;
}

// Seeds whose manifests are stored, not deflated, so that mutations reach the JSON text.
void writeSeeds (const juce::File& seeds)
{
    seeds.createDirectory();
    juce::String codec;
    // No format is asked for here; the samples are what differs. The archives store the first
    // block under .flac names and the second under .f32.wav, so a change to smallAudio has to keep
    // the two kinds apart.
    const auto flac = AudioCodec::encodeAudioLossless (smallAudio (2, 64, true), 44100.0, codec);
    const auto f32 = AudioCodec::encodeAudioLossless (smallAudio (1, 48, false), 8000.0, codec);
    // A run of JSON members without outer braces, to be spliced into a manifest; the text around
    // it supplies the comma before and the brace after. The notes are listed out of order, and
    // nextAnnotationId lies above both ids.
    const juce::String notesAndGrid (R"("annotations": [{"id": 3, "start": 40, "end": 50, "text": "b", "author": "user", "lane": 1},
        {"id": 2, "start": 4, "end": 9, "text": "a", "author": "agent", "lane": 0}], "nextAnnotationId": 4,
        "beatGrid": {"set": true, "bpm": 120.5, "beatsPerBar": 3, "beatUnit": 8, "anchor": 7, "confidence": 0.5,
        "context": "music", "author": "agent", "beats": [0.1, 0.6, 1.1]}, "selection": {"start": 3, "end": 30})");
    const auto text = [] (const juce::String& s)
    {
        // The byte count leaves out the terminating zero, so the entry ends with the JSON text.
        return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
    };

    writeStoredArchive (seeds.getChildFile ("notes.qel"),
                        { { "audio.flac", flac },
                          { "manifest.json", text (R"({"app": "DOR EZ", "version": 1, "audio": {"entry": "audio.flac", "codec": "flac24",
              "bitsPerSample": 24, "channels": 2, "channelLayout": [1, 2], "downmix": [{"gainDb": -3, "pan": -1}, {"gainDb": 0, "pan": 1}],
              "frames": 64}, "effects": [], "nextEffectId": 1, )" +
                                                   notesAndGrid + "}") } });
    // One effect for each kind of stored data: region and channels, overdub asset, parameters,
    // mask, unknown name and plug-in. The mask keys are spelled start_s and low_hz here, but
    // startS and lowHz in regions.qel, so the seeds contain both spellings.
    writeStoredArchive (seeds.getChildFile ("effects.qel"),
                        { { "audio.f32.wav", f32 },
                          { "assets/overdub_2.flac", flac },
                          { "manifest.json", text (R"({"app": "DOR EZ", "version": 1, "audio": {"entry": "audio.f32.wav", "bitsPerSample": 32},
              "effects": [
                {"id": 1, "name": "Gain", "version": 1, "enabled": true, "orphaned": false,
                 "region": {"fullFile": false, "start": 4, "end": 40}, "channels": [0], "params": [{"id": "db", "value": 3}]},
                {"id": 2, "name": "Overdub", "params": [], "overdub": {"audioEntry": "assets/overdub_2.flac", "sourceRate": 44100, "sourceLabel": "x"}},
                {"id": 3, "name": "EQ", "params": [{"id": "b1_freq", "value": 500}, {"id": "b0_gain", "value": 6}]},
                {"id": 4, "name": "Spectral Edit", "params": [], "spectralMask": [{"shape": "ellipse", "start_s": 0, "end_s": 0.002,
                 "low_hz": 100, "high_hz": 2000}]},
                {"id": 5, "name": "Not In This Build", "params": []},
                {"id": 6, "name": "Plate", "plugin": {"xml": "<PLUGIN name=\"Plate\" format=\"VST3\" uniqueId=\"1\"/>", "state": "AQID"}},
                {"id": 7, "name": "Delay", "params": [{"id": "delay_ms", "value": 1}]}],
              "nextEffectId": 8})") } });

    // A spectral edit with a soft polygon, an overdub of a clip at another rate over a short
    // region, and notes.
    writeStoredArchive (seeds.getChildFile ("regions.qel"),
                        { { "audio.flac", flac },
                          { "assets/overdub_1.flac", flac },
                          { "manifest.json", text (R"({"app": "DOR EZ", "version": 1, "audio": {"entry": "audio.flac"},
              "effects": [
                {"id": 1, "name": "Overdub", "params": [{"id": "mix", "value": 0.5}], "region": {"fullFile": false, "start": 2, "end": 12},
                 "overdub": {"audioEntry": "assets/overdub_1.flac", "sourceRate": 1000, "sourceLabel": "x"}},
                {"id": 2, "name": "Spectral Edit", "params": [{"id": "mode", "value": 2}], "region": {"fullFile": true, "start": 0, "end": 0},
                 "spectralMask": [{"shape": "polygon", "startS": 0, "endS": 0.001, "lowHz": 0, "highHz": 20000, "featherHz": 50, "featherMs": 0.2,
                   "points": [[0, 100], [0.0005, 20000], [0.001, 300], [0.0002, 9000]]},
                  {"shape": "rectangle", "startS": 0, "endS": 0.001, "lowHz": 100, "highHz": 900, "featherHz": 0, "featherMs": 0}]}],
              "nextEffectId": 3, "annotations": [{"id": 1, "start": 1, "end": 5, "text": "a", "author": "user", "lane": 0}], "nextAnnotationId": 2})") } });

    // This project goes through DocumentIO instead of hand-written JSON, so the seeds also include
    // the writer's own layout.
    AudioDocument doc;
    doc.setAudio (smallAudio (2, 80, true), 48000.0, 16);
    doc.annotations = { { 1, 2, 20, "saved", "user", 0 } };
    juce::String error;
    DocumentIO::saveDocument (doc, seeds.getChildFile ("saved.qel"), { 1, 5 }, error);
}
}

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // The host comes first, so JUCE is initialised before writeSeeds builds an AudioDocument.
    host();
    const auto seeds = juce::SystemStats::getEnvironmentVariable ("DOREZ_FUZZ_SEEDS", {});
    if (seeds.isNotEmpty())
        writeSeeds (juce::File (seeds));
    return 0;
}

// libFuzzer calls this in place of its own mutation step. The buffer has room for maxSize bytes,
// and the return value is the new length.
extern "C" size_t LLVMFuzzerCustomMutator (uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    return projectmutator::mutate (data, size, maxSize, seed);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& h = host();
    const auto input = h.folder.getChildFile ("input.qel");
    input.replaceWithData (data, size);

    AudioDocument doc;
    Selection selection;
    juce::StringArray warnings;
    juce::String error;
    if (DocumentIO::loadDocument (input, doc, *h.plugins, selection, warnings, error))
    {
        const auto saved = h.folder.getChildFile ("saved.qel");
        if (! DocumentIO::saveDocument (doc, saved, selection, error))
            __builtin_trap(); // what the loader accepted, the writer must take

        // A fresh document, so nothing left from the first load can stand in for what the saved
        // file lacks.
        AudioDocument again;
        if (! DocumentIO::loadDocument (saved, again, *h.plugins, selection, warnings, error))
            __builtin_trap(); // and what the writer wrote must open
    }
    else if (error.isEmpty())
    {
        __builtin_trap(); // every refusal says why
    }

    // Change messages and plug-in deliveries queue up; hand them out now and then.
    static int runs = 0;
    // Pumping on runs 64, 128 and so on keeps the queue to what 64 runs can post, without paying
    // for it on every run.
    if (++runs % 64 == 0)
        testsupport::pumpMessages (1);
    return 0;
}
