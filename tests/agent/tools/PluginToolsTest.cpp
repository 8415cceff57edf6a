/*
 * Drives the plug-in and overdub tools the way the assistant does, as a tool name with JSON input,
 * and checks both the JSON answer and the effect left on the document. Calls go through the
 * executor to the active document, and placements are read back from the end of its effects list.
 * The plug-in tests use fake hosts and one real LV2 plug-in, the overdub tests a snippet library
 * in a temporary folder. Background work needs the message loop pumped before its outcome shows.
 * Teardown has an order too: documents go before the host that made their plug-ins.
 */
#include "tests/agent/tools/ExecutorFixture.h"

#include "agent/tools/DeferredAnswer.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "plugins/PluginEffect.h"
#include "tests/support/FloatFiles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspLibrary.h"

using nlohmann::json;

namespace
{
// Needs at least one effect on the document, as back() on an empty list is undefined. Tests that
// place several effects rely on new ones going to the end.
const EffectInstance& lastPlaced (const AudioDocument& doc)
{
    return doc.effects.back();
}

// A pair lets one EXPECT_EQ compare both ends and print both when they differ.
std::pair<juce::int64, juce::int64> regionOf (const EffectInstance& instance)
{
    return { instance.region.start, instance.region.end };
}

class PluginTools : public PluginExecutorFixture
{
};

// The lower-case fragment "pass" is enough to find "Pass Through". The answer repeats the name as
// it was asked for, while the placed effect carries the full one. Channel "right" becomes index 1,
// and the range comes from the selection because the input gives none.
TEST_F (PluginTools, ApplyPluginPlacesTheNamedPlugInAndReportsItsParameters)
{
    liveSelection = { seconds (1), seconds (3) };
    const auto result = call ("apply_plugin", R"({"name": "pass", "channel": "right"})");

    ASSERT_EQ (a->effects.size(), 1u);
    const auto& placed = lastPlaced (*a);
    EXPECT_EQ (placed.effect->getName(), "Pass Through");
    EXPECT_EQ (regionOf (placed), std::make_pair (seconds (1), seconds (3)));
    EXPECT_EQ (placed.channels, std::vector<int> { 1 });
    EXPECT_EQ (result, (json { { "applied", "plugin" }, { "name", "pass" }, { "effect_id", placed.id }, { "channel", "right" }, { "parameters", json::array ({ { { "id", "p0" }, { "label", "Gain" }, { "value", 1.0 } } }) }, { "file", fileA } }));

    // The model can go on tuning the placed plug-in by the id it was given.
    EXPECT_FALSE (call ("set_effect_param", R"({"id": )" + std::to_string (placed.id) + R"(, "param_id": "p0", "value": 0.25})").contains ("error"));
    // Reading the document's own effect shows that the id led to the placed plug-in and not to a
    // copy: its value goes from 1.0 to 0.25.
    EXPECT_FLOAT_EQ (placed.effect->getParameters()[0].value, 0.25f);
}

TEST_F (PluginTools, ApplyPluginSaysSoWhenThePluginCannotRenderOffTheMessageThread)
{
    // With renders in the background and waitForRenders set, the tool cannot answer at once. It
    // returns a pending marker, and the real answer is collected from the executor afterwards.
    a->setRenderTiming (AudioDocument::RenderTiming::background);
    executor.waitForRenders = true;
    // The limit counts from the instances made so far, so exactly one more creation succeeds and
    // the next one, for rendering, fails.
    host.format->creationsAllowed = host.format->instancesCreated() + 1; // the editing instance only
    beginRequest();
    EXPECT_EQ (call ("apply_plugin", R"({"name": "Pass Through"})"), (json { { "pending", true } }));
    auto pending = executor.takeDeferredAnswer();
    ASSERT_NE (pending, nullptr);
    // The answer settles through messages, so the loop has to run here; simply waiting would block
    // the thread that delivers them.
    EXPECT_TRUE (testhost::pumpUntil ([&]
                                      { return pending->isSettled(); }));
    const auto answer = pending->value();
    EXPECT_EQ (answer.value ("applied", ""), "plugin");
    // The default keeps a missing warning from throwing, so the checks below fail with the whole
    // answer printed instead.
    const auto warning = answer.value ("warning", "");
    EXPECT_NE (warning.find ("Pass Through"), std::string::npos) << answer.dump();
    EXPECT_NE (warning.find ("Rescan"), std::string::npos) << answer.dump();
    endRequest();
}

// An explicit range counts when both ends are given; with one end alone the selection of 4 to 5 s
// is used. Reversed ends are put in order, so 2 and 1 become 1 to 2 s. An end past the file is
// cut, so 9 to 40 becomes 9 to 10 s in the ten-second document.
TEST_F (PluginTools, ApplyPluginTakesAnExplicitRangeOnlyAsAPair)
{
    liveSelection = { seconds (4), seconds (5) };
    struct Case
    {
        const char* input;
        juce::int64 start, end;
    };
    for (const auto& c : { Case { R"({"name": "Pass Through", "start_s": 2, "end_s": 1})", seconds (1), seconds (2) },
                           Case { R"({"name": "Pass Through", "start_s": 2.5})", seconds (4), seconds (5) },
                           Case { R"({"name": "Pass Through", "end_s": 2.5})", seconds (4), seconds (5) },
                           Case { R"({"name": "Pass Through", "start_s": 9, "end_s": 40})", seconds (9), seconds (10) } })
    {
        SCOPED_TRACE (c.input);
        ASSERT_EQ (call ("apply_plugin", c.input).value ("applied", ""), "plugin");
        // The effects pile up from case to case, so the newest one is the one to check.
        EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair (c.start, c.end));
    }
}

