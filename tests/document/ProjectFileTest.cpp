/*
 * Exercises the saving and loading of an AudioDocument as a .qel project, a zip archive that holds
 * the coded audio, the overdub assets and a JSON manifest. Round-trip tests build a document, save
 * it to the fixture's target, look into the archive through the zip helpers and then load it back
 * for comparison. Loader tests skip saving and wrap a handwritten manifest in an archive with real
 * FLAC audio. Failure tests hold the target's bytes, or the document's state, from before the call
 * and compare them afterwards. Loads made through the fixture share its selection and warnings, so
 * a test that loads twice must read them before the second load.
 */
#include "document/AudioCodec.h"
#include "document/DocumentIO.h"
#include "document/EffectSerialization.h"
#include "document/ProjectBounds.h"
#include "document/ProjectEntryReading.h"
#include "document/ProjectIds.h"
#include "document/SpectralEditBudget.h"
#include "effects/Gain.h"
#include "effects/Overdub.h"
#include "effects/SpectralEdit.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/document/ReadOnlyFolder.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <regex>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
using documenttest::gridAudio;
using documenttest::keysOf;

// Bytes as a std::string: JUCE 7.0.5 copies empty memory blocks through a null pointer.
struct Entry
{
    juce::String name;
    std::string data;
    // Level handed to the zip builder: 0 stores the bytes as they are, 9 deflates them as far as
    // it goes.
    int compression = 0;
};

// Takes the length from the block, so zero bytes inside the data survive. An empty block returns
// early and its data pointer is not read.
std::string bytesOf (const juce::MemoryBlock& block)
{
    return block.isEmpty() ? std::string() : std::string ((const char*) block.getData(), block.getSize());
}

// An empty needle counts as found, because std::string::find gives 0 for it. A check that relies
// on this needs to know that the needle has content.
bool containsBytes (const juce::MemoryBlock& haystack, const std::string& needle)
{
    return bytesOf (haystack).find (needle) != std::string::npos;
}

// Builds an archive entry by entry, in the order given, which lets a test make projects that
// saving would not produce. The streams read straight from the strings in entries without a copy,
// so these must stay alive until writeToStream returns. The assertions leave this helper alone;
// the calling test runs on after a failure.
void writeArchive (const juce::File& file, const std::vector<Entry>& entries)
{
    juce::ZipFile::Builder builder;
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.data.data(), entry.data.size(), false), entry.compression, entry.name,
                          juce::Time::getCurrentTime());
    // FileOutputStream opens an existing file at its end, so without this a second archive under
    // the same name would be appended to the first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (builder.writeToStream (out, nullptr));
}

// Lists the names in the order of the zip's directory, so comparing the list also checks the order
// of the entries.
juce::StringArray entryNames (const juce::File& file)
{
    juce::ZipFile zip (file);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    return names;
}

// Returns the unpacked contents of one entry, matched by exact case. A missing entry and an empty
// one both give an empty block.
juce::MemoryBlock entryData (const juce::File& file, const juce::String& name)
{
    juce::ZipFile zip (file);
    juce::MemoryBlock data;
    if (const int index = zip.getIndexOfFileName (name); index >= 0)
        if (std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index)); in != nullptr)
            in->readIntoMemoryBlock (data);
    return data;
}

// Text that does not parse gives a void var, and looking up a member of that gives void again, so
// a broken manifest shows up as failed comparisons in the tests.
juce::var manifestOf (const juce::File& file)
{
    return juce::JSON::parse (entryData (file, "manifest.json").toString());
}

// Gives a test its own temporary folder, the path to save to, a fake plug-in host and places for
// the results of a load. GoogleTest makes a new fixture object for each test, so nothing in these
// members carries over from one test to the next.
class ProjectFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = testsignals::makeTempFolder ("dorez-project-test");
        // A path and no more: the file comes into being with the first save.
        target = folder.getChildFile ("Session.qel");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Reports the saver's message as a failure and also returns the result, so a caller can wrap
    // the call in ASSERT_TRUE and stop where the rest of the test needs the file.
    bool save (const AudioDocument& doc, Selection saved = {})
    {
        juce::String error;
        const bool ok = DocumentIO::saveDocument (doc, target, saved, error);
        EXPECT_TRUE (ok) << error;
        return ok;
    }

    // Takes the document as a parameter but passes the fixture's selection and warnings along, so
    // a test can load into its own document and still read those two from the fixture.
    bool load (const juce::File& file, AudioDocument& doc, juce::String& error)
    {
        return DocumentIO::loadDocument (file, doc, *host.manager, selection, warnings, error);
    }

    // Loads file into loaded, expecting success.
    void loadOrFail (const juce::File& file)
    {
        juce::String error;
        // A fatal assertion in a helper ends the helper, not the test that called it, so after a
        // failed load the test still goes on to its own checks.
        ASSERT_TRUE (load (file, loaded, error)) << error;
    }

    // A project whose manifest is text, next to FLAC-coded audio under "audio.flac".
    juce::File projectWithManifest (const juce::String& text, const juce::String& name = "crafted.qel")
    {
        // Filled in by the encoder and not used here. The audio is fixed at 2 channels and 300
        // frames on the 24-bit grid, which codes as FLAC and so matches the entry name.
        juce::String codec;
        const auto file = folder.getChildFile (name);
        writeArchive (file, { { "audio.flac", bytesOf (AudioCodec::encodeAudioLossless (gridAudio (2, 300), 44100.0, codec)) }, { "manifest.json", text.toStdString(), 9 } });
        return file;
    }

    // Splices members in after the audio object, so a non-empty text has to begin with a comma. An
    // empty one gives a small manifest that still loads, with app, version and audio entry alone.
    static juce::String manifestWith (const juce::String& members)
    {
        return R"({"app": "DOR EZ", "version": 1, "audio": {"entry": "audio.flac"})" + members + "}";
    }

    // Counts files and folders directly inside the test folder, without descending. A result of 1
    // after a failed save means that the target is there and no temporary file was left beside it.
    int filesInFolder() const
    {
        return (int) std::distance (juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories),
                                    juce::RangedDirectoryIterator());
    }

    // Declared ahead of loaded and therefore destroyed after it, so plug-in effects that a load
    // created with this host's manager are gone before the host is.
    testhost::FakeHost host;
    juce::File folder, target;
    AudioDocument loaded;
    // Starts at a value other than 0, 0, which is what a load gives for a manifest without a
    // selection, so a load that wrote nothing can be told apart.
    Selection selection { -1, -1 };
    juce::StringArray warnings;
};
}

