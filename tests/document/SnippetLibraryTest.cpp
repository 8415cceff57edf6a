/*
 * Checks a store of audio clips and effect chains kept as one folder, with an index.json beside
 * the clip files, against the list the library holds in memory. The fixture gives each test a new
 * temporary folder; a test puts an index or clip files there where its case needs them and then
 * builds a library on it, which loads the index at once. Changes are judged by the returned
 * position or -1, by the list, and by what is on disk afterwards. An index that fails to load
 * blocks writing until a later load succeeds. Background work reports through the message loop, so
 * those tests must run it before they look at results.
 */
#include "document/SnippetLibrary.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/document/SnippetAudio.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using documenttest::loadSnippetAudio;

// The store is a subfolder of home, so a test can place files outside the store yet inside what is
// cleaned up, and filesInStore counts just what lies in the store.
class SnippetLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = testsignals::makeTempFolder ("dorez-snippets-test");
        store = home.getChildFile ("store");
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // against a folder that was not created.
        ASSERT_TRUE (store.createDirectory());
    }

    // Runs after the test body has returned, so a library declared in it is already destroyed when
    // its folder goes.
    void TearDown() override { home.deleteRecursively(); }

    // Raw bytes: some indexes under test are not valid UTF-8.
    void writeIndex (const std::string& bytes) const
    {
        ASSERT_TRUE (store.getChildFile ("index.json").replaceWithData (bytes.data(), bytes.size()));
    }

    // Reads the file anew on each call, so a comparison of before and after sees the disk and not
    // what the library remembers.
    juce::String indexText() const { return store.getChildFile ("index.json").loadFileAsString(); }

    juce::var indexJson() const { return juce::JSON::parse (indexText()); }

    // Counts files and folders directly in the store, without descending. The index counts too: 1
    // after a refused add means the index alone, with no clip left beside it. The
    // default-constructed iterator is the end of the range.
    int filesInStore() const
    {
        return (int) std::distance (juce::RangedDirectoryIterator (store, false, "*", juce::File::findFilesAndDirectories),
                                    juce::RangedDirectoryIterator());
    }

    juce::File home, store;
};

// A stereo clip the 24-bit clip file keeps exactly.
juce::AudioBuffer<float> gridClip (int frames)
{
    return documenttest::gridAudio (2, frames);
}

// A chain of one built-in step with both plugin fields left empty, so its index entry is expected
// to hold only effectName and params. Each call builds a new one, which lets a test move one chain
// into the library and compare the result with another.
std::vector<Snippet::EffectStep> gainChain()
{
    Snippet::EffectStep step;
    step.effectName = "Gain";
    step.params = juce::JSON::parse (R"([{"id": "db", "value": 3.5, "label": "Gain", "unit": "dB", "isChoice": false}])");
    std::vector<Snippet::EffectStep> steps;
    steps.push_back (std::move (step));
    return steps;
}

using documenttest::keysOf;

// Runs work, which might open fifo for reading. Opening a FIFO waits for a writer: should the
// work still run after a generous while, a writer comes and goes to set it free, and the answer
// is false.
bool finishesWithoutAWriter (const juce::File& fifo, const std::function<void()>& work)
{
    // The work runs on its own thread and refers to the caller's locals, so neither way out of
    // this function may leave it running: the first return comes once it is ready, the second
    // after the loop below has seen it end.
    auto done = std::async (std::launch::async, work);
    if (done.wait_for (std::chrono::seconds (10)) == std::future_status::ready)
        return true;
    // Opening a FIFO for writing without blocking fails until a reader is there, hence the
    // retries. Once it succeeds the blocked reader wakes, and the immediate close gives it end of
    // file. The loop goes on until the work is done, because it may open the FIFO more than once.
    while (done.wait_for (std::chrono::milliseconds (10)) != std::future_status::ready)
        if (const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
            ::close (fd);
    return false;
}
}

// Building the library creates the folder but no index: the file first appears with the first
// change that is written.
TEST_F (SnippetLibraryTest, AStoreWithoutAnIndexStartsEmptyAndCleanAndIsCreatedWhereAsked)
{
    const auto folder = home.getChildFile ("not yet there");
    SnippetLibrary library (folder);
    EXPECT_TRUE (library.snippets.empty());
    EXPECT_TRUE (library.loadError.isEmpty());
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (library.indexFile(), folder.getChildFile ("index.json"));
    EXPECT_FALSE (library.indexFile().exists());
}