TEST_F (PluginTools, ApplyPluginRefusesWhatItCannotPlace)
{
    // A range wholly past the end would otherwise widen to the whole file.
    EXPECT_EQ (call ("apply_plugin", R"({"name": "Pass Through", "start_s": 20, "end_s": 30})"),
               ToolExecutor::errorResult ("apply_plugin: region is empty — provide start_s/end_s within the file or make a selection first."));
    EXPECT_EQ (call ("apply_plugin", R"({"name": "Reverberator"})"),
               ToolExecutor::errorResult ("No installed plugin named 'Reverberator'. Use one of the names listed in the tool schema."));
    // A missing name is treated as an empty one and refused, and does not match the first plug-in
    // in the list.
    EXPECT_EQ (call ("apply_plugin"),
               ToolExecutor::errorResult ("No installed plugin named ''. Use one of the names listed in the tool schema."));
    EXPECT_EQ (call ("describe_plugin", R"({"name": "Reverberator"})"), ToolExecutor::errorResult ("No installed plugin named 'Reverberator'."));

    // Comes after the name checks because they need the manager. The name used below is a valid
    // one, so the refusal can only come from the missing host.
    executor.pluginManager = nullptr;
    for (const char* tool : { "apply_plugin", "describe_plugin" })
        EXPECT_EQ (call (tool, R"({"name": "Pass Through"})"), ToolExecutor::errorResult ("Plugin hosting is unavailable.")) << tool;

    EXPECT_TRUE (a->effects.empty());
}

TEST_F (PluginTools, DescribePluginListsTheFirst64ParametersWithShortLabels)
{
    const auto result = call ("describe_plugin", R"({"name": "Many Knobs"})");

    EXPECT_EQ (result.at ("name"), "Many Knobs");
    const auto& parameters = result.at ("parameters");
    // The plug-in has 200 parameters. This must be an ASSERT, since the loop below indexes 64
    // entries.
    ASSERT_EQ (parameters.size(), 64u);
    for (int i = 0; i < 64; ++i)
    {
        const auto& parameter = parameters[(size_t) i];
        EXPECT_EQ (parameter.at ("id"), "p" + std::to_string (i));
        EXPECT_EQ (parameter.at ("value"), 0.5);
        // One parameter has an overlong name, whose label is cut and therefore checked on its own
        // below.
        if (i != fakeplugins::longNameIndex)
        {
            EXPECT_EQ (parameter.at ("label"), "Parameter " + std::to_string (i));
        }
    }
    // The index 63 is written out here and must agree with longNameIndex. It is also the last
    // parameter listed, so a limit below 64 would lose it.
    const auto fullName = "Parameter 63" + std::string (fakeplugins::longNameTail);
    EXPECT_EQ (parameters[63].at ("label"), fullName.substr (0, 64));

    EXPECT_TRUE (a->effects.empty());
    // Describing loads one instance to read the parameters from, and leaves the document without a
    // new effect.
    EXPECT_EQ (host.format->instancesCreated(), 1);
}