TEST_F (ProjectFileTest, AudioComesBackBitIdenticalInTheCodecItNeeds)
{
    // The shift is half a 24-bit step: 1 / 8388608 is 2^-23, and half of that is 2^-24, which a
    // float below 1 in magnitude can still hold. It sits on the last of 400 samples, so a scan
    // that stopped early would wrongly choose the 24-bit codec.
    auto nearlyGrid = gridAudio (1, 400);
    nearlyGrid.setSample (0, 399, nearlyGrid.getSample (0, 399) + 0.5f / 8388608.0f);
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
        const char* entry;
        const char* codec;
    };
    // The codec follows from the samples and not from the bit depth, which is set to 24 in all
    // three cases: samples on the grid go to FLAC, and a single one off it sends the whole audio
    // to 32-bit float WAV.
    const std::vector<Case> cases {
        { "24-bit grid", gridAudio (2, 5000), 48000.0, "audio.flac", "flac24" },
        { "float noise", testsignals::noise (3, 5000, 0.9f), 96000.0, "audio.f32.wav", "f32" },
        { "one sample off the grid", nearlyGrid, 22050.0, "audio.f32.wav", "f32" },
    };
    for (const auto& c : cases)
    {
        AudioDocument doc;
        doc.setAudio (c.audio, c.rate, 24);
        ASSERT_TRUE (save (doc)) << c.name;

        // Audio comes first and the manifest last; the comparison covers this order as well as the
        // names.
        EXPECT_EQ (entryNames (target), juce::StringArray ({ c.entry, "manifest.json" })) << c.name;
        const auto audio = manifestOf (target)["audio"];
        EXPECT_EQ (audio["entry"].toString(), c.entry) << c.name;
        EXPECT_EQ (audio["codec"].toString(), c.codec) << c.name;
        EXPECT_EQ ((double) audio["sampleRate"], c.rate) << c.name;
        EXPECT_EQ ((int) audio["channels"], c.audio.getNumChannels()) << c.name;
        EXPECT_EQ ((juce::int64) audio["frames"], (juce::int64) c.audio.getNumSamples()) << c.name;

        // The audio is stored as coded, the manifest deflated.
        juce::MemoryBlock raw;
        ASSERT_TRUE (target.loadFileAsData (raw));
        EXPECT_TRUE (containsBytes (raw, bytesOf (entryData (target, c.entry)))) << c.name;
        // Entry names stand uncompressed in a zip's headers even when the contents are deflated,
        // so this search succeeds where the next one must fail.
        EXPECT_TRUE (containsBytes (raw, "manifest.json")) << c.name;
        // The manifest has this member even for a document without effects, so not finding it in
        // the raw bytes shows that the text was compressed.
        EXPECT_FALSE (containsBytes (raw, "\"nextEffectId\"")) << c.name;

        juce::String error;
        AudioDocument reopened;
        ASSERT_TRUE (load (target, reopened, error)) << c.name << ": " << error;
        EXPECT_TRUE (testsignals::bitIdentical (reopened.copyRange (0, reopened.getLength()), c.audio)) << c.name;
        EXPECT_EQ (reopened.sampleRate, c.rate) << c.name;
        // Holds for the float cases too, so the depth that comes back is the document's own and
        // not the 32 bits of the WAV entry.
        EXPECT_EQ (reopened.bitsPerSample, 24) << c.name;
        EXPECT_EQ (reopened.file, target) << c.name;
        EXPECT_FALSE (reopened.dirty) << c.name;
    }
}

// A save prepared here and written on another thread holds the document as it was when it
// was prepared, edited source included (its pieces are coded, not the file as opened), and
// nothing changed afterwards; until the write ends the file on disk is the earlier one.
TEST_F (ProjectFileTest, APreparedSaveWrittenElsewhereHoldsTheDocumentAsItWas)
{
    // The edits give the source several pieces: 30000 frames less the 1000 deleted plus 700 of
    // silence make 29700. The expected samples are copied out before anything else changes.
    AudioDocument doc;
    doc.setAudio (gridAudio (2, 30000), 48000.0, 24);
    doc.deleteSelection ({ 1000, 2000 });
    doc.insertSilence (5000, 700);
    doc.addAnnotation (100, 200, "kept", "user");
    const auto expected = doc.source.toBuffer();
    // Puts an earlier project on disk with the default selection, so that the later file can be
    // told from it by its selection of 10 to 20.
    ASSERT_TRUE (save (doc));
    juce::MemoryBlock earlier;
    target.loadFileAsData (earlier);

    const auto prepared = DocumentIO::prepareSave (doc, target, { 10, 20 });
    // Made between preparing and writing. If the prepared save still looked at the live document,
    // the shorter audio or the second note would turn up in the file.
    doc.deleteSelection ({ 0, 10000 });
    doc.addAnnotation (300, 400, "after", "user");
    juce::MemoryBlock meanwhile;
    target.loadFileAsData (meanwhile);
    EXPECT_EQ (meanwhile, earlier);

    bool written = false;
    juce::String error;
    // The thread writes to both written and error through references, so the join has to come
    // before either is read.
    std::thread writer ([&]
                        { written = DocumentIO::writeSave (*prepared, error); });
    writer.join();
    ASSERT_TRUE (written) << error;

    loadOrFail (target);
    EXPECT_TRUE (testsignals::bitIdentical (loaded.source.toBuffer(), expected));
    ASSERT_EQ (loaded.annotations.size(), 1u);
    EXPECT_EQ (loaded.annotations[0].text, "kept");
    EXPECT_EQ (selection.start, 10);
    // The later edit did reach the document itself: 29700 less 10000 frames remain, while the file
    // holds the longer audio.
    EXPECT_EQ (doc.getLength(), expected.getNumSamples() - 10000);
}

// Pins down the names and the order of the manifest's members, level by level, because keysOf
// returns them as they stand in the file. A renamed or moved member fails here even if loading
// would still cope with it.
TEST_F (ProjectFileTest, TheManifestKeepsItsMembersInOrder)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (2, 1000), 44100.0, 16);
    Annotation first { 7, 10, 20, "Breath", "user", 1 };
    Annotation second { 2, 30, 40, "Click", "agent", 0 };
    doc.annotations = { first, second };
    doc.nextAnnotationId = 3; // whatever the document holds, the file says 1 + the largest id
    doc.beatGrid.set = true;
    ASSERT_TRUE (save (doc, { 100, 200 }));

    const auto manifest = manifestOf (target);
    EXPECT_EQ (keysOf (manifest), juce::StringArray ({ "app", "version", "audio", "effects", "nextEffectId", "annotations", "nextAnnotationId", "beatGrid", "selection" }));
    EXPECT_EQ (manifest["app"].toString(), "DOR EZ");
    EXPECT_EQ ((int) manifest["version"], 1);
    EXPECT_EQ (keysOf (manifest["audio"]), juce::StringArray ({ "entry", "codec", "sampleRate", "bitsPerSample", "channels", "channelLayout", "frames" }));
    // The layout is stored as JUCE channel type numbers, where left is 1 and right is 2.
    EXPECT_EQ (juce::JSON::toString (manifest["audio"]["channelLayout"], true), "[1, 2]");
    EXPECT_EQ (manifest["effects"].size(), 0);
    EXPECT_EQ (keysOf (manifest["annotations"][0]), juce::StringArray ({ "id", "start", "end", "text", "author", "lane" }));
    // The largest id is 7, on the first note, so the file says 8. The document's own 3 is passed
    // over, and so is the last note's 2 + 1.
    EXPECT_EQ ((int) manifest["nextAnnotationId"], 8);
    EXPECT_EQ (keysOf (manifest["beatGrid"]), juce::StringArray ({ "set", "bpm", "beatsPerBar", "beatUnit", "anchor", "confidence", "context", "author", "beats" }));
    EXPECT_EQ (keysOf (manifest["selection"]), juce::StringArray ({ "start", "end" }));
    EXPECT_EQ ((int) manifest["selection"]["end"], 200);

    // The text itself: multi-line with CR LF breaks.
    const auto text = entryData (target, "manifest.json").toString();
    EXPECT_TRUE (text.contains ("\r\n"));

    // With no notes left the largest id counts as 0, which gives 1.
    doc.annotations.clear();
    ASSERT_TRUE (save (doc));
    EXPECT_EQ (manifestOf (target)["annotations"].size(), 0);
    EXPECT_EQ ((int) manifestOf (target)["nextAnnotationId"], 1);
}