TEST_F (SnippetLibraryTest, AnUnreadableIndexIsReportedAndNeverOverwritten)
{
    struct Case
    {
        const char* index;
        juce::String error;
    };
    // The app understands version 2, so 3 is too new, while 0 and -4 are too old to upgrade. The
    // 30-digit version is held at 2147483647, the largest int, and so counts as newer instead of
    // wrapping round to some valid number. The rest have no usable version: none given, one hidden
    // inside an array, text cut short, and bytes that are not UTF-8.
    const std::vector<Case> cases {
        { R"({"version": 3, "snippets": [{"type": "effect", "name": "Mine", "effects": []}]})",
          "The snippets store was written by a newer version of the app (store v3, this app understands v2)." },
        { R"({"version": 0, "snippets": []})", "The snippets store (v0) could not be upgraded." },
        { R"({"version": 123456789012345678901234567890})",
          "The snippets store was written by a newer version of the app (store v2147483647, this app understands v2)." },
        { R"({"version": -4})", "The snippets store (v-4) could not be upgraded." },
        { R"({"snippets": []})", "The snippets index is missing, corrupt, or has no version." },
        { R"([{"version": 2}])", "The snippets index is missing, corrupt, or has no version." },
        { "{\"version\": 2, \"snippets\": [", "The snippets index is missing, corrupt, or has no version." },
        { "{\"version\": 2, \"name\": \"\xff\xfe\"}", "The snippets index is missing, corrupt, or has no version." },
    };
    for (const auto& c : cases)
    {
        writeIndex (c.index);
        // Taken before the library is built, so that a load which rewrote the index would show as
        // well as a later save.
        const auto before = indexText();
        SnippetLibrary library (store);
        int changes = 0;
        library.onChanged = [&]
        {
            ++changes;
        };

        EXPECT_TRUE (library.snippets.empty()) << c.index;
        EXPECT_EQ (library.loadError, c.error) << c.index;

        // The adds report their refusal with -1, but remove, rename and saveIndex return nothing,
        // so only the unchanged file and the silent onChanged show that they did nothing. With an
        // empty list there is no snippet 0 to change, which makes the direct saveIndex call the
        // plainest attempt to overwrite the index.
        EXPECT_EQ (library.addFromBuffer ("Take", gridClip (64), 48000.0), -1) << c.index;
        EXPECT_EQ (library.addEffect ("Chain", gainChain()), -1) << c.index;
        library.remove (0);
        library.rename (0, "Other");
        library.saveIndex();

        EXPECT_EQ (changes, 0) << c.index;
        EXPECT_EQ (indexText(), before) << c.index;
        EXPECT_EQ (filesInStore(), 1) << c.index; // no clip file was written
        // The refused changes must leave the reason in place, or a user would lose the explanation
        // of why nothing is saved.
        EXPECT_EQ (library.loadError, c.error) << c.index;
    }
}

// A recursive parser spends stack on each level, so 200000 open brackets would end the process
// unless depth is bounded. The test asks for the ordinary error message instead.
TEST_F (SnippetLibraryTest, NestingDeepEnoughToExhaustTheParserIsACorruptIndex)
{
    writeIndex ("{\"version\": 2, \"snippets\": " + std::string (200000, '[') + "}");
    SnippetLibrary library (store);
    EXPECT_EQ (library.loadError, "The snippets index is missing, corrupt, or has no version.");
}

TEST_F (SnippetLibraryTest, AFixedIndexUnlocksWritesOnTheNextLoad)
{
    writeIndex (R"({"version": 7})");
    SnippetLibrary library (store);
    ASSERT_FALSE (library.loadError.isEmpty());

    writeIndex (R"({"version": 2, "snippets": []})");
    // The same library object loads again: the reload has to clear the earlier error as well as
    // read the list, since that error is what blocks the add below.
    library.loadIndex();
    EXPECT_TRUE (library.loadError.isEmpty());
    EXPECT_EQ (library.addEffect ("Chain", gainChain()), 0);
    EXPECT_EQ (indexJson()["snippets"].size(), 1);
}