TEST_F (PluginTools, DescribePluginReportsALoadFailure)
{
    host.format->creationsAllowed = 0;
    const auto result = call ("describe_plugin", R"({"name": "Many Knobs"})");
    ASSERT_TRUE (result.contains ("error"));
    // rfind with position 0 is a test for a prefix. The reason that follows it comes from the host
    // and is left open.
    EXPECT_EQ (result["error"].get<std::string>().rfind ("Could not load plugin: ", 0), 0u) << result.dump();
}

TEST (LspPluginTool, ApplyPluginPlacesAnLv2PlugInFoundByName)
{
    testhost::LspHost host ("comp_delay_stereo");
    // The inner scope ends the executor and the document while the host still lives, and the pump
    // after it lets messages left over from their teardown run before the host goes.
    ASSERT_TRUE (host.scanToEnd());
    {
        auto doc = std::make_unique<AudioDocument>();
        doc->setAudio (testsignals::sine (2, 48000, 48000.0, 440.0, 0.5f), 48000.0, 24);
        ToolExecutor executor ([]
                               { return Selection {}; });
        executor.activeDocument = doc.get();
        executor.pluginManager = host.manager.get();

        // The executor's selection is empty, so the range must come from the input. At 48 kHz,
        // 0.25 s is sample 12000 and 0.75 s is sample 36000.
        const auto result = executor.execute ("apply_plugin", { { "name", "Delay Compensator Stereo" }, { "start_s", 0.25 }, { "end_s", 0.75 } });

        ASSERT_EQ (result.value ("applied", ""), "plugin") << result.dump();
        ASSERT_EQ (doc->effects.size(), 1u);
        const auto& placed = doc->effects.back();
        EXPECT_EQ (result["effect_id"], placed.id);
        EXPECT_EQ (regionOf (placed), std::make_pair ((juce::int64) 12000, (juce::int64) 36000));
        // A cast to a reference throws if the effect is of another type, which fails the test here
        // instead of going on with a null pointer.
        auto& plugin = dynamic_cast<PluginEffect&> (*placed.effect);
        EXPECT_EQ (plugin.description.pluginFormatName, "LV2");
        EXPECT_FALSE (plugin.unavailable);

        const auto& parameters = result["parameters"];
        ASSERT_FALSE (parameters.empty());
        EXPECT_EQ (parameters.size(), plugin.getParameters().size());
        EXPECT_EQ (parameters[0]["id"], "p0");
        EXPECT_EQ (parameters[0]["label"], plugin.getParameters()[0].label.toStdString());

        // Waits for the render instance to arrive, so that the document is not torn down while one
        // is still being made.
        EXPECT_TRUE (testhost::pumpUntil ([&]
                                          { return plugin.rendersInBackground(); }));
    }
    testhost::pumpFor (20);
}

//==============================================================================================
// Overdubs

class OverdubTool : public ExecutorFixture
{
protected:
    // Declared before the library, which is built from it.
    juce::File folder = testsignals::makeTempFolder ("overdub-snippets");
    std::unique_ptr<SnippetLibrary> library = std::make_unique<SnippetLibrary> (folder);