// Sets the document's notes, grid, downmix and selection to values that differ from the defaults,
// so that a member which was dropped on the way would come back visibly different.
TEST_F (ProjectFileTest, NotesGridDownmixAndSelectionComeBack)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (4, 2000), 48000.0, 24);
    // Already in order of start, with two notes at 10, so the comparison by index further down
    // works although loading sorts. The list also covers text beyond ASCII, an empty text and a
    // note of zero length.
    doc.annotations = { { 4, 10, 500, "Intro", "user", 0 }, { 9, 10, 300, juce::String::fromUTF8 ("D\xc3\xa9j\xc3\xa0 vu"), "agent", 2 }, { 5, 1500, 1500, "", "user", 1 } };
    doc.beatGrid.set = true;
    doc.beatGrid.bpm = 123.456;
    doc.beatGrid.beatsPerBar = 3;
    doc.beatGrid.beatUnit = 8;
    doc.beatGrid.anchor = 1234;
    // Numbers with several decimals show whether the manifest's text keeps enough digits;
    // 1.0000001 would become 1 if it were cut to six places.
    doc.beatGrid.beats = { 0.0257, 0.51, 1.0000001 };
    doc.beatGrid.confidence = 0.75f;
    doc.beatGrid.context = "music";
    doc.beatGrid.author = "agent";
    auto map = doc.downmix;
    // Four channels give four map entries. The assertion has to stop the test on another size,
    // because the next lines index up to 3.
    ASSERT_EQ (map.size(), 4u);
    map[2].gainDb = -6.5f;
    map[3].pan = -0.25f;
    doc.setDownmixMap (map);
    ASSERT_TRUE (save (doc, { 100, 900 }));
    // Two of the four entries were changed, yet the map is written whole.
    ASSERT_EQ (manifestOf (target)["audio"]["downmix"].size(), 4);

    loadOrFail (target);
    ASSERT_EQ (loaded.annotations.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        const auto& a = loaded.annotations[i];
        const auto& b = doc.annotations[i];
        EXPECT_EQ (std::tie (a.id, a.start, a.end, a.text, a.author, a.lane), std::tie (b.id, b.start, b.end, b.text, b.author, b.lane));
    }
    // One above the largest id, 9, which belongs to the second note and not to the last.
    EXPECT_EQ (loaded.nextAnnotationId, 10);
    EXPECT_TRUE (loaded.beatGrid.set);
    EXPECT_DOUBLE_EQ (loaded.beatGrid.bpm, 123.456);
    EXPECT_EQ (loaded.beatGrid.beatsPerBar, 3);
    EXPECT_EQ (loaded.beatGrid.beatUnit, 8);
    EXPECT_EQ (loaded.beatGrid.anchor, 1234);
    ASSERT_EQ (loaded.beatGrid.beats.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ (loaded.beatGrid.beats[i], doc.beatGrid.beats[i]);
    EXPECT_EQ (loaded.beatGrid.confidence, 0.75f);
    EXPECT_EQ (loaded.beatGrid.context, "music");
    EXPECT_EQ (loaded.beatGrid.author, "agent");
    ASSERT_EQ (loaded.downmix.size(), 4u);
    EXPECT_FLOAT_EQ (loaded.downmix[2].gainDb, -6.5f);
    EXPECT_FLOAT_EQ (loaded.downmix[3].pan, -0.25f);
    EXPECT_EQ (loaded.channelLayout, doc.getChannelLayout());
    EXPECT_EQ (selection.start, 100);
    EXPECT_EQ (selection.end, 900);
    EXPECT_TRUE (warnings.isEmpty());

    // Back to the default map: no "downmix" member.
    doc.setDownmixMap (AudioConvert::defaultStereoDownmix (doc.getChannelLayout()));
    ASSERT_TRUE (save (doc));
    EXPECT_FALSE (manifestOf (target)["audio"].getDynamicObject()->hasProperty ("downmix"));
}