// An entry's file must be a plain name directly in the store. This matters most for removal, which
// deletes the file an entry names.
TEST_F (SnippetLibraryTest, IndexEntriesNamingFilesOutsideTheStoreAreSkippedAndNothingOutsideIsDeleted)
{
    const auto outside = home.getChildFile ("x");
    ASSERT_TRUE (outside.replaceWithText ("not the store's"));
    const auto nested = store.getChildFile ("sub");
    ASSERT_TRUE (nested.createDirectory());
    // The files behind the "up", "absolute" and "down" entries really exist. If they did not,
    // those entries would be dropped as missing clips and the test would pass without the location
    // being checked at all.
    ASSERT_TRUE (nested.getChildFile ("x").replaceWithText ("nor this"));
    ASSERT_TRUE (documenttest::writeWav (store.getChildFile ("kept.wav"), gridClip (32), 48000.0, 24));

    // In JSON the doubled backslash stands for one, so that entry names sub\x. The entries "." and
    // ".." name the store itself and its parent; accepting either would put a whole folder at
    // stake when the snippet is removed.
    writeIndex (std::string (R"({"version": 2, "snippets": [
        {"type": "audio", "name": "up", "file": "../x"},
        {"type": "audio", "name": "absolute", "file": ")") +
                outside.getFullPathName().toStdString() + R"("},
        {"type": "audio", "name": "down", "file": "sub/x"},
        {"type": "audio", "name": "back", "file": "sub\\x"},
        {"type": "audio", "name": "dot", "file": "."},
        {"type": "audio", "name": "dots", "file": ".."},
        {"type": "audio", "name": "kept", "file": "kept.wav", "sampleRate": 48000, "frames": 32, "channels": 2}]})");

    SnippetLibrary library (store);
    ASSERT_EQ (library.snippets.size(), 1u);
    EXPECT_EQ (library.snippets[0].name, "kept");

    // Removing the first entry until none is left shows that removal deletes the kept clip's own
    // file and touches neither the store folder nor the files around it.
    while (! library.snippets.empty())
        library.remove (0);
    EXPECT_TRUE (outside.existsAsFile());
    EXPECT_TRUE (nested.getChildFile ("x").existsAsFile());
    EXPECT_TRUE (store.isDirectory());
    EXPECT_FALSE (store.getChildFile ("kept.wav").exists());
}

TEST_F (SnippetLibraryTest, EntriesAreReadWithTheirDefaultsAndMissingClipsAreDropped)
{
    ASSERT_TRUE (documenttest::writeWav (store.getChildFile ("a.wav"), gridClip (16), 48000.0, 24));
    writeIndex (R"({"version": 2, "snippets": [
        {"type": "audio", "name": "gone", "file": "deleted by hand.wav"},
        {"file": "a.wav"},
        {"type": "something else", "name": "odd", "file": "a.wav", "sampleRate": 22050, "frames": 16, "channels": 2},
        {"type": "effect", "name": "Old", "effectName": "Gain", "params": [{"id": "db", "value": 2}]},
        {"type": "effect", "name": "Plug", "effects": [{"effectName": "Comp", "params": null, "pluginXml": "<x/>", "pluginState": "AAEC"}, {}]}]})");

    SnippetLibrary library (store);
    // Five entries go in and the first is dropped because its clip is not there, so each later
    // entry sits one place lower than in the index text: the bare one is at 0 and the old effect
    // at 2.
    ASSERT_EQ (library.snippets.size(), 4u);

    const auto& bare = library.snippets[0];
    // Type 0 is an audio clip and type 1 an effect chain. A missing type and an unknown one are
    // both read as audio.
    EXPECT_EQ (bare.type, 0);
    EXPECT_EQ (bare.name, "Snippet");
    EXPECT_EQ (bare.file, store.getChildFile ("a.wav"));
    // These values come from the index alone. The file itself was written at 48000 with 16 stereo
    // frames, yet an entry without the fields gets 44100, 0 and 0: loading the index does not fill
    // them in from the clip.
    EXPECT_EQ (bare.sampleRate, 44100.0);
    EXPECT_EQ (bare.frames, 0);
    EXPECT_EQ (bare.channels, 0);
    EXPECT_EQ (library.snippets[1].type, 0);
    EXPECT_EQ (library.snippets[1].sampleRate, 22050.0);

    // The older form keeps effectName and params on the entry itself; it is read as a chain of one
    // step.
    const auto& old = library.snippets[2];
    EXPECT_EQ (old.type, 1);
    ASSERT_EQ (old.steps.size(), 1u);
    EXPECT_EQ (old.steps[0].effectName, "Gain");
    EXPECT_EQ ((double) old.steps[0].params[0]["value"], 2.0);

    const auto& plug = library.snippets[3];
    // The empty object still counts as a step, with an empty name and void params, so positions
    // within the chain are kept.
    ASSERT_EQ (plug.steps.size(), 2u);
    EXPECT_EQ (plug.steps[0].pluginXml, "<x/>");
    EXPECT_EQ (plug.steps[0].pluginState, "AAEC");
    EXPECT_TRUE (plug.steps[1].effectName.isEmpty());
    EXPECT_TRUE (plug.steps[1].params.isVoid());

    // The next write drops the missing clip and turns the single-effect entry into a chain.
    library.rename (0, "Renamed");
    // Any successful change rewrites the whole index from memory, so a rename of one snippet is
    // enough to bring the others to the current form. The entry of unknown type is now written as
    // "audio".
    const auto written = indexJson()["snippets"];
    ASSERT_EQ (written.size(), 4);
    EXPECT_EQ (written[2]["effects"].size(), 1);
    EXPECT_EQ (written[2]["effects"][0]["effectName"].toString(), "Gain");
    EXPECT_FALSE (written[2].getDynamicObject()->hasProperty ("effectName"));
    EXPECT_EQ (written[1]["type"].toString(), "audio");
}