    OverdubTool()
    {
        // Two seconds recorded at 48 kHz, laid over a document at 44.1 kHz.
        EXPECT_EQ (library->addEffect ("clip", { Snippet::EffectStep { "Gain", {}, {}, {} } }), 0);
        // 96000 samples at 48 kHz are the two seconds. The effect chain holds index 0 and the clip
        // index 1, which other tests rely on when they reach for snippets[1].
        EXPECT_EQ (library->addFromBuffer ("clip", testsignals::constant (1, 96000, 0.5f), 48000.0), 1);
        library->snippets[1].name = "clip"; // the store keeps names unique; a chain of the same name is passed over
        executor.snippetLibrary = library.get();
        a->setAudio (testsignals::sine (2, 3 * 44100, 44100.0, 440.0, 0.5f), 44100.0, 24);
    }

    ~OverdubTool() override
    {
        // The executor belongs to the base class and outlives the library, so its pointer is
        // cleared first. The folder goes last, once nothing holds its files through the library.
        executor.snippetLibrary = nullptr;
        library.reset();
        folder.deleteRecursively();
    }

    // Needs an effect on the document, and throws if the last one is not an overdub.
    const Overdub& placedOverdub() const { return dynamic_cast<const Overdub&> (*a->effects.back().effect); }
};

// The clip's two seconds cover 2 * 44100 = 88200 samples of the document. The source keeps its own
// rate and all 96000 samples, so the length is converted for the placement and the stored audio is
// not resampled. Without at_s or a selection the placement starts at 0, and the mix defaults to
// 0.5.
TEST_F (OverdubTool, ASnippetPlaysAtItsOwnSpeedFromThePlacement)
{
    const auto result = call ("apply_overdub", R"({"snippet": "clip"})");

    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 0, (juce::int64) 88200));
    EXPECT_EQ (placedOverdub().sourceRate, 48000.0);
    EXPECT_EQ (placedOverdub().source->getNumSamples(), 96000);
    EXPECT_EQ (result, (json { { "applied", "overdub" }, { "source", "clip" }, { "effect_id", lastPlaced (*a).id }, { "mix", 0.5 }, { "start_s", 0.0 }, { "end_s", 2.0 }, { "channel", "all" }, { "file", fileA } }));
}

// The document is 66150 samples long, which is 1.5 s. From 1.0 s the clip would reach sample
// 132300, so the region stops at 66150 and the answer gives the real end of 1.5 s. A mix of 2 is
// limited to 1, both in the answer and in the effect.
TEST_F (OverdubTool, PlacementIsCutAtTheEndOfTheFile)
{
    a->setAudio (testsignals::sine (2, 66150, 44100.0, 440.0, 0.5f), 44100.0, 24);
    liveSelection = { 100, 200 }; // the working range's end plays no part
    const auto result = call ("apply_overdub", R"({"snippet": "clip", "at_s": 1.0, "mix": 2, "channel": "left"})");

    EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 44100, (juce::int64) 66150));
    EXPECT_EQ (result["end_s"], 1.5);
    EXPECT_EQ (result["mix"], 1.0);
    EXPECT_EQ (result["channel"], "left");
    EXPECT_FLOAT_EQ (placedOverdub().mix, 1.0f);
}

// The text "1.0" is not converted to a number, so the placement starts at the selection, sample
// 4410. It runs the clip's full 88200 samples past the selection's end at 8820. A mix of -1 is
// raised to 0.
TEST_F (OverdubTool, AtSecondsThatAreNoNumberGiveWayToTheSelectionStart)
{
    liveSelection = { 4410, 8820 };
    call ("apply_overdub", R"({"snippet": "clip", "at_s": "1.0", "mix": -1})");
    EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 4410, (juce::int64) 4410 + 88200));
    EXPECT_FLOAT_EQ (placedOverdub().mix, 0.0f);
}