// Notes at the same start keep the order they have in the file: id 4 stays ahead of id 3, although
// both its id and its end are the larger. The stored next id of 2 is below the ids in use, so it
// is raised to 9 + 1 = 10.
TEST_F (ProjectFileTest, LoadingSortsNotesByStartAndRaisesTheNextNoteIdAboveThem)
{
    loadOrFail (projectWithManifest (manifestWith (R"(, "nextAnnotationId": 2, "annotations": [
        {"id": 9, "start": 500, "end": 600},
        {"id": 4, "start": 100, "end": 200, "text": "first of two at 100"},
        {"id": 3, "start": 100, "end": 150, "text": "second of two at 100"}])")));
    ASSERT_EQ (loaded.annotations.size(), 3u);
    EXPECT_EQ (loaded.annotations[0].id, 4);
    EXPECT_EQ (loaded.annotations[1].id, 3);
    EXPECT_EQ (loaded.annotations[2].id, 9);
    EXPECT_EQ (loaded.nextAnnotationId, 10);
}

// A member of an unexpected kind does not make the load fail: it reads as if it were absent, or is
// converted where that makes sense, and numbers beyond the range are brought to its nearest end.
TEST_F (ProjectFileTest, MembersOfAnotherKindOrOutOfRangeReadAsDefaults)
{
    loadOrFail (projectWithManifest (manifestWith (R"(, "effects": {}, "annotations": "none", "beatGrid": [1],
        "nextEffectId": 1e300, "nextAnnotationId": "12",
        "selection": {"start": 123456789012345678901234567890, "end": -1e300}, "unknown": {"kept": false})")));
    EXPECT_TRUE (loaded.effects.empty());
    EXPECT_TRUE (loaded.annotations.empty());
    EXPECT_FALSE (loaded.beatGrid.set);
    // The stored 1e300 comes down to the highest next id that loading accepts, which is one past
    // the largest id a file may store.
    EXPECT_EQ (loaded.nextEffectId, ProjectIds::largestStoredId + 1);
    // A number written as a string is still read as a number.
    EXPECT_EQ (loaded.nextAnnotationId, 12);
    // The selection uses 64-bit positions, so values too large in either direction end at the
    // limits of that type and do not wrap round.
    EXPECT_EQ (selection.start, std::numeric_limits<juce::int64>::max());
    EXPECT_EQ (selection.end, std::numeric_limits<juce::int64>::min());
    // The manifest gives no bit depth here, and 16 is taken in its place.
    EXPECT_EQ (loaded.bitsPerSample, 16);

    // Loads a second time with nothing but the audio, which also shows that the extreme selection
    // of the first load is replaced by 0, 0 and not left standing.
    loadOrFail (projectWithManifest (manifestWith ("")));
    EXPECT_EQ (selection.start, 0);
    EXPECT_EQ (selection.end, 0);
    EXPECT_EQ (loaded.nextEffectId, 1);
}

TEST_F (ProjectFileTest, AChannelLayoutIsTakenOnlyWhenItFitsTheAudio)
{
    struct Case
    {
        const char* layout;
        juce::AudioChannelSet expected;
    };
    // The audio has two channels, so a layout must name exactly two different, valid channels. The
    // order in the list does not matter, since a channel set has none: 2, 1 is stereo as well. The
    // pair 1, 1 names a single channel and fails on the count. A layout that does not fit loads as
    // an empty set.
    const std::vector<Case> cases {
        { "[1, 2]", juce::AudioChannelSet::stereo() },
        { "[2, 1]", juce::AudioChannelSet::stereo() },
        { "[1, 2, 3]", {} },
        { "[1]", {} },
        { "[]", {} },
        { "[1, 1]", {} },
        { "[1, 2000000000]", {} },
        { "[-1, 2]", {} },
        { "\"stereo\"", {} },
    };
    for (const auto& c : cases)
    {
        // Written out in full because manifestWith closes the audio object before its members are
        // added, and the layout belongs inside that object.
        const auto file = projectWithManifest (R"({"version": 1, "audio": {"entry": "audio.flac", "bitsPerSample": 20, "channelLayout": )" + juce::String (c.layout) + "}}");
        loadOrFail (file);
        EXPECT_EQ (loaded.channelLayout, c.expected) << c.layout;
        // A rejected layout does not take its neighbours with it: the bit depth from the same
        // object still counts.
        EXPECT_EQ (loaded.bitsPerSample, 20) << c.layout;
    }
}

// Feeds the loader a row of broken projects and checks two things for each: the sentence it
// reports, and that the document, the warnings and the selection stay as they were.
TEST_F (ProjectFileTest, BadProjectsAreRefusedWithTheirSentenceAndChangeNothing)
{
    const juce::String notAProject ("This doesn't look like a QEL project (.qel) file.");
    const juce::String missing ("The project file is missing its manifest.");
    const juce::String corrupt ("The project manifest is corrupt.");
    const juce::String newer ("This project was saved by a newer version of DOR EZ.");
    const juce::String undecodable ("The project audio could not be decoded.");

    juce::String codec;
    const auto flac = bytesOf (AudioCodec::encodeAudioLossless (gridAudio (2, 3000), 44100.0, codec));
    // Begins as a proper FLAC stream and then runs out, so refusing it takes more than a look at
    // the first bytes.
    const auto cutFlac = flac.substr (0, flac.size() / 2);
    const auto good = manifestWith ("").toStdString();

    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        juce::String error;
    };
    // The sentences also show the order of the checks. An archive without entries is no project at
    // all, then comes the manifest, then its JSON, then the version, and the audio last: version 0
    // without an audio object is refused for its version. A missing version is treated like an
    // unsupported one. Entry names match by exact case, and an empty entry counts as missing or
    // undecodable. The 100000 nested brackets must end in a refusal and not in an exhausted stack.
    std::vector<Case> cases {
        { "no entries", {}, notAProject },
        { "no manifest", { { "audio.flac", flac } }, missing },
        { "empty manifest", { { "audio.flac", flac }, { "manifest.json", {} } }, missing },
        { "manifest under another case", { { "audio.flac", flac }, { "Manifest.json", good } }, missing },
        { "not JSON", { { "manifest.json", std::string ("{\"version\": 1,") } }, corrupt },
        { "an array", { { "manifest.json", std::string ("[1, 2]") } }, corrupt },
        { "a number", { { "manifest.json", std::string ("1") } }, corrupt },
        { "not UTF-8", { { "manifest.json", std::string ("{\"app\": \"\xff\", \"version\": 1}") } }, corrupt },
        { "nested too deep", { { "manifest.json", "{\"version\": 1, \"effects\": " + std::string (100000, '[') + std::string (100000, ']') + "}" } }, corrupt },
        { "version 2", { { "audio.flac", flac }, { "manifest.json", std::string (R"({"version": 2, "audio": {"entry": "audio.flac"}})") } }, newer },
        { "no version", { { "audio.flac", flac }, { "manifest.json", std::string (R"({"audio": {"entry": "audio.flac"}})") } }, newer },
        { "version 0", { { "manifest.json", std::string (R"({"version": 0})") } }, newer },
        { "no audio object", { { "audio.flac", flac }, { "manifest.json", std::string (R"({"version": 1})") } }, undecodable },
        { "audio entry missing", { { "manifest.json", good } }, undecodable },
        { "audio entry under another case", { { "AUDIO.FLAC", flac }, { "manifest.json", good } }, undecodable },
        { "audio entry empty", { { "audio.flac", {} }, { "manifest.json", good } }, undecodable },
        { "audio entry cut short", { { "audio.flac", cutFlac }, { "manifest.json", good } }, undecodable },
        { "audio entry not audio", { { "audio.flac", std::string ("fLaC but not really") }, { "manifest.json", good } }, undecodable },
    };

    AudioDocument doc;
    doc.setAudio (gridAudio (1, 100), 8000.0, 16);
    doc.file = folder.getChildFile ("Earlier.qel");
    doc.annotations = { { 1, 0, 10, "kept", "user", 0 } };
    // Starts clean, so a failed load that marked the document as changed would show in the dirty
    // check.
    doc.markClean();
    documenttest::ChangeCounter changes (doc);
    // The result is dropped on purpose: the checks below compare with 0 and are about changes made
    // from here on.
    changes.take();
    const auto before = doc.copyRange (0, doc.getLength());

    const auto check = [&] (const juce::File& file, const juce::String& expected, const juce::String& name)
    {
        juce::String error;
        // Both are set afresh for each case, so a loader that cleared or filled them before it
        // failed would be caught, and one case cannot hide the trace of another.
        warnings = { "earlier warning" };
        selection = { 5, 6 };
        // Expectations that do not stop the run, labelled with the case's name, so one bad case
        // still lets the remaining ones report.
        EXPECT_FALSE (load (file, doc, error)) << name;
        EXPECT_EQ (error, expected) << name;
        EXPECT_TRUE (testsignals::bitIdentical (doc.copyRange (0, doc.getLength()), before)) << name;
        EXPECT_EQ (doc.sampleRate, 8000.0) << name;
        EXPECT_EQ (doc.file, folder.getChildFile ("Earlier.qel")) << name;
        EXPECT_EQ (doc.annotations.size(), 1u) << name;
        EXPECT_FALSE (doc.dirty) << name;
        EXPECT_EQ (warnings, juce::StringArray ("earlier warning")) << name;
        EXPECT_EQ (selection.start, 5) << name;
        EXPECT_EQ (changes.take(), 0) << name;
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile ("bad.qel");
        writeArchive (file, c.entries);
        check (file, c.error, c.name);
    }

    // What is not a zip archive gets the same sentence whatever the reason: plain text, a missing
    // path, an empty file or a folder.
    const auto text = folder.getChildFile ("text.qel");
    ASSERT_TRUE (text.replaceWithText ("Just some notes, not a project."));
    check (text, notAProject, "a text file");
    check (folder.getChildFile ("missing.qel"), notAProject, "a missing file");
    const auto empty = folder.getChildFile ("empty.qel");
    ASSERT_TRUE (empty.create());
    check (empty, notAProject, "an empty file");
    check (folder, notAProject, "a folder");
}

// Covers three reasons why no file can be opened for writing, each with its own second sentence: a
// read-only folder, a folder that does not exist and a folder in the target's place.
TEST_F (ProjectFileTest, SavingWhereNoFileCanBeWrittenLeavesTheTarget)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (2, 500), 44100.0, 24);
    ASSERT_TRUE (save (doc));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    // Other audio than in the saved file, so that a write which got through would change the
    // target's bytes.
    doc.setAudio (gridAudio (2, 900), 44100.0, 24);
    juce::String error;
    {
        // Held for the failing save alone. The block ends the lock before the remaining checks and
        // before TearDown has to delete the folder.
        const documenttest::ReadOnlyFolder locked (folder);
        ASSERT_TRUE (locked.locks()) << "this file system lets the test write into a read-only folder";
        EXPECT_FALSE (DocumentIO::saveDocument (doc, target, {}, error));
    }
    EXPECT_EQ (error, "Could not open the file for writing. The folder is read-only.");
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);
    // The target is the one entry left, so the failed attempt put nothing beside it.
    EXPECT_EQ (filesInFolder(), 1);

    // Emptied before the next attempt, so that a message left over from the previous one cannot
    // satisfy the comparison.
    error.clear();
    EXPECT_FALSE (DocumentIO::saveDocument (doc, folder.getChildFile ("no such folder").getChildFile ("x.qel"), {}, error));
    EXPECT_EQ (error, "Could not open the file for writing. The folder does not exist.");
    error.clear();
    EXPECT_FALSE (DocumentIO::saveDocument (doc, folder, {}, error));
    EXPECT_EQ (error, "Could not open the file for writing. A folder has that name.");
}

