// The file, note, format, beat-grid, effect-stack and edit tools through ToolExecutor::execute.
#include "tests/agent/tools/ExecutorFixture.h"

#include "document/AudioClipboard.h"
#include "document/SnippetLibrary.h"
#include "effects/Gain.h"
#include "tests/document/HeapPeak.h"
#include "tests/services/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <utility>

#if DOREZ_NEURAL_MODELS
#include "analysis/neural/NeuralCaches.h"
#include "tests/analysis/neural/StandinModels.h"
#endif

using nlohmann::json;

namespace
{
class DocumentTools : public ExecutorFixture
{
protected:
    // Places a -6 dB gain straight on the document, without the executor, so a test starts from a
    // known stack. The empty region covers the full file and an empty channel list covers all
    // channels; { 1 } means the right channel only. The returned id is the one find() and the
    // tools take.
    int placeGain (std::vector<int> channels = {})
    {
        Gain gain;
        gain.gainDb = -6.0f;
        return a->applyEffect (gain, {}, std::move (channels));
    }
};

TEST_F (DocumentTools, ListFilesShowsEveryOpenDocument)
{
    // Has a sample rate but no audio, so it must be listed with zero channels and zero duration.
    AudioDocument recorded;
    recorded.sampleRate = 96000.0;
    // The provider refers to the local document above, so it must not be called once the test body
    // has ended.
    executor.openDocumentsProvider = [&]
    {
        // Three entries go in and two come out: the one with a null document is left out, and the
        // ids 1 and 4 are passed on rather than renumbered.
        return std::vector<OpenDoc> { { 1, "a.wav", a.get(), true }, { 4, "Untitled", &recorded, false }, { 5, "gone", nullptr, false } };
    };
    const auto files = call ("list_files")["files"];
    ASSERT_EQ (files.size(), 2u);
    EXPECT_EQ (files[0], (json { { "id", 1 }, { "name", "a.wav" }, { "active", true }, { "sample_rate", rate }, { "channels", 2 }, { "duration_s", 10.0 } }));
    EXPECT_EQ (files[1], (json { { "id", 4 }, { "name", "Untitled" }, { "active", false }, { "sample_rate", 96000.0 }, { "channels", 0 }, { "duration_s", 0.0 } }));
}

TEST_F (DocumentTools, ListSnippetsShowsAudioClipsOnly)
{
    const auto folder = testsignals::makeTempFolder ("executor-snippets");
    {
        // The inner block ends the library's life before its folder is deleted.
        SnippetLibrary library (folder);
        // 22050 frames at 44100 Hz give the 0.5 s expected in the list. The return value is the
        // snippet's index, so the effect chain that follows gets 1.
        ASSERT_EQ (library.addFromBuffer ("kick", testsignals::constant (2, 22050, 0.5f), 44100.0), 0);
        ASSERT_EQ (library.addEffect ("chain", { Snippet::EffectStep { "Gain", {}, {}, {} } }), 1);
        // Pushed straight into the list to get a snippet with frames but a rate of zero. Its
        // duration must come out as 0.0, not as the result of dividing 100 by zero.
        Snippet unrated;
        unrated.name = "no rate";
        unrated.sampleRate = 0.0;
        unrated.frames = 100;
        unrated.channels = 1;
        library.snippets.push_back (unrated);

        executor.activeDocument = nullptr; // the list needs no document
        executor.snippetLibrary = &library;
        EXPECT_EQ (call ("list_snippets"),
                   (json { { "snippets", json::array ({ { { "name", "kick" }, { "duration_s", 0.5 }, { "sample_rate", 44100.0 }, { "channels", 2 } }, { { "name", "no rate" }, { "duration_s", 0.0 }, { "sample_rate", 0.0 }, { "channels", 1 } } }) } }));
        // The executor holds a plain pointer, which would dangle once the library goes out of
        // scope.
        executor.snippetLibrary = nullptr;
    }
    folder.deleteRecursively();
}

TEST_F (DocumentTools, NotesGoToTheNearestSample)
{
    // At 48 kHz, 1.00001 s is sample 48000.48, which lands on 48000; 1.5 s is exactly 72000.
    EXPECT_EQ (call ("add_annotation", R"({"start_s": 1.00001, "end_s": 1.5, "text": "hit"})"),
               (json { { "applied", "add_annotation" }, { "id", 1 }, { "file", fileA } }));
    // Reversed times are put in order, 3 s before 4 s. The author given here is kept, while the
    // first note, which names none, gets "agent".
    call ("add_annotation", R"({"start_s": 4, "end_s": 3, "text": "swapped", "author": "user"})");
    ASSERT_EQ (a->annotations.size(), 2u);
    EXPECT_EQ (a->annotations[0].start, 48000);
    EXPECT_EQ (a->annotations[0].end, 72000);
    EXPECT_EQ (a->annotations[0].author, "agent");
    EXPECT_EQ (a->annotations[1].start, seconds (3));
    EXPECT_EQ (a->annotations[1].end, seconds (4));

    EXPECT_EQ (call ("update_annotation", R"({"id": 2, "text": "renamed"})")["applied"], "update_annotation");
    EXPECT_EQ (call ("delete_annotation", R"({"id": 1})")["applied"], "delete_annotation");
    // The remaining note keeps id 2 after note 1 is gone, and the update changed its text but not
    // its times or author.
    const auto notes = call ("get_annotations")["annotations"];
    EXPECT_EQ (notes, (json::array ({ { { "id", 2 }, { "start_s", 3.0 }, { "end_s", 4.0 }, { "text", "renamed" }, { "author", "user" } } })));
}

TEST_F (DocumentTools, ArgumentChecksAnswerBeforeAnyChange)
{
    // Gives the document an effect with id 1, so cases that name it get past the lookup and fail
    // on the parameter or the missing value instead.
    placeGain();
    const auto stepsBefore = a->history.getNumSteps();
    // Each case is a tool, its raw input and the exact error. An integer argument written as 1.0
    // or 2.0 counts as a wrong type. 4294967297 is 2^32 + 1, which would pass as 1 if it were cut
    // to 32 bits before the range check. The rates 999.5 and 384000.5 lie half a hertz outside the
    // limits, so rounding or truncating first could let one of them in. The region from 20 to 30 s
    // lies wholly past the end of the ten-second file and so comes out empty.
    const std::vector<std::tuple<const char*, const char*, std::string>> cases {
        { "add_annotation", R"({"start_s": 1, "text": "x"})", "add_annotation requires numeric start_s, end_s and a text string." },
        { "add_annotation", R"({"start_s": "1", "end_s": 2, "text": "x"})", "add_annotation requires numeric start_s, end_s and a text string." },
        { "update_annotation", R"({"id": 1.0, "text": "x"})", "update_annotation requires an integer id and a text string." },
        { "update_annotation", R"({"id": 9, "text": "x"})", "No annotation with id 9." },
        { "delete_annotation", R"({"id": "1"})", "delete_annotation requires an integer id." },
        { "delete_annotation", R"({"id": 9})", "No annotation with id 9." },
        { "convert_channels", R"({"channels": 2.0})", "convert_channels requires an integer 'channels' (1 or 2)." },
        { "convert_channels", R"({})", "convert_channels requires an integer 'channels' (1 or 2)." },
        { "convert_channels", R"({"channels": 3})", "channels must be 1 (mono) or 2 (stereo)." },
        { "convert_channels", R"({"channels": 4294967297})", "channels must be 1 (mono) or 2 (stereo)." },
        { "set_sample_rate", R"({"rate": "44100"})", "set_sample_rate requires a numeric 'rate' in Hz." },
        { "set_sample_rate", R"({"rate": 999.5})", "rate must be between 1000 and 384000 Hz." },
        { "set_sample_rate", R"({"rate": 384000.5})", "rate must be between 1000 and 384000 Hz." },
        { "set_beat_grid", R"({})", "set_beat_grid requires a numeric 'bpm'." },
        { "set_beat_grid", R"({"bpm": 19.9})", "bpm must be between 20 and 400." },
        { "set_effect_param", R"({"id": 1, "param_id": "db"})", "set_effect_param requires id, param_id, and value." },
        { "set_effect_param", R"({"id": 42, "param_id": "db", "value": 1})", "No effect with id 42." },
        { "set_effect_param", R"({"id": 1, "param_id": "x", "value": 1})", "Effect 1 has no parameter 'x'." },
        { "set_effect_enabled", R"({"id": 1})", "set_effect_enabled requires id and enabled." },
        { "set_effect_enabled", R"({"id": 42, "enabled": false})", "No effect with id 42." },
        { "delete_effect", R"({})", "delete_effect requires id." },
        { "delete_effect", R"({"id": 42})", "No effect with id 42." },
        { "delete_section", R"({"start_s": 20, "end_s": 30})", "delete_section: region is empty — provide start_s/end_s or make a selection first." },
        { "cut_section", R"({"start_s": 2, "end_s": 2})", "cut_section: region is empty — provide start_s/end_s or make a selection first." },
        { "paste", R"({"file": 2})", "paste needs 'at_s' (seconds) when targeting a non-active file, or make a selection in the active file." },
    };
    // With audio in the clipboard, the paste case can fail only for its missing position.
    AudioClipboard::instance().set (std::make_shared<const SourceAudio::Version> (
                                        std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 100, 0.1f))),
                                    rate);
    // A usable selection is present on purpose: a complete pair of times that comes out empty must
    // be refused rather than replaced by the selection, and a paste into file 2 must not borrow
    // the active file's selection.
    liveSelection = { seconds (1), seconds (2) };
    for (const auto& [tool, input, error] : cases)
    {
        SCOPED_TRACE (std::string (tool) + " " + input);
        EXPECT_EQ (call (tool, input), (json { { "error", error } }));
    }
    // A refusal may leave no undo step behind, and the gain, both lengths and the channel count
    // must be as they were.
    EXPECT_EQ (a->history.getNumSteps(), stepsBefore);
    EXPECT_EQ (a->find (1)->effect->getParameters()[0].value, -6.0f);
    EXPECT_EQ (a->getLength(), seconds (10));
    EXPECT_EQ (b->getLength(), seconds (6));
    EXPECT_EQ (a->source.getNumChannels(), 2);
}