TEST_F (SnippetLibraryTest, TheIndexIsWrittenInItsOwnFormWithCrLfLines)
{
    SnippetLibrary library (store);
    ASSERT_EQ (library.addFromBuffer ("Take", gridClip (100), 48000.0), 0);
    auto steps = gainChain();
    // The second step has both plugin fields, the first has neither, so the key lists below show
    // that these fields are written only where they hold something.
    Snippet::EffectStep plugin;
    plugin.effectName = "Plate";
    plugin.params = juce::var (juce::Array<juce::var>());
    plugin.pluginXml = "<PLUGIN name=\"Plate\"/>";
    plugin.pluginState = "AQID";
    steps.push_back (plugin);
    ASSERT_EQ (library.addEffect ("Chain", std::move (steps)), 1);

    juce::MemoryBlock raw;
    // Loaded as raw bytes, because reading the file as text could hide a byte-order mark.
    ASSERT_TRUE (library.indexFile().loadFileAsData (raw));
    const auto text = raw.toString();
    EXPECT_NE (static_cast<const juce::uint8*> (raw.getData())[0], 0xef); // no byte-order mark
    EXPECT_TRUE (text.contains ("\r\n"));
    // With each CR LF pair taken out, a line feed that remains would be one written without its
    // carriage return.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    const auto index = juce::JSON::parse (text);
    // The expected keys are given in the order they are written, so a change of order fails here
    // just as a missing or extra key does.
    EXPECT_EQ (keysOf (index), juce::StringArray ({ "version", "snippets" }));
    EXPECT_EQ ((int) index["version"], 2);
    const auto clip = index["snippets"][0];
    EXPECT_EQ (keysOf (clip), juce::StringArray ({ "type", "name", "file", "sampleRate", "frames", "channels" }));
    EXPECT_EQ (clip["file"].toString(), "Take.wav");
    EXPECT_EQ ((double) clip["sampleRate"], 48000.0);
    EXPECT_EQ ((juce::int64) clip["frames"], 100);
    EXPECT_EQ ((int) clip["channels"], 2);

    const auto chain = index["snippets"][1];
    EXPECT_EQ (keysOf (chain), juce::StringArray ({ "type", "name", "effects" }));
    EXPECT_EQ (chain["type"].toString(), "effect");
    EXPECT_EQ (keysOf (chain["effects"][0]), juce::StringArray ({ "effectName", "params" }));
    EXPECT_EQ (keysOf (chain["effects"][1]), juce::StringArray ({ "effectName", "params", "pluginXml", "pluginState" }));
    // JUCE compares objects held in a var by identity, so two separately parsed trees would differ
    // even with equal contents. Their one-line text is compared instead.
    EXPECT_EQ (juce::JSON::toString (chain["effects"][0]["params"], true), juce::JSON::toString (gainChain()[0].params, true));
}