// A project whose manifest would exceed what loading reads must be refused at saving, before the
// target is touched, because it could not be opened again.
TEST_F (ProjectFileTest, SettingsTooLargeToOpenAgainAreNotSavedAndLeaveTheTarget)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (1, 500), 44100.0, 16);
    ASSERT_TRUE (save (doc));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    // Notes whose text together passes what loading reads of a manifest.
    const juce::String text = juce::String::repeatedString ("la ", (int) (ProjectEntryReading::manifestLimit / 6));
    doc.addAnnotation (0, 100, text, "user");
    const int second = doc.addAnnotation (100, 200, text, "user");
    juce::String error;
    EXPECT_FALSE (DocumentIO::saveDocument (doc, target, {}, error));
    EXPECT_TRUE (std::regex_match (error.toStdString(), std::regex (R"(The project's settings are [0-9.]+ bytes too large for a project file: the largest part is the notes at 4\.0 MB\. Remove some effects or notes, then save again\.)")))
        << error;
    juce::MemoryBlock after;
    ASSERT_TRUE (target.loadFileAsData (after));
    EXPECT_EQ (after, before);
    EXPECT_EQ (filesInFolder(), 1);

    // Without one of them the project saves and opens.
    doc.discardAnnotation (second);
    ASSERT_TRUE (save (doc));
    loadOrFail (target);
    ASSERT_EQ (loaded.annotations.size(), 1u);
    EXPECT_EQ (loaded.annotations.front().text, text);
}

// Cuts the save off at several sizes and expects the old project to stay byte for byte, with no
// partial file beside it. This holds only if the target is replaced after the new file is
// complete.
TEST_F (ProjectFileTest, AFailureAtAnyByteLeavesTheOldProjectWhole)
{
    AudioDocument doc;
    // Noise is stored as 32-bit float without compression, so the audio takes 2 x 20000 x 4 =
    // 160000 bytes. The limits of 16384 and 100000 therefore fall inside the audio.
    doc.setAudio (testsignals::noise (2, 20000, 0.5f), 44100.0, 24);
    doc.annotations = { { 1, 0, 10, "old", "user", 0 } };
    ASSERT_TRUE (save (doc));
    juce::MemoryBlock before;
    ASSERT_TRUE (target.loadFileAsData (before));

    doc.annotations[0].text = "new";
    // The new project is written once to another folder to learn its exact size. Saving it in the
    // test folder would disturb the file count there or replace the old project.
    const auto elsewhere = testsignals::makeTempFolder ("dorez-project-size");
    juce::String sizeError;
    ASSERT_TRUE (DocumentIO::saveDocument (doc, elsewhere.getChildFile ("new.qel"), {}, sizeError));
    const auto newSize = (rlim_t) elsewhere.getChildFile ("new.qel").getSize();
    elsewhere.deleteRecursively();

    // From the first byte to the last: newSize - 200 ends the write near the close of the archive,
    // after the audio, and newSize - 1 leaves out a single byte.
    for (const rlim_t limit : { (rlim_t) 1, (rlim_t) 16384, (rlim_t) 100000, newSize - 200, newSize - 1 })
    {
        juce::String error;
        {
            // In force for this one save; it ends with the block, ahead of the reads and the
            // checks.
            const documenttest::FileSizeLimit sizeLimit (limit);
            EXPECT_FALSE (DocumentIO::saveDocument (doc, target, {}, error)) << limit;
        }
        EXPECT_EQ (error, "Could not write the project data. The file is too large for this disk.") << limit;
        juce::MemoryBlock after;
        ASSERT_TRUE (target.loadFileAsData (after));
        EXPECT_EQ (after, before) << limit;
        EXPECT_EQ (filesInFolder(), 1) << limit;
    }

    // The same document saves once the limit is gone, so the failures above came from the limit
    // and left nothing behind that blocks a later save.
    ASSERT_TRUE (save (doc));
    loadOrFail (target);
    EXPECT_EQ (loaded.annotations[0].text, "new");
}

namespace
{
// The effect's JSON with overdub audio named by its label only, for comparing two stacks.
juce::String effectJson (const EffectInstance& instance)
{
    // The callback is where saving would store the audio and name its entry. Returning the label
    // leaves the samples out of the text, so a test that cares about them has to compare them
    // separately.
    const auto json = EffectSerialization::serializeEffectInstance (instance, [] (SourceAudio::SharedVersion, double, const juce::String& label)
                                                                    { return label; });
    return juce::JSON::toString (json, true);
}

// Moves every setting of effect away from its default.
void changeEverySetting (Effect& effect)
{
    // A choice flips between 0 and 1. A number moves up by an eighth of its range: 0 in a range
    // from -24 to 24 becomes 6.
    for (const auto& param : effect.getParameters())
        effect.setParameter (param.id, param.isChoice ? (param.value == 0.0f ? 1.0f : 0.0f) : param.value + 0.125f * (param.max - param.min));
}
}

// Puts each effect of the catalogue, two overdubs and a plug-in on one stack and compares it after
// a round trip, first as JSON, then by the data that JSON leaves out, and in the end by the
// rendered sound.
TEST_F (ProjectFileTest, TheEffectStackComesBackWithEveryKindOfEffect)
{
    const juce::StringArray catalogue { "Gain", "Fade In", "Fade Out", "Reverse", "Silence", "Normalize", "Compressor", "Limiter",
                                        "NoiseGate", "EQ", "LadderFilter", "Reverb", "Chorus", "Phaser", "Saturation", "Denoise",
                                        "Declip", "Flanger", "Delay", "Distortion", "Bitcrusher", "Tremolo", "Auto-Pan",
                                        "Stereo Widener", "Ring Modulator", "Spectral Edit" };
    AudioDocument doc;
    doc.setAudio (gridAudio (2, 6000), 44100.0, 24);

    // Counts the effects placed so far and drives the variation: every third has no range, the odd
    // ones go to channel 1 alone, and each fourth is switched off. Number 3, for example, has no
    // range, acts on channel 1 and is disabled. The last is number 28, whose range of 2800 to 5300
    // still lies within the 6000 frames.
    int placed = 0;
    const auto place = [&] (Effect& effect)
    {
        const juce::int64 start = placed * 100;
        const Selection range = placed % 3 == 0 ? Selection {} : Selection { start, start + 2500 };
        const int id = doc.applyEffect (effect, range, placed % 2 == 0 ? std::vector<int> {} : std::vector<int> { 1 });
        if (placed % 4 == 3)
            doc.setEffectEnabled (id, false, false);
        ++placed;
        return id;
    };

    for (const auto& name : catalogue)
    {
        auto effect = EffectSerialization::createEffectByName (name);
        ASSERT_NE (effect, nullptr) << name;
        changeEverySetting (*effect);
        // The mask is not one of the parameters that changeEverySetting reaches, so it has to be
        // set by hand or the edit would be stored without a region.
        if (auto* edit = dynamic_cast<SpectralEdit*> (effect.get()))
            edit->mask = SpectralMask::fromVar (juce::JSON::parse (
                R"([{"shape": "ellipse", "startS": 0.01, "endS": 0.05, "lowHz": 200, "highHz": 3000, "featherHz": 10}])"));
        // Placed in catalogue order ahead of the overdubs and the plug-in, so an effect's index on
        // the stack equals its index in the catalogue. The look-up of the spectral edit below
        // depends on this.
        place (*effect);
    }

    // One overdub on the 24-bit grid and one off it, to get both codecs. The first has a rate of
    // 22050 against the document's 44100, so its own rate must be stored with it.
    Overdub onGrid, offGrid;
    onGrid.setSource (std::make_shared<juce::AudioBuffer<float>> (gridAudio (1, 700)), 22050.0, "Take 2");
    onGrid.setParameter ("mix", 0.8f);
    offGrid.setSource (std::make_shared<juce::AudioBuffer<float>> (testsignals::noise (2, 300, 0.5f)), 44100.0, "Room tone");
    const int gridId = place (onGrid);
    const int floatId = place (offGrid);

    PluginEffect plate (*host.manager, fakeplugins::FakeFormat::describe ({ "fake:plate", "Plate" }));
    const char stateBytes[] = { 1, 2, 3, 4, 5 };
    plate.setStateBlob (juce::MemoryBlock (stateBytes, sizeof (stateBytes)));
    const int plateId = place (plate);
    // The test needs a plug-in that this host cannot provide, since the saved state and the
    // identity have to survive without an instance.
    ASSERT_TRUE (dynamic_cast<PluginEffect&> (*doc.find (plateId)->effect).unavailable);

    ASSERT_TRUE (save (doc));
    // Asset names carry the id of the effect, and the ending follows the same choice of codec as
    // the main audio.
    const auto gridAsset = "assets/overdub_" + juce::String (gridId) + ".flac";
    const auto floatAsset = "assets/overdub_" + juce::String (floatId) + ".f32.wav";
    EXPECT_EQ (entryNames (target), juce::StringArray (juce::String ("audio.flac"), gridAsset, floatAsset, juce::String ("manifest.json")));

    loadOrFail (target);
    ASSERT_EQ (loaded.effects.size(), doc.effects.size());
    for (size_t i = 0; i < doc.effects.size(); ++i)
        EXPECT_EQ (effectJson (loaded.effects[i]), effectJson (doc.effects[i])) << doc.effects[i].effect->getName();
    EXPECT_EQ (loaded.nextEffectId, doc.nextEffectId);

    // The JSON comparison above sees nothing but labels for the overdub audio, so samples and
    // rates are compared here.
    for (const int id : { gridId, floatId })
    {
        const auto& original = dynamic_cast<const Overdub&> (*doc.find (id)->effect);
        const auto& restored = dynamic_cast<const Overdub&> (*loaded.find (id)->effect);
        ASSERT_NE (restored.source, nullptr);
        EXPECT_TRUE (testsignals::bitIdentical (*restored.source, *original.source));
        EXPECT_EQ (restored.sourceRate, original.sourceRate);
        EXPECT_EQ (restored.sourceLabel, original.sourceLabel);
    }

    const auto& restoredEdit = dynamic_cast<const SpectralEdit&> (*loaded.effects[(size_t) catalogue.indexOf ("Spectral Edit")].effect);
    ASSERT_EQ (restoredEdit.mask.regions.size(), 1u);
    EXPECT_EQ (restoredEdit.mask.regions[0].endS, 0.05);
    EXPECT_EQ (restoredEdit.mask.regions[0].highHz, 3000.0);

    const auto& restoredPlate = dynamic_cast<const PluginEffect&> (*loaded.find (plateId)->effect);
    EXPECT_TRUE (restoredPlate.unavailable);
    EXPECT_TRUE (PluginEffect::sameState (restoredPlate.stateBlob, plate.stateBlob));
    EXPECT_TRUE (restoredPlate.description.isDuplicateOf (plate.description));
    // The comparison covers the whole list: the missing plug-in gives one warning, and the
    // built-in effects and overdubs add none.
    EXPECT_EQ (warnings, juce::StringArray (juce::String::fromUTF8 ("Plugin unavailable \xe2\x80\x94 ") + restoredPlate.identityString() + ". Its settings are preserved; install the plugin and rescan to restore it."));

    // Everything that shapes the sound came back: the two renders agree sample for sample.
    EXPECT_TRUE (testsignals::bitIdentical (loaded.getRendered().toBuffer(), doc.getRendered().toBuffer()));
}