// A file whose audio is in pieces is held as those pieces for as long as the overdub lives,
// never as a copy of the file, and renders as the same audio in one buffer does.
TEST_F (OverdubTool, AnOpenFileInPiecesIsSharedAsTheSourceNeverCopied)
{
    // Silence put in at 2 s splits the audio and makes the file seven seconds long. The assertion
    // below makes sure that it really is in pieces, or the rest would prove nothing.
    b->insertSilence (seconds (2), seconds (1));
    const auto rendered = b->getRenderedShare();
    ASSERT_GT (rendered->numPieces(), 1u);
    const auto result = call ("apply_overdub", R"({"source_file": 2, "mix": 0.75})");
    ASSERT_EQ (result.value ("applied", ""), "overdub") << result.dump();

    const auto& overdub = placedOverdub();
    EXPECT_EQ (overdub.source, nullptr) << "a copy of the file";
    ASSERT_NE (overdub.sharedSource, nullptr);
    EXPECT_EQ (overdub.clipLength(), rendered->getNumSamples());
    EXPECT_TRUE (testsignals::bitIdentical (overdub.storedClip()->toBuffer(), rendered->toBuffer()));

    // The reference: an equal target document with the same audio as one plain buffer at the same
    // rate and mix. Its sine must match the one the fixture gives to the first document, as the
    // renders are compared bit by bit.
    AudioDocument copied;
    copied.setAudio (testsignals::sine (2, 3 * 44100, 44100.0, 440.0, 0.5f), 44100.0, 24);
    Overdub sameInOneBuffer;
    sameInOneBuffer.setSource (std::make_shared<const juce::AudioBuffer<float>> (rendered->toBuffer()), rate, "b.wav");
    sameInOneBuffer.mix = 0.75f;
    // Seven seconds of source are cut to the target's three, so the reference is applied to that
    // same region.
    ASSERT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 0, (juce::int64) 3 * 44100));
    copied.applyEffect (sameInOneBuffer, { 0, 3 * 44100 }, {});
    EXPECT_TRUE (testsignals::bitIdentical (a->getRenderedShare()->toBuffer(), copied.getRenderedShare()->toBuffer()));
}

// A file that has not been cut up arrives as a plain buffer in source, at its own rate, where one
// in pieces fills sharedSource instead.
TEST_F (OverdubTool, AnOpenFileIsCopiedAsTheSource)
{
    // An empty snippet name does not count as a source.
    const auto result = call ("apply_overdub", R"({"snippet": "", "source_file": 2})");

    ASSERT_EQ (result.value ("source", ""), "b.wav") << result.dump();
    EXPECT_EQ (placedOverdub().sourceRate, rate);
    // Six seconds at 48 kHz fill the three seconds of the 44.1 kHz document.
    EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 0, (juce::int64) 3 * 44100));
    // Source and file share one rate, so the same index must give the same sample.
    EXPECT_EQ (placedOverdub().source->getSample (0, 1234), b->getRendered().getSample (0, 1234));

    // The target itself may be its own source.
    EXPECT_EQ (call ("apply_overdub", R"({"source_file": 1, "at_s": 2.5})").value ("source", ""), "a.wav");
    // 2.5 * 44100 is 110250, which leaves half a second before the end of the file.
    EXPECT_EQ (regionOf (lastPlaced (*a)), std::make_pair ((juce::int64) 110250, (juce::int64) 3 * 44100));
}