TEST_F (SnippetLibraryTest, ClipFilesAreNamedFromTheSnippetAndKeepTheSamplesExactly)
{
    SnippetLibrary library (store);
    const auto clip = gridClip (500);
    struct Case
    {
        juce::String name;
        juce::String file;
        juce::String snippetName;
    };
    // The cases run in order on one store, so earlier files take names from later ones. A file
    // name ends before the last dot: "Take 1.5" gives "Take 1.wav", then "Take 1_2.wav". An empty
    // name becomes "clip", and the snippet then takes its file's name, as in "clip_2". Nothing
    // stands before the dot in ".hidden", so it becomes the third clip. Characters not allowed in
    // file names are left out, while the snippet keeps its name as given, even when another
    // already has it.
    const std::vector<Case> cases {
        { "Take 1.5", "Take 1.wav", "Take 1.5" },
        { "Take 1.5", "Take 1_2.wav", "Take 1.5" },
        { "", "clip.wav", "clip" },
        { "", "clip_2.wav", "clip_2" },
        { ".hidden", "clip_3.wav", ".hidden" },
        { "a/b:c", "abc.wav", "a/b:c" },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        // The position in the table is also the expected return value, since each add appends to
        // the list.
        ASSERT_EQ (library.addFromBuffer (c.name, clip, 96000.0), (int) i) << c.name;
        const auto& added = library.snippets.back();
        EXPECT_EQ (added.file, store.getChildFile (c.file)) << c.name;
        EXPECT_EQ (added.name, c.snippetName) << c.name;
        EXPECT_TRUE (added.file.existsAsFile()) << c.name;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The format manager hands over ownership of the reader. It is used to look at the stored
    // format directly, as reading back through the library would not show the bit depth or whether
    // the samples are integers.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (store.getChildFile ("Take 1.wav")));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "WAV file");
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_FALSE (reader->usesFloatingPointData);

    juce::AudioBuffer<float> out;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library, library.snippets[0], out, rate));
    EXPECT_EQ (rate, 96000.0);
    ASSERT_EQ (out.getNumChannels(), 2);
    ASSERT_EQ (out.getNumSamples(), 500);
    // Exact equality is fair here only because the clip's samples lie on 24-bit steps; other float
    // samples would be rounded when written.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 500; ++i)
            ASSERT_EQ (out.getSample (ch, i), clip.getSample (ch, i)) << ch << " " << i;
}

TEST_F (SnippetLibraryTest, AddingRefusesWhatHoldsNothing)
{
    SnippetLibrary library (store);
    int changes = 0;
    library.onChanged = [&]
    {
        ++changes;
    };
    EXPECT_EQ (library.addFromBuffer ("Empty", juce::AudioBuffer<float> (2, 0), 48000.0), -1);
    EXPECT_EQ (library.addFromBuffer ("No channels", juce::AudioBuffer<float> (0, 10), 48000.0), -1);
    EXPECT_EQ (library.addEffect ("Nothing", {}), -1);

    const auto text = home.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    EXPECT_EQ (library.addFromFile (text), -1);
    EXPECT_EQ (library.addFromFile (home.getChildFile ("missing.wav")), -1);

    EXPECT_EQ (changes, 0);
    EXPECT_TRUE (library.snippets.empty());
    // Not even an index is there: a refused add leaves no trace on disk, including for a file that
    // could not be decoded.
    EXPECT_EQ (filesInStore(), 0);

    // The buffer length of 3 and the rate of 1.0 are markers. Both loads below must fail, one for
    // an effect chain that has no audio and one for a clip whose file is gone, and must leave the
    // caller's values untouched.
    juce::AudioBuffer<float> out (1, 3);
    double rate = 1.0;
    Snippet chain;
    chain.type = 1;
    EXPECT_FALSE (loadSnippetAudio (library, chain, out, rate));
    Snippet lost;
    lost.file = store.getChildFile ("lost.wav");
    EXPECT_FALSE (loadSnippetAudio (library, lost, out, rate));
    EXPECT_EQ (out.getNumSamples(), 3);
    EXPECT_EQ (rate, 1.0);
}

TEST_F (SnippetLibraryTest, AnAudioFileIsAddedUnderItsNameWithAllItsAudio)
{
    const auto source = home.getChildFile ("Door slam.wav");
    ASSERT_TRUE (documenttest::writeWav (source, gridClip (300), 22050.0, 24));
    SnippetLibrary library (store);
    // The source lies outside the store, so the snippet must point to a file of its own inside it.
    // The rate stays at 22050: adding a file does not resample it.
    ASSERT_EQ (library.addFromFile (source), 0);
    const auto& added = library.snippets[0];
    EXPECT_EQ (added.name, "Door slam");
    EXPECT_EQ (added.file, store.getChildFile ("Door slam.wav"));
    EXPECT_EQ (added.frames, 300);
    EXPECT_EQ (added.channels, 2);
    EXPECT_EQ (added.sampleRate, 22050.0);
}