namespace
{
// A spectral edit of one polygon of corners points, each number as long as the manifest writes
// any: 22 characters.
SpectralEdit lassoEdit (int corners, double value = -1.23456789012345e-300)
{
    SpectralRegion region;
    region.shape = SpectralRegion::Shape::Polygon;
    region.startS = region.endS = region.lowHz = region.highHz = region.featherHz = region.featherMs = value;
    region.points.assign ((size_t) corners, { value, value });
    SpectralMask mask;
    mask.regions.push_back (std::move (region));
    return SpectralEdit (std::move (mask), SpectralEdit::Mode::Attenuate, -24.0f);
}

// Starts from a region with the same long numbers and no points, turns it into a rectangle and
// fills the mask with copies of it. The count includes the first one.
SpectralEdit boxesEdit (int count)
{
    auto edit = lassoEdit (0);
    edit.mask.regions.front().shape = SpectralRegion::Shape::Rectangle;
    edit.mask.regions.resize ((size_t) count, edit.mask.regions.front());
    return edit;
}

// Measures the effect as indented JSON with 15 decimal places and words the size the way JUCE
// does, for comparison with the saver's message. No audio callback is given, as the callers
// measure spectral edits, which hold no audio.
juce::String sizeOf (const EffectInstance& instance)
{
    const auto text = juce::JSON::toString (EffectSerialization::serializeEffectInstance (instance, {}), false, 15);
    return juce::File::descriptionOfSizeInBytes ((juce::int64) text.getNumBytesAsUTF8());
}
} // namespace

// Spectral edits at the most a document's may hold, each number as long as can be, beside a
// full stack of the built-in effect that takes the most room, save and open again.
TEST_F (ProjectFileTest, SpectralEditsAtTheirBudgetBesideAFullStackSaveAndOpenAgain)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (1, 500), 44100.0, 16);
    // Asks the budget before applying, so the loop below fails at the edit that first goes over
    // it. Taking the edit by value gives applyEffect an object it can bind to.
    const auto place = [&doc] (SpectralEdit edit)
    {
        ASSERT_TRUE (SpectralEditBudget::hasRoomFor (doc, edit.mask));
        ASSERT_GE (doc.applyEffect (edit, {}, {}), 0);
    };
    // The first polygon has as many corners as a new mask may have, and the second has the
    // remainder, so together they meet the document's limit exactly.
    place (lassoEdit (ProjectBounds::maxNewMaskPoints));
    place (lassoEdit (ProjectBounds::maxDocumentMaskPoints - ProjectBounds::maxNewMaskPoints));
    // The two polygons already count as two shapes. The rest goes in as batches of rectangles, the
    // last one smaller where needed: 10 boxes at 4 to an edit would make 4, 4 and 2.
    const int boxes = ProjectBounds::maxDocumentMaskRegions - 2;
    for (int placed = 0; placed < boxes; placed += ProjectBounds::maxMaskRegions)
        place (boxesEdit (std::min (ProjectBounds::maxMaskRegions, boxes - placed)));
    const auto used = SpectralEditBudget::of (doc);
    EXPECT_EQ (used.corners, (size_t) ProjectBounds::maxDocumentMaskPoints);
    EXPECT_EQ (used.shapes, (size_t) ProjectBounds::maxDocumentMaskRegions);
    EXPECT_EQ (SpectralEditBudget::cornersLeft (doc), 0u);
    // One corner or one shape more is past the budget.
    EXPECT_FALSE (SpectralEditBudget::hasRoomFor (doc, lassoEdit (1).mask));
    EXPECT_FALSE (SpectralEditBudget::hasRoomFor (doc, boxesEdit (1).mask));

    // Finds the effect with the longest stored text by measuring it, with its settings moved off
    // their defaults. On a tie the first one stays.
    std::unique_ptr<Effect> largest;
    size_t largestBytes = 0;
    for (const auto& name : { "Gain", "Fade In", "Fade Out", "Reverse", "Silence", "Normalize", "Compressor", "Limiter", "NoiseGate", "EQ",
                              "LadderFilter", "Reverb", "Chorus", "Phaser", "Saturation", "Denoise", "Declip", "Flanger", "Delay",
                              "Distortion", "Bitcrusher", "Tremolo", "Auto-Pan", "Stereo Widener", "Ring Modulator" })
    {
        EffectInstance instance;
        instance.effect = EffectSerialization::createEffectByName (name);
        ASSERT_NE (instance.effect, nullptr) << name;
        changeEverySetting (*instance.effect);
        const auto stored = juce::JSON::toString (EffectSerialization::serializeEffectInstance (instance, {}), false, 15);
        if (const auto bytes = stored.getNumBytesAsUTF8(); bytes > largestBytes)
        {
            largestBytes = bytes;
            // Moves the effect out of an instance that is about to go away; the bytes were
            // measured before this.
            largest = std::move (instance.effect);
        }
    }
    // Fills the stack from its present size up to the limit on effects. The range and the channel
    // are given explicitly, which puts their values into the text as well.
    std::vector<std::unique_ptr<Effect>> rest;
    for (auto i = doc.effects.size(); i < (size_t) ProjectBounds::maxEffects; ++i)
        rest.push_back (largest->clone());
    doc.applyEffects (std::move (rest), { 1, 499 }, { 0 });
    ASSERT_EQ (doc.effects.size(), (size_t) ProjectBounds::maxEffects);

    ASSERT_TRUE (save (doc));
    // The point of the test: with both limits used up, the manifest still stays below what loading
    // reads.
    EXPECT_LT (entryData (target, "manifest.json").getSize(), (size_t) ProjectEntryReading::manifestLimit);
    loadOrFail (target);
    ASSERT_EQ (loaded.effects.size(), doc.effects.size());
    EXPECT_EQ (SpectralEditBudget::of (loaded).corners, used.corners);
    EXPECT_EQ (SpectralEditBudget::of (loaded).shapes, used.shapes);
}