// A float file may hold NaN and infinity, which the overdub mixes as silence: in what it makes
// of the clip, never in the file it reads, be that another open file or the target itself.
TEST_F (OverdubTool, AFileWithNonFiniteSamplesIsLeftAsItWasByItsOverdubs)
{
    auto audio = testsignals::sine (2, 2 * 48000, 48000.0, 440.0, 0.5f);
    const auto damaged = testsignals::nonFinite (2, 3);
    // Puts three bad samples into both channels at three places. The last, 70000 at 48 kHz, lies
    // about 1.46 s in, so all of them fall within the two seconds that are mixed into the first
    // document.
    for (int c = 0; c < 2; ++c)
        for (const int at : { 100, 5000, 70000 })
            audio.copyFrom (c, at, damaged, c, 0, 3);
    const auto file = testsignals::writeFloatWav (folder.getChildFile ("damaged.wav"), audio, 48000.0);
    ASSERT_TRUE (b->loadWav (file));
    const auto source = b->getRenderedShare(); // the file's audio as it opened, its source
    // A copy of its own to compare with, since the share is the very audio that an overdub could
    // change.
    const auto opened = source->toBuffer();
    // Makes sure the bad values survived the file and the loading; otherwise the test would pass
    // without testing anything.
    ASSERT_FALSE (testsignals::allFinite (opened));

    // The first input writes to the active document, the second lays the file over itself.
    for (const auto* input : { R"({"source_file": 2, "mix": 0.5})", R"({"source_file": 2, "file": 2, "mix": 0.5})" })
    {
        SCOPED_TRACE (input);
        ASSERT_EQ (call ("apply_overdub", input).value ("applied", ""), "overdub");
        // Compared bit by bit because NaN is unequal to itself, so an ordinary comparison would
        // fail even on untouched audio.
        EXPECT_TRUE (testsignals::bitIdentical (source->toBuffer(), opened));
    }
    EXPECT_TRUE (testsignals::allFinite (a->getRenderedShare()->toBuffer()));
}

TEST_F (OverdubTool, RefusalsPlaceNothing)
{
    const std::string oneSource = "apply_overdub needs exactly one source: 'snippet' (a name from list_snippets) or 'source_file' (an open file id from list_files).";
    auto empty = std::make_unique<AudioDocument>();
    // Replaces the fixture's list with one where id 3 is open but has no audio, which is a
    // different refusal from the unknown id 9.
    executor.openDocumentsProvider = [&]
    {
        return std::vector<OpenDoc> { { 1, "a.wav", a.get(), true }, { 3, "Untitled", empty.get(), false } };
    };

    // A source has to be of the right JSON type to count: 1.0 is not an integer and 5 is not text,
    // so both read as no source at all. Snippet names match by exact case. The document is three
    // seconds long, so at_s 3.0 is the first position refused, and 1e300 checks a value far beyond
    // what a 64-bit sample position can hold.
    const std::pair<const char*, std::string> cases[] = {
        { R"({})", oneSource },
        { R"({"snippet": "clip", "source_file": 1})", oneSource },
        { R"({"source_file": 1.0})", oneSource },
        { R"({"snippet": 5})", oneSource },
        { R"({"snippet": "Clip"})", "No audio snippet named 'Clip'. Call list_snippets." },
        { R"({"source_file": 9})", "No open file with id 9 to use as a source. Call list_files." },
        { R"({"source_file": 3})", "Source file 3 has no audio." },
        { R"({"snippet": "clip", "at_s": 3.0})", "Overdub placement is at or past the end of the file; choose an earlier at_s." },
        { R"({"snippet": "clip", "at_s": 1e300})", "Overdub placement is at or past the end of the file; choose an earlier at_s." },
    };
    for (const auto& [input, message] : cases)
        EXPECT_EQ (call ("apply_overdub", input), ToolExecutor::errorResult (message)) << input;

    // Comes last because the snippet cases above need the library.
    executor.snippetLibrary = nullptr;
    EXPECT_EQ (call ("apply_overdub", R"({"snippet": "clip"})"), ToolExecutor::errorResult ("The snippet library is unavailable."));
    EXPECT_TRUE (a->effects.empty());
}

// A clip whose file no longer reads, or has gone, is reported with why.
TEST_F (OverdubTool, AClipThatCannotBeReadIsReportedWithWhy)
{
    // Index 1 is the audio clip. The file is spoiled after the library took it in, so the error
    // shows that the tool reads it from disk at the call.
    const auto file = library->snippets[1].file;
    const auto path = file.getFullPathName().toStdString();
    ASSERT_TRUE (file.replaceWithText ("not audio"));
    const auto garbled = call ("apply_overdub", R"({"snippet": "clip"})").value ("error", "");
    // Compares the start alone, as a further reason may follow the path. The message for a missing
    // file below is compared whole.
    EXPECT_EQ (garbled.rfind ("Could not load audio for snippet 'clip'. Could not read: " + path, 0), 0u) << garbled;

    ASSERT_TRUE (file.deleteFile());
    EXPECT_EQ (call ("apply_overdub", R"({"snippet": "clip"})"),
               ToolExecutor::errorResult ("Could not load audio for snippet 'clip'. The snippet's file is missing: " + path));
    EXPECT_TRUE (a->effects.empty());
}