// The window's reads go on the library's worker: a file dropped on the pane and a snippet
// inserted are decoded there, and told on the message thread with exactly the samples.
TEST_F (SnippetLibraryTest, FilesAndSnippetsAreReadOnTheLibrarysWorker)
{
    const auto source = home.getChildFile ("Door slam.wav");
    ASSERT_TRUE (documenttest::writeWav (source, gridClip (300), 22050.0, 24));
    SnippetLibrary library (store);
    std::vector<int> added;
    juce::StringArray failures;
    // Both requests share this callback and it only appends, so the two lists record the order of
    // the answers as well as their contents.
    const auto tell = [&] (int index, const juce::String& failure)
    {
        added.push_back (index);
        failures.add (failure);
    };
    library.addFromFileInBackground (source, tell);
    library.addFromFileInBackground (home.getChildFile ("missing.wav"), tell);
    // The message loop has not run since the requests were made, so no answer can have arrived,
    // however fast the worker is. The list must still be empty while both queries already report
    // work in progress.
    EXPECT_TRUE (library.snippets.empty());
    EXPECT_TRUE (library.isReading());
    EXPECT_TRUE (library.isAddingFiles());
    // Runs the message loop until both answers are in. The callback refers to locals of this test,
    // so it must not still be pending when they go.
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return added.size() == 2; }));
    // The answers come in the order of the requests: position 0 for the file that was added, -1
    // for the missing one.
    EXPECT_EQ (added, (std::vector<int> { 0, -1 }));
    EXPECT_EQ (failures[0], "");
    EXPECT_TRUE (failures[1].startsWith ("Could not read: " + home.getChildFile ("missing.wav").getFullPathName())) << failures[1];
    EXPECT_FALSE (library.isReading());
    EXPECT_FALSE (library.isAddingFiles());
    ASSERT_EQ (library.snippets.size(), 1u);
    EXPECT_EQ (library.snippets[0].name, "Door slam");
    EXPECT_EQ (library.snippets[0].frames, 300);

    SourceAudio::SharedVersion loaded;
    double rate = 0.0;
    library.loadAudioInBackground (library.snippets[0], [&] (SourceAudio::SharedVersion audio, double sampleRate, const juce::String&)
                                   {
                                       loaded = std::move (audio);
                                       rate = sampleRate; });
    // Still null straight after the call, which shows that the callback is not run from inside it.
    EXPECT_EQ (loaded, nullptr);
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return loaded != nullptr; }));
    EXPECT_EQ (rate, 22050.0);
    // The same snippet is read again on this thread, so the worker's result is held to the direct
    // read bit for bit.
    juce::AudioBuffer<float> direct;
    double directRate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library, library.snippets[0], direct, directRate));
    EXPECT_TRUE (testsignals::bitIdentical (loaded->toBuffer(), direct));
}

TEST_F (SnippetLibraryTest, OnChangedFollowsEachSuccessfulChangeOnceTheIndexIsOnDisk)
{
    SnippetLibrary library (store);
    std::vector<juce::StringArray> namesOnDisk;
    // The callback reads the names from disk at the moment it is called. Had the library called it
    // before saving, the recorded list would lack the newest change.
    library.onChanged = [&]
    {
        juce::StringArray names;
        const auto index = juce::JSON::parse (indexText());
        if (auto* list = index["snippets"].getArray())
            for (const auto& entry : *list)
                names.add (entry["name"].toString());
        namesOnDisk.push_back (names);
    };

    ASSERT_EQ (library.addFromBuffer ("Take", gridClip (10), 48000.0), 0);
    ASSERT_EQ (library.addEffect ("", gainChain()), 1);
    // An empty name gets the first free default: "Snippet 1" was taken by the add before, so this
    // one is "Snippet 2".
    ASSERT_EQ (library.addEffect ("", gainChain()), 2);
    library.rename (1, "Take");      // taken: becomes "Take 2"
    library.rename (2, "   ");       // blank keeps the name: nothing to write
    library.rename (2, "Snippet 2"); // already its name
    library.rename (5, "Nowhere");
    library.remove (0);
    library.remove (-1);
    library.remove (9);

    // One list for each call that changed something: three adds, one rename and one removal. The
    // renames that change nothing and the positions outside the list add no entry, so they must
    // neither save nor notify.
    const std::vector<juce::StringArray> expected {
        { "Take" },
        { "Take", "Snippet 1" },
        { "Take", "Snippet 1", "Snippet 2" },
        { "Take", "Take 2", "Snippet 2" },
        { "Take 2", "Snippet 2" },
    };
    EXPECT_EQ (namesOnDisk, expected);
    EXPECT_FALSE (store.getChildFile ("Take.wav").exists());
    // "Take 2" and "Snippet 2" are left, so the lowest free number is used again instead of
    // counting on to 3.
    EXPECT_EQ (library.nextDefaultName(), "Snippet 1");
}