TEST_F (DocumentTools, FormatChanges)
{
    EXPECT_EQ (call ("convert_channels", R"({"channels": 1})"), (json { { "applied", "convert_channels" }, { "channels", 1 }, { "file", fileA } }));
    EXPECT_EQ (a->source.getNumChannels(), 1);
    // Converts b through "file" while a stays the active document.
    EXPECT_EQ (call ("set_sample_rate", R"({"file": 2, "rate": 384000})"), (json { { "applied", "set_sample_rate" }, { "rate", 384000.0 }, { "file", fileB } }));
    EXPECT_EQ (b->sampleRate, 384000.0);
    // Six seconds at 384 kHz are 2,304,000 samples; the tolerance of 8 leaves room for rounding in
    // the resampler.
    EXPECT_NEAR ((double) b->getLength(), 6.0 * 384000.0, 8.0);

    // A rate the file would be too long at is refused, and the answer says so.
    a->insertSilence (0, 1'200'000'000);
    // The document now holds 1,200,480,000 samples at 48 kHz, and four times the rate would need
    // about 4.8 billion.
    const auto refused = call ("set_sample_rate", R"({"rate": 192000})");
    ASSERT_TRUE (refused.contains ("error")) << refused.dump();
    // The expected text is built from the document's own refusal, so a change to that wording does
    // not break the test.
    EXPECT_EQ (refused["error"], (a->resampleRefusal (192000.0) + " The file was not converted and stays as it was.").toStdString());
    EXPECT_NE (a->sampleRate, 192000.0);
}

// The deletions build on one another: the length goes from 10 s to 7, then 6.5, then 6.
TEST_F (DocumentTools, DeleteSectionRanges)
{
    // Explicit seconds are truncated and ordered.
    EXPECT_EQ (call ("delete_section", R"({"start_s": 5, "end_s": 2})"),
               (json { { "applied", "delete_section" }, { "start_s", 2.0 }, { "end_s", 5.0 }, { "deleted_s", 3.0 }, { "file", fileA } }));
    EXPECT_EQ (a->getLength(), seconds (7));

    // Half a pair falls back to the live selection.
    liveSelection = { seconds (1), seconds (1.5) };
    // The lone start_s of 2 is ignored, and the half second from 1 to 1.5 s goes.
    EXPECT_EQ (call ("delete_section", R"({"start_s": 2})")["deleted_s"], 0.5);
    EXPECT_EQ (a->getLength(), seconds (6.5));

    // Beyond the end: clamped.
    EXPECT_EQ (call ("delete_section", R"({"start_s": 6, "end_s": 60})")["end_s"], 6.5);
    // The end was cut back from 60 to 6.5 s, so only half a second was removed.
    EXPECT_EQ (a->getLength(), seconds (6));
}

TEST_F (DocumentTools, CopyCutAndPaste)
{
    // Fills the clipboard for the paste below and leaves the source file's length alone.
    const auto copied = call ("copy_section", R"({"start_s": 0, "end_s": 1})");
    EXPECT_EQ (copied, (json { { "applied", "copy_section" }, { "start_s", 0.0 }, { "end_s", 1.0 }, { "duration_s", 1.0 }, { "file", fileA } }));
    EXPECT_EQ (a->getLength(), seconds (10));

    // Past the end of the other file: appended at its end, its live selection untouched.
    const auto pasted = call ("paste", R"({"file": 2, "at_s": 100})");
    EXPECT_EQ (pasted, (json { { "applied", "paste" }, { "at_s", 6.0 }, { "inserted_s", 1.0 }, { "new_start_s", 6.0 }, { "new_end_s", 7.0 }, { "file", fileB } }));
    EXPECT_EQ (b->getLength(), seconds (7));
    // The clipboard holds stereo audio, yet the mono file stays mono after the paste.
    EXPECT_EQ (b->source.getNumChannels(), 1);
    EXPECT_TRUE (shownSelections.empty());

    // Cutting on the active file leaves an empty selection at the cut.
    EXPECT_EQ (call ("cut_section", R"({"start_s": 2, "end_s": 4})")["duration_s"], 2.0);
    // The cut took two seconds out and also replaced the clipboard's one second, which the last
    // paste relies on.
    EXPECT_EQ (a->getLength(), seconds (8));
    ASSERT_EQ (shownSelections.size(), 1u);
    EXPECT_EQ (shownSelections.back().start, seconds (2));
    EXPECT_EQ (shownSelections.back().end, seconds (2));

    // Pasting without "at_s" replaces the live selection and shows what went in.
    liveSelection = { seconds (1), seconds (3) };
    // Two seconds from the cut replace the two selected seconds, so the length stays at 8 s.
    EXPECT_EQ (call ("paste")["inserted_s"], 2.0);
    EXPECT_EQ (a->getLength(), seconds (8));
    EXPECT_EQ (shownSelections.back().start, seconds (1));
    EXPECT_EQ (shownSelections.back().end, seconds (3));
}

TEST_F (DocumentTools, PasteWithAnEmptyClipboard)
{
    auto& clipboard = AudioClipboard::instance();
    // The clipboard is one shared instance, so its audio is taken out only for this call and put
    // back afterwards for whatever runs next.
    const auto kept = std::exchange (clipboard.audio, nullptr);
    EXPECT_EQ (call ("paste", R"({"at_s": 1})"), (json { { "error", "Clipboard is empty — copy_section or cut_section first." } }));
    clipboard.audio = kept;
}

TEST_F (DocumentTools, EffectStack)
{
    // These two get ids 1 and 2, which the calls below use as literals.
    const int whole = placeGain();
    const int right = placeGain ({ 1 });

    const auto listed = call ("list_effects")["effects"];
    ASSERT_EQ (listed.size(), 2u);
    EXPECT_EQ (listed[0]["region"], (json { { "full_file", true } }));
    EXPECT_EQ (listed[0]["channels"], "all");
    EXPECT_EQ (listed[1]["channels"], "right");
    EXPECT_EQ (listed[0]["name"], "Gain");
    EXPECT_EQ (listed[0]["parameters"][0]["id"], "db");

    // Taken after both placements, so that the parameter change can be shown to add exactly one
    // undo step.
    const auto steps = a->history.getNumSteps();
    const auto changed = call ("set_effect_param", R"({"id": 1, "param_id": "db", "value": 3.5})");
    EXPECT_EQ (changed["applied"], "set_effect_param");
    EXPECT_EQ (changed["effect"], "Gain");
    EXPECT_EQ (changed["param_id"], "db");
    EXPECT_EQ (changed["value"], 3.5);
    // The unit is compared with the effect's own, so the answer cannot drift from it.
    EXPECT_EQ (changed["unit"], a->find (whole)->effect->getParameters()[0].unit.toStdString());
    EXPECT_EQ (a->find (whole)->effect->getParameters()[0].value, 3.5f);
    EXPECT_EQ (a->history.getNumSteps(), steps + 1);

    EXPECT_EQ (call ("set_effect_enabled", R"({"id": 2, "enabled": false})"),
               (json { { "applied", "set_effect_enabled" }, { "id", 2 }, { "effect", "Gain" }, { "enabled", false }, { "file", fileA } }));
    EXPECT_FALSE (a->find (right)->enabled);

    EXPECT_EQ (call ("delete_effect", R"({"id": 2})"), (json { { "applied", "delete_effect" }, { "id", 2 }, { "effect", "Gain" }, { "file", fileA } }));
    EXPECT_EQ (a->find (right), nullptr);
}

// An effect whose region an edit removed cannot be switched back on; the answer says so.
TEST_F (DocumentTools, OrphanedEffectReportsTheStateInForce)
{
    const int id = placeGain();
    auto* instance = a->find (id);
    // Sets the state by hand instead of making an edit that would orphan the effect.
    instance->orphaned = true;
    instance->enabled = false;
    const auto result = call ("set_effect_enabled", R"({"id": 1, "enabled": true})");
    // The call still counts as applied; only "enabled" and the added "reason" tell that the effect
    // stayed off.
    EXPECT_EQ (result["applied"], "set_effect_enabled");
    EXPECT_EQ (result["enabled"], false);
    EXPECT_TRUE (result.contains ("reason"));
    EXPECT_FALSE (a->find (id)->enabled);
}

#if DOREZ_NEURAL_MODELS
// The beat analysis classifies the audio first: stand-in classifiers decide what it hears.
class BeatGridTool : public DocumentTools
{
protected:
    // Replaces the audio of a with ten seconds of clicks at 120 bpm, so there are beats to find.
    void SetUp() override
    {
        a->setAudio (testsignals::clickTrack (2, (int) (10 * rate), rate, 120.0, 0.25), rate, 24);
    }

    // Keeps what one test's classifier left in the caches from reaching the next test, which may
    // use another variant.
    void TearDown() override { NeuralCaches::clearAll(); }

    static ScopedEnv classifier (const char* variant)
    {
        return ScopedEnv ("QEL_YAMNET_DIR", standin::path ("classifier").getChildFile (variant).getFullPathName().toStdString());
    }
};

TEST_F (BeatGridTool, ClampsTheMeterAndAnchor)
{
    const auto env = classifier ("music");
    // Every value but the tempo is out of range: 0 beats per bar becomes 1, a beat unit of 64
    // becomes 32, and an anchor of -3 s becomes 0.
    const auto result = call ("set_beat_grid", R"({"bpm": 100, "beats_per_bar": 0, "beat_unit": 64, "anchor_s": -3})");
    EXPECT_EQ (result["applied"], "set_beat_grid");
    EXPECT_EQ (result["bpm"], 100.0);
    EXPECT_EQ (result["beats_per_bar"], 1);
    EXPECT_EQ (result["beat_unit"], 32);
    EXPECT_EQ (result["anchor_s"], 0.0);
    EXPECT_EQ (result["context"], "music");
    EXPECT_FALSE (result.contains ("warning"));
    EXPECT_TRUE (a->beatGrid.set);
    EXPECT_EQ (a->beatGrid.author, "agent");
    EXPECT_EQ (a->beatGrid.beatsPerBar, 1);

    const auto grid = call ("get_beat_grid");
    EXPECT_EQ (grid["set"], true);
    // Reading the grid back must count the same beats as the call that set it.
    EXPECT_EQ (grid["beat_count"], result["beat_count"]);
}

TEST_F (BeatGridTool, SpeechLeavesTheGridUnset)
{
    const auto env = classifier ("speech");
    // The answer carries a warning but neither "applied" nor "error", and no undo step is made.
    EXPECT_EQ (call ("set_beat_grid", R"({"bpm": 120})"),
               (json { { "warning", "No musical content detected (speech). Beat grid not set." }, { "context", "speech" } }));
    EXPECT_FALSE (a->beatGrid.set);
    EXPECT_EQ (a->history.getNumSteps(), 0);
}

// A long take in pieces is analysed a block at a time: the analysis holds the classifier's 16 kHz
// signal and its own frames, no mix of the take at its own rate, and finds what it finds in the
// same audio in one buffer.
TEST_F (BeatGridTool, ATakeInPiecesIsAnalysedWithoutAMixOfIt)
{
    const auto env = classifier ("music");
    a->setAudio (testsignals::clickTrack (2, (int) (60 * rate), rate, 120.0, 0.25), rate, 24);
    // The inserted second splits the take, which the check on the number of pieces confirms;
    // without that split the test would prove nothing.
    a->insertSilence (seconds (30), seconds (1));
    const auto rendered = a->getRenderedShare();
    ASSERT_GT (rendered->numPieces(), 1u);
    // 61 s of stereo floats at 48 kHz come to 23,424,000 bytes, so the limit below is 7,808,000.
    const auto takeBytes = (long long) sizeof (float) * rendered->getNumChannels() * rendered->getNumSamples();
    // Gives b the same samples in one buffer, to serve as the reference.
    b->setAudio (rendered->toBuffer(), rate, 24);

    executor.activeDocument = b.get();
    const auto inOneBuffer = call ("set_beat_grid", R"({"bpm": 120})");
    ASSERT_EQ (inOneBuffer["applied"], "set_beat_grid") << inOneBuffer.dump();

    executor.activeDocument = a.get();
    // Created only after the reference run, so that run's memory is not counted. The skip below
    // leaves the test, so the comparison of the two answers also runs only where the heap is
    // counted.
    const documenttest::HeapPeak heap;
    if (! heap.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";
    auto inPieces = call ("set_beat_grid", R"({"bpm": 120})");
    // The 16 kHz signal is a sixth of the take; one mix at its own rate would be half of it.
    EXPECT_LT (heap.bytes(), takeBytes / 3);
    // The answers name different files, the one difference allowed between them.
    inPieces["file"] = inOneBuffer["file"];
    EXPECT_EQ (inPieces, inOneBuffer);
}

TEST_F (BeatGridTool, MixedContentWarns)
{
    const auto env = classifier ("music_music_speech");
    const auto result = call ("set_beat_grid", R"({"bpm": 120, "anchor_s": 0.5})");
    EXPECT_EQ (result["applied"], "set_beat_grid");
    EXPECT_EQ (result["context"], "mixed");
    EXPECT_EQ (result["warning"], "Mixed speech + music: beats detected from the musical part only.");
    // Half a second at 48 kHz is sample 24000; mixed content sets the grid in spite of its
    // warning.
    EXPECT_EQ (a->beatGrid.anchor, 24000);
}
#endif
}