// A project too large to open again is refused with how much too large it is and what takes
// the most room, so that the user knows what to remove.
TEST_F (ProjectFileTest, TheRefusalOfSettingsTooLargeNamesTheirLargestPart)
{
    const std::string larger = R"(The project's settings are [0-9.]+ (bytes|KB|MB) too large for a project file: the largest part is )";
    const std::string removeSome = R"(\. Remove some effects or notes, then save again\.)";
    struct Case
    {
        // The Gain sits at index 0, so the first lasso has index 1. With 10000, 30000 and 20000
        // corners the largest is at index 2.
        const char* what;
        std::vector<int> lassos; // corners of each edit, beside a Gain first on the stack
        int noteBytes;
        int largestEffect; // its index among the effects, or -1 for the notes
    };
    const Case cases[] = {
        { "one edit of an older project", { 60000 }, 0, 1 },
        { "the largest of several edits", { 10000, 30000, 20000 }, 0, 2 },
        { "notes beside a small edit", { 100 }, (int) ProjectEntryReading::manifestLimit, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // An earlier case must leave no file here, because the last check takes a file at this
        // path as a sign that something was written.
        target.deleteFile();
        AudioDocument doc;
        doc.setAudio (gridAudio (1, 500), 44100.0, 16);
        Gain gain;
        doc.applyEffect (gain, {}, {});
        for (const int corners : c.lassos)
        {
            auto edit = lassoEdit (corners, 0.001);
            doc.applyEffect (edit, {}, {});
        }
        if (c.noteBytes > 0)
            doc.addAnnotation (0, 100, juce::String::repeatedString ("a", c.noteBytes), "user");

        juce::String error;
        EXPECT_FALSE (DocumentIO::saveDocument (doc, target, {}, error));
        // The message counts effects from 1, so index 2 reads as effect 3. The size becomes part
        // of a regular expression, so its dot is escaped: 1.5 MB would otherwise match 1x5 MB as
        // well.
        const auto culprit = c.largestEffect < 0 ? std::string ("the notes at [0-9.]+ MB")
                                                 : "effect " + std::to_string (c.largestEffect + 1) + " on the stack, \"Spectral Edit\", at " + std::regex_replace (sizeOf (doc.effects[(size_t) c.largestEffect]).toStdString(), std::regex (R"(\.)"), R"(\.)");
        EXPECT_TRUE (std::regex_match (error.toStdString(), std::regex (larger + culprit + removeSome))) << error;
        EXPECT_FALSE (target.exists());
    }
}

// An effect of unknown name becomes a placeholder that holds its JSON, members the program has no
// use for included, and saving writes that JSON back.
TEST_F (ProjectFileTest, AnEffectThisBuildLacksIsKeptWithOneWarningAndWrittenBackUnchanged)
{
    // Saved by a newer version too: the one warning says it all.
    const juce::String unknown (R"({"id": 4, "name": "Hyper Chorus", "version": 2, "enabled": false, "orphaned": false,
        "region": {"fullFile": false, "start": 10, "end": 90}, "channels": [1],
        "params": [{"id": "shimmer", "value": 0.3, "label": "Shimmer", "unit": "", "isChoice": false}],
        "futureSettings": {"modes": [1, 2, 3], "curve": "s"}})");
    loadOrFail (projectWithManifest (manifestWith (R"(, "nextEffectId": 5, "effects": [)" + unknown + "]")));

    ASSERT_EQ (loaded.effects.size(), 1u);
    const auto* placeholder = dynamic_cast<const UnresolvedEffect*> (loaded.effects[0].effect.get());
    ASSERT_NE (placeholder, nullptr);
    EXPECT_EQ (warnings, juce::StringArray (juce::String::fromUTF8 ("Couldn't load \"Hyper Chorus\" \xe2\x80\x94 ") + "This effect isn't available in this version of the app." + " It has been kept and will be preserved when you save."));

    ASSERT_TRUE (save (loaded));
    // Both sides go through the same printer, so line breaks and spacing in the handwritten text
    // do not matter, while the values and the order of the members do.
    EXPECT_EQ (juce::JSON::toString (manifestOf (target)["effects"][0], true), juce::JSON::toString (juce::JSON::parse (unknown), true));
}