TEST_F (SnippetLibraryTest, NamesAreMadeUniqueExactlyAndAroundTheSnippetBeingRenamed)
{
    SnippetLibrary library (store);
    for (const auto* name : { "Hit", "Hit 2", "hit 3", "" })
        library.addEffect (name, gainChain());
    EXPECT_EQ (library.snippets[3].name, "Snippet 1");
    // "Hit" and "Hit 2" are taken but "hit 3" is not the same name, since case counts; so "Hit 3"
    // is free. For the same reason "hit" below needs no number.
    EXPECT_EQ (library.uniqueName ("Hit", -1), "Hit 3");
    // The second argument is the position of a snippet to leave out of the search, so one being
    // renamed does not clash with itself; -1 leaves none out.
    EXPECT_EQ (library.uniqueName ("Hit", 0), "Hit");
    EXPECT_EQ (library.uniqueName ("hit", -1), "hit");
    // The number is added to the whole name and not counted up from its end: "Hit 2" becomes "Hit
    // 2 2".
    EXPECT_EQ (library.uniqueName ("Hit 2", 0), "Hit 2 2");
    EXPECT_EQ (library.nextDefaultName(), "Snippet 2");

    // Set directly in the list, because adding with an empty name would have chosen a default. A
    // blank rename normally keeps the old name, but here there is none to keep, so the default is
    // used.
    library.snippets[3].name = "";
    library.rename (3, " ");
    EXPECT_EQ (library.snippets[3].name, "Snippet 1");
}

TEST_F (SnippetLibraryTest, AFailedWriteLeavesTheIndexAndTheStoreAsTheyWere)
{
    SnippetLibrary library (store);
    ASSERT_EQ (library.addEffect ("Kept", gainChain()), 0);
    const auto before = indexText();
    int changes = 0;
    library.onChanged = [&]
    {
        ++changes;
    };

    {
        const documenttest::FileSizeLimit limit (4096);
        // 20000 frames of two channels at 3 bytes each need 120000 bytes, far over the limit of
        // 4096, so the write fails partway through the clip.
        EXPECT_EQ (library.addFromBuffer ("Long take", gridClip (20000), 48000.0), -1);
    }
    EXPECT_EQ (library.snippets.size(), 1u);
    EXPECT_EQ (changes, 0);
    EXPECT_EQ (indexText(), before);
    // Only the index remains, so the clip that was cut short has been deleted.
    EXPECT_EQ (filesInStore(), 1);

    {
        // The new index is cut short on disk: the old one stays whole.
        const documenttest::FileSizeLimit limit ((rlim_t) before.getNumBytesAsUTF8());
        // The limit is the exact length of the present index, and this name alone adds 500
        // characters, so the longer index cannot be written in full.
        library.addEffect (juce::String::repeatedString ("long name ", 50), gainChain());
    }
    EXPECT_EQ (indexText(), before);
    EXPECT_EQ (filesInStore(), 1);
}