// The fixture's documents with a plug-in whose editor hands its edits over only with a block, as
// JUCE's LV2 host does, its editor open on the first document.
class EditorEditsBeforeTheAssistantsUndo : public ExecutorFixture
{
protected:
    // The set-up is here and not in a constructor because ASSERT macros return from the function,
    // which a constructor does not allow.
    void SetUp() override
    {
        ASSERT_TRUE (host.scanToEnd());
        PluginEffect placed (*host.manager, host.known ("Loader"));
        const auto id = a->applyEffect (placed, {}, {});
        // Taken from the document by id, because the local effect above ends with this function.
        plugin = dynamic_cast<PluginEffect*> (a->find (id)->effect.get());
        ASSERT_NE (plugin, nullptr);
        // Lets the document fetch what the open editor still holds, which undo and redo need
        // before they choose a step.
        a->editorsTakeEdits = [this]
        {
            plugin->takeEditsBeforeLeaving();
        };
        plugin->takeEditorEdits(); // the look made as its window opens
    }

    ~EditorEditsBeforeTheAssistantsUndo() override
    {
        // The host is a member of this class and would go before the base class's documents, so
        // they are released here, with the loop run before and after for outstanding deliveries.
        testhost::pumpFor (50);
        a.reset();
        b.reset();
        testhost::pumpFor (20);
    }

    fakeplugins::FakePlugin& editing() { return dynamic_cast<fakeplugins::FakePlugin&> (*plugin->instance); }

    // The file a Loader's state holds.
    static juce::String fileIn (const juce::MemoryBlock& state)
    {
        // A fresh plug-in reads the state, so the answer depends on the saved bytes and not on
        // what the live instance happens to hold.
        fakeplugins::FakePlugin loader (fakeplugins::Kind::fileHolder, fakeplugins::descriptionOf (fakeplugins::Kind::fileHolder));
        loader.setStateInformation (state.getData(), (int) state.getSize());
        return loader.loadedFile();
    }

    testhost::FakeHost host { { { "fake:loader", "Loader", fakeplugins::Kind::fileHolder } }, "LV2" };
    // Not owned: it points into the first document's effect and is valid as long as that effect
    // exists.
    PluginEffect* plugin = nullptr;
};

// A file loaded in the open editor that no look has taken yet, then the assistant's undo and
// redo: the file is the newest step, which the undo names and takes back and the redo brings
// again; the note before it stays.
TEST_F (EditorEditsBeforeTheAssistantsUndo, UndoAndRedoTakeTheOpenEditorsEditFirst)
{
    // An older step for undo to take by mistake: if the editor's edit were missed, this note would
    // be the one to go.
    a->addAnnotation (seconds (1), seconds (2), "one", "user");
    plugin->noteEditorInput(); // a press in its window
    // The edit is queued in the editor and not yet in the history, so the undo has to collect it
    // first.
    editing().queueFileFromEditor ("room.wav");

    EXPECT_EQ (call ("undo"), (json { { "undone", true }, { "operation", "Plugin Settings" }, { "file", fileA } }));
    EXPECT_EQ (fileIn (plugin->stateBlob), "");
    EXPECT_EQ (a->annotations.size(), 1u);
    EXPECT_EQ (call ("redo"), (json { { "redone", true }, { "operation", "Plugin Settings" }, { "file", fileA } }));
    EXPECT_EQ (fileIn (plugin->stateBlob), "room.wav");
    // The redo has to reach the running plug-in as well as the saved state.
    EXPECT_EQ (editing().loadedFile(), "room.wav");
}
}