// Elements of the effects array that cannot be read as effects keep their places, so the stack has
// eight entries after the first load and after the second.
TEST_F (ProjectFileTest, EffectsStoredAsAnythingButObjectsLoadAsPlaceholdersAndSaveAgain)
{
    loadOrFail (projectWithManifest (manifestWith (R"(, "effects": [[1, 2], 5, "Gain", null, {"plugin": []},
        {"name": "Overdub", "overdub": {"audioEntry": "assets/missing.flac"}},
        {"name": "Overdub", "overdub": {"audioEntry": "manifest.json"}},
        {"name": "Gain", "version": 2}])")));
    ASSERT_EQ (loaded.effects.size(), 8u);
    EXPECT_EQ (loaded.effects[0].effect->getName(), "Unknown effect");
    // One overdub names an entry that the archive does not have, the other names one that is not
    // audio. Both load as overdubs without a source.
    EXPECT_EQ (dynamic_cast<const Overdub&> (*loaded.effects[5].effect).source, nullptr);
    EXPECT_EQ (dynamic_cast<const Overdub&> (*loaded.effects[6].effect).source, nullptr);
    EXPECT_TRUE (warnings.contains ("Effect \"Gain\" was saved by a newer version; some settings may not apply."));

    ASSERT_TRUE (save (loaded));
    const auto saved = manifestOf (target)["effects"];
    ASSERT_EQ (saved.size(), 8);
    // What was not an object is written back as it was found.
    EXPECT_EQ (juce::JSON::toString (saved[0], true), "[1, 2]");
    // Without a source there is no audio to store, and the member is left out, so the saved file
    // names no entry that is not there.
    EXPECT_FALSE (saved[5].getDynamicObject()->hasProperty ("overdub"));
    loadOrFail (target);
    EXPECT_EQ (loaded.effects.size(), 8u);
}

// Loads one file twice, once through loadDocument and once in two halves, and compares the
// results. The first half needs just the file and can run on another thread; the document and the
// plug-in manager come in with the second.
TEST_F (ProjectFileTest, ALoadPreparedOnAWorkerAndFinishedHereMatchesLoadDocument)
{
    AudioDocument doc;
    doc.setAudio (gridAudio (2, 20000), 48000.0, 24);
    Gain gain;
    gain.gainDb = -4.0f;
    doc.applyEffect (gain, { 1000, 9000 }, {});
    Overdub overdub;
    overdub.setSource (std::make_shared<juce::AudioBuffer<float>> (testsignals::noise (2, 500, 0.5f)), 44100.0, "Room tone");
    doc.applyEffect (overdub, { 2000, 4000 }, {});
    PluginEffect plate (*host.manager, fakeplugins::FakeFormat::describe ({ "fake:plate", "Plate" }));
    doc.applyEffect (plate, {}, {});
    doc.addAnnotation (100, 5000, "Verse", "user");
    doc.addAnnotation (6000, 7000, "Cough", "agent");
    doc.beatGrid.set = true;
    doc.beatGrid.bpm = 97.5;
    ASSERT_TRUE (save (doc, { 300, 800 }));

    loadOrFail (target);
    // Copied for the comparison below, which sets them against what the second route delivers in
    // variables of its own.
    const auto loadedSelection = selection;
    const auto loadedWarnings = warnings;
    ASSERT_EQ (loadedWarnings.size(), 1); // the plug-in this host lacks

    std::shared_ptr<DocumentIO::PreparedLoad> prepared;
    juce::String error;
    std::thread worker ([&]
                        { prepared = DocumentIO::prepareLoad (target, error); });
    // The worker fills prepared and error through references, so both are read after the join.
    worker.join();
    ASSERT_NE (prepared, nullptr) << error;

    AudioDocument finished;
    Selection finishedSelection { -1, -1 };
    juce::StringArray finishedWarnings;
    ASSERT_TRUE (DocumentIO::finishLoad (*prepared, finished, *host.manager, finishedSelection, finishedWarnings, error)) << error;

    EXPECT_TRUE (testsignals::bitIdentical (finished.source.toBuffer(), loaded.source.toBuffer()));
    EXPECT_EQ (finished.sampleRate, loaded.sampleRate);
    EXPECT_EQ (finished.bitsPerSample, loaded.bitsPerSample);
    EXPECT_EQ (finished.getChannelLayout(), loaded.getChannelLayout());
    ASSERT_EQ (finished.effects.size(), 3u);
    for (size_t i = 0; i < finished.effects.size(); ++i)
        EXPECT_EQ (effectJson (finished.effects[i]), effectJson (loaded.effects[i])) << i;
    EXPECT_EQ (finished.nextEffectId, loaded.nextEffectId);
    ASSERT_EQ (finished.annotations.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ (std::tie (finished.annotations[i].id, finished.annotations[i].start, finished.annotations[i].end, finished.annotations[i].text),
                   std::tie (loaded.annotations[i].id, loaded.annotations[i].start, loaded.annotations[i].end, loaded.annotations[i].text));
    EXPECT_TRUE (finished.beatGrid.set);
    EXPECT_EQ (finished.beatGrid.bpm, 97.5);
    EXPECT_EQ (finished.file, target);
    EXPECT_FALSE (finished.dirty);
    EXPECT_EQ (finishedSelection.start, loadedSelection.start);
    EXPECT_EQ (finishedSelection.end, loadedSelection.end);
    EXPECT_EQ (finishedWarnings, loadedWarnings);

    // A file that is no project is refused by the read with loadDocument's sentence.
    const auto text = folder.getChildFile ("notes.qel");
    ASSERT_TRUE (text.replaceWithText ("Just some notes."));
    juce::String refusal;
    std::thread refusing ([&]
                          { prepared = DocumentIO::prepareLoad (text, refusal); });
    refusing.join();
    // The variable still held the first, successful load, so null here comes from the refused call
    // and is not just a starting value.
    EXPECT_EQ (prepared, nullptr);
    EXPECT_EQ (refusal, "This doesn't look like a QEL project (.qel) file.");
}

// An effect id that is valid and free is kept; the others get new ones counted up from the next
// id. The same rule serves the notes, and the operations that follow use the new ids.
TEST_F (ProjectFileTest, EffectAndNoteIdsAreMadeUniqueAndKeptInRange)
{
    // Ids left out, given twice, and past anything the program counts to.
    loadOrFail (projectWithManifest (manifestWith (R"(, "effects": [
        {"name": "Gain"}, {"name": "Gain"}, {"name": "Gain", "id": 5}, {"name": "Hyper Chorus", "id": 5},
        {"name": "Gain", "id": 2147483647}, {"name": "Gain", "id": 1e300}, {"name": "Gain", "id": -1}],
        "annotations": [{"id": 3, "text": "a"}, {"id": 3, "text": "b"}, {"text": "c"},
                        {"id": 2147483647, "lane": 2147483647, "text": "d"}])")));
    const auto effectIds = [this]
    {
        std::vector<int> ids;
        for (const auto& instance : loaded.effects)
            ids.push_back (instance.id);
        return ids;
    };
    // The first effect without an id reads as 0 and keeps it. The second also reads as 0, which is
    // taken, so it gets 6, one above the largest valid id. The first 5 stays and the second
    // becomes 7. The two that are too large and the negative one become 8, 9 and 10, which leaves
    // 11 as the next id.
    EXPECT_EQ (effectIds(), (std::vector<int> { 0, 6, 5, 7, 8, 9, 10 }));
    EXPECT_EQ (loaded.nextEffectId, 11);
    ASSERT_EQ (loaded.annotations.size(), 4u);
    // The second 3 becomes 4 and the id that is too large becomes 5, so the next is 6. None of the
    // notes has a start, so they stay in file order and can be checked by index.
    EXPECT_EQ (loaded.annotations[1].id, 4);
    EXPECT_EQ (loaded.annotations[3].id, 5);
    EXPECT_EQ (loaded.annotations[3].lane, ProjectIds::largestStoredId);
    EXPECT_EQ (loaded.nextAnnotationId, 6);

    // Operations by id reach the one effect they name.
    loaded.setEffectEnabled (7, false, false);
    EXPECT_NE (dynamic_cast<const UnresolvedEffect*> (loaded.find (7)->effect.get()), nullptr);
    EXPECT_FALSE (loaded.find (7)->enabled);
    EXPECT_TRUE (loaded.find (5)->enabled);
    loaded.removeEffect (6);
    EXPECT_EQ (effectIds(), (std::vector<int> { 0, 5, 7, 8, 9, 10 }));
    Gain gain;
    EXPECT_EQ (loaded.applyEffect (gain, {}, {}), 11);
    EXPECT_EQ (loaded.addAnnotation (0, 10, "e", "user"), 6);

    // The placeholder is written back under the id it now has.
    ASSERT_TRUE (save (loaded));
    const auto saved = manifestOf (target)["effects"];
    // With 6 removed the ids run 0, 5, 7, so the placeholder stands at index 2. Its kept JSON said
    // 5, and the new id must replace that, or the file would hold the same id twice.
    EXPECT_EQ ((int) saved[2]["id"], 7);
    EXPECT_EQ (saved[2]["name"].toString(), "Hyper Chorus");

    // Next ids at the limit leave room for the ids made after them.
    loadOrFail (projectWithManifest (manifestWith (R"(, "nextEffectId": 2147483647, "nextAnnotationId": 2147483647,
        "effects": [{"name": "Gain", "id": 2147483647}], "annotations": [{"id": 2147483647, "lane": 2147483647}])")));
    // The stored next id is first lowered to one past the largest storable id. The effect's own id
    // is out of range and takes that number, and the next effect gets the one after it, so the
    // counter does not run over the end of int.
    EXPECT_EQ (loaded.effects[0].id, ProjectIds::largestStoredId + 1);
    EXPECT_EQ (loaded.applyEffect (gain, {}, {}), ProjectIds::largestStoredId + 2);
    EXPECT_EQ (loaded.annotations[0].id, ProjectIds::largestStoredId + 1);
    EXPECT_EQ (loaded.addAnnotation (0, 10, "next", "user"), ProjectIds::largestStoredId + 2);
}