TEST_F (SnippetLibraryTest, OnlyRegularFilesAreOpened)
{
    ASSERT_TRUE (documenttest::writeWav (store.getChildFile ("a.wav"), gridClip (16), 48000.0, 24));
    const auto fifo = store.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (store.getChildFile ("folder.wav").createDirectory());
    writeIndex (R"({"version": 2, "snippets": [{"name": "pipe", "file": "pipe.wav"}, {"name": "folder", "file": "folder.wav"},
        {"name": "clip", "file": "a.wav"}]})");

    std::unique_ptr<SnippetLibrary> library;
    // The constructor runs on the helper's thread: if it opened the pipe to look at it, it would
    // hang there instead of blocking the whole test run.
    EXPECT_TRUE (finishesWithoutAWriter (fifo, [&]
                                         { library = std::make_unique<SnippetLibrary> (store); }));
    ASSERT_EQ (library->snippets.size(), 1u);
    EXPECT_EQ (library->snippets[0].name, "clip");

    // A clip file replaced by a FIFO after loading is not read either.
    Snippet pipe = library->snippets[0];
    // A copy of the good snippet is pointed at the pipe, which gives the state after such a
    // replacement without loading the index again.
    pipe.file = fifo;
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    // Starts as true so that the false checked below can only have come from the load.
    bool loaded = true;
    EXPECT_TRUE (finishesWithoutAWriter (fifo, [&]
                                         { loaded = loadSnippetAudio (*library, pipe, audio, rate); }));
    EXPECT_FALSE (loaded);

    // An index that is a FIFO is no index: reported, and never written over.
    const auto index = store.getChildFile ("index.json");
    // The ordinary index has to go first, as mkfifo fails on a path that exists.
    ASSERT_TRUE (index.deleteFile());
    ASSERT_EQ (::mkfifo (index.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_TRUE (finishesWithoutAWriter (index, [&]
                                         { library->loadIndex(); }));
    EXPECT_EQ (library->loadError, "The snippets index is missing, corrupt, or has no version.");
    EXPECT_EQ (library->addEffect ("Chain", gainChain()), -1);
    struct stat info;
    // Asks about the path without opening it, so it cannot block. It would show a regular file if
    // a save had put a new index in the pipe's place.
    ASSERT_EQ (::stat (index.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));
}

// A clip written on a worker: begun here, its name and file are its own until it is finished,
// written on another thread, and stored once finished; one given up or not written stores
// nothing, and one whose last share goes frees its name.
TEST_F (SnippetLibraryTest, AClipWrittenOnAWorkerKeepsItsNameAndFileUntilItIsStored)
{
    SnippetLibrary library (store);
    auto first = library.beginClip (library.nextDefaultName());
    // The list is still empty at this point, so "Snippet 2" is chosen only because the unfinished
    // first clip already holds "Snippet 1".
    auto second = library.beginClip (library.nextDefaultName());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (first->name, "Snippet 1");
    EXPECT_EQ (second->name, "Snippet 2");
    EXPECT_NE (first->file, second->file);
    // Neither clip has been written yet; the file promised to the first one counts as taken all
    // the same.
    EXPECT_EQ (library.uniqueFileFor ("Snippet 1"), store.getChildFile ("Snippet 1_2.wav"));

    const auto audio = gridClip (5000);
    // The audio is held as a shared const buffer, so the worker reads samples that nobody changes
    // meanwhile.
    const SourceAudio::Version shared (std::make_shared<const juce::AudioBuffer<float>> (audio));
    auto written = std::async (std::launch::async, [&]
                               { return SnippetLibrary::writeClip (*second, shared, 48000.0); });
    ASSERT_TRUE (written.get());
    EXPECT_TRUE (library.snippets.empty());
    // The clip begun second is finished first and takes position 0: the order of finishing sets
    // the place in the list, not the order of beginning.
    EXPECT_EQ (library.finishClip (second), 0);
    ASSERT_EQ (library.snippets.size(), 1u);
    EXPECT_EQ (library.snippets[0].name, "Snippet 2");
    EXPECT_EQ (library.snippets[0].frames, 5000);
    EXPECT_EQ (library.snippets[0].channels, 2);
    EXPECT_EQ (indexJson()["snippets"][0]["file"].toString(), second->file.getFileName());
    juce::AudioBuffer<float> loaded;
    double rate = 0.0;
    ASSERT_TRUE (loadSnippetAudio (library, library.snippets[0], loaded, rate));
    EXPECT_TRUE (testsignals::bitIdentical (loaded, audio));

    // Given up between blocks: no file, and finishing it stores nothing.
    EXPECT_FALSE (SnippetLibrary::writeClip (*first, shared, 48000.0, []
                                             { return true; }));
    EXPECT_FALSE (first->file.exists());
    // Finishing a clip that was never fully written is refused, so the index cannot come to name a
    // file that is not there.
    EXPECT_EQ (library.finishClip (first), -1);
    EXPECT_EQ (library.snippets.size(), 1u);
    EXPECT_EQ (library.finishClip (nullptr), -1);

    // A clip dropped without being finished frees its name.
    auto dropped = library.beginClip (library.nextDefaultName());
    // The name is free again although first still holds its clip: the refused finish has already
    // released it.
    EXPECT_EQ (dropped->name, "Snippet 1");
    dropped.reset();
    EXPECT_EQ (library.nextDefaultName(), "Snippet 1");
    EXPECT_EQ (filesInStore(), 2); // the index and the one clip
}
