// The executor's frame: which error answers first, the channel argument, the "AI edits"
// grouping of one request, and that no argument of the model can make it throw.
#include "tests/agent/tools/ExecutorFixture.h"

#include "document/GestureRecorder.h"
#include "tests/support/TestSignals.h"

#include <tuple>

using nlohmann::json;

namespace
{
const std::string channelMessage = "channel must be 'all' or a channel that exists in the file (by name, abbreviation, or 1-based index).";

class ToolExecutorFrame : public ExecutorFixture
{
};

struct ErrorCase
{
    const char* tool;
    const char* input;
    std::string error;
};

TEST_F (ToolExecutorFrame, ErrorsAnswerInTheirOrder)
{
    const std::vector<ErrorCase> cases {
        { "analyze_dynamics", R"({"file": 2.0})", "'file' must be an integer id from list_files." },
        { "foo", R"({"file": "2"})", "'file' must be an integer id from list_files." },
        { "delete_section", R"({"file": 99})", "No open file with id 99. Call list_files." },
        { "foo", R"({"file": -1, "channel": "9"})", "No open file with id -1. Call list_files." },
        { "foo", R"({"channel": "3"})", channelMessage },
        { "foo", R"({"channel": "rear left"})", channelMessage },
        { "foo", "{}", "Unknown tool: foo" },
        { "apply_gain", R"({"channel": "3"})", channelMessage },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.tool) + " " + c.input);
        const auto result = call (c.tool, c.input);
        EXPECT_EQ (result.value ("error", ""), c.error);
    }
    EXPECT_EQ (call ("foo").value ("unknown_tool", false), true);
    EXPECT_FALSE (call ("foo", R"({"channel": "3"})").contains ("unknown_tool"));
}

TEST_F (ToolExecutorFrame, WithoutAudioOnlyTheListsAnswer)
{
    executor.activeDocument = nullptr;
    for (const auto* tool : { "foo", "analyze_dynamics", "undo", "add_annotation" })
        EXPECT_EQ (call (tool).value ("error", ""), "No audio is loaded.") << tool;
    EXPECT_EQ (call ("list_files")["files"].size(), 2u);
    EXPECT_TRUE (call ("list_snippets")["snippets"].empty());
    // "file" still reaches an open document when no tab is active.
    EXPECT_TRUE (call ("get_annotations", R"({"file": 2})").contains ("annotations"));

    AudioDocument empty;
    executor.activeDocument = &empty;
    EXPECT_EQ (call ("foo").value ("error", ""), "No audio is loaded.");
    EXPECT_EQ (call ("detect_clipping").value ("error", ""), "No audio is loaded.");
}

TEST_F (ToolExecutorFrame, LiveSelectionBeyondTheEndIsEmpty)
{
    liveSelection = { seconds (20), seconds (30) };
    EXPECT_EQ (call ("analyze_dynamics").value ("error", ""), "Selection is empty.");
    EXPECT_EQ (call ("foo").value ("error", ""), "Selection is empty.");
    // Another file is measured whole whatever the active one's selection.
    EXPECT_TRUE (call ("analyze_dynamics", R"({"file": 2})").contains ("peak_db"));
    // "file": null is no "file".
    EXPECT_EQ (call ("analyze_dynamics", R"({"file": null})").value ("error", ""), "Selection is empty.");
}

// Whatever the model sends, the answer is an error object and the document is untouched.
TEST_F (ToolExecutorFrame, MalformedArgumentsAnswerWithAnError)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "list_files", "[1, 2]" },
        { "analyze_dynamics", "\"text\"" },
        { "foo", "null" },
        { "analyze_spectrum", R"({"bands": "many"})" },
        { "analyze_spectrum", R"({"scale": 3})" },
        { "loudness_curve", R"({"window_s": [1]})" },
        { "spectrogram", R"({"width": 1.5})" },
        { "add_annotation", R"({"start_s": 1, "end_s": 2, "text": "x", "author": 7})" },
        { "set_effect_param", R"({"id": "1", "param_id": "db", "value": 3})" },
        { "set_effect_enabled", R"({"id": 1, "enabled": "yes"})" },
        { "set_beat_grid", R"({"bpm": 120, "beats_per_bar": "four"})" },
        { "delete_section", R"({"start_s": "1", "end_s": 2})" },
        { "foo", R"({"channel": 2})" },
        { "apply_gain", R"({"channel": {"left": true}})" },
    };
    for (const auto& [tool, input] : cases)
    {
        SCOPED_TRACE (std::string (tool) + " " + input);
        json result;
        EXPECT_NO_THROW (result = call (tool, input));
        ASSERT_TRUE (result.is_object());
        EXPECT_TRUE (result.contains ("error"));
        EXPECT_FALSE (result.contains ("applied"));
    }
    EXPECT_TRUE (a->annotations.empty());
    EXPECT_EQ (a->getLength(), seconds (10));
    EXPECT_EQ (a->history.getNumSteps(), 0);
    EXPECT_EQ (call ("analyze_spectrum", R"({"bands": "many"})")["error"], "analyze_spectrum: 'bands' must be an integer.");
}

// Arguments built in code, not parsed from a reply, may hold any bytes.
TEST_F (ToolExecutorFrame, TextThatIsNotUtf8AnswersWithAnError)
{
    const std::vector<std::tuple<const char*, const char*, std::string>> cases {
        { "analyze_spectrum", "scale", "\xf0" },                           // a sequence cut short at the end
        { "analyze_spectrum", "scale", std::string ("er\xe2\x82") + "b" }, // cut short before more text
        { "apply_gain", "channel", "\xc0\xaf" },                           // an overlong '/'
        { "apply_gain", "channel", "\xed\xa0\x80" },                       // a surrogate
        { "apply_gain", "channel", "\xf4\x90\x80\x80" },                   // past U+10FFFF
        { "apply_gain", "channel", "\x80left" },                           // a lone continuation byte
        { "add_annotation", "text", "\xff" },
    };
    liveSelection = { 0, seconds (1) };
    for (const auto& [tool, key, bytes] : cases)
    {
        SCOPED_TRACE (std::string (tool) + " " + key);
        json input { { "start_s", 1 }, { "end_s", 2 }, { "text", "note" } };
        input[key] = bytes;
        const auto result = executor.execute (tool, input);
        EXPECT_EQ (result.value ("error", ""), std::string (tool) + ": '" + key + "' must be UTF-8 text.");
    }
    EXPECT_TRUE (a->annotations.empty());
    EXPECT_EQ (a->history.getNumSteps(), 0);

    // Every well-formed sequence length still reads.
    json note { { "start_s", 1 }, { "end_s", 2 }, { "text", "caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5" } };
    EXPECT_EQ (executor.execute ("add_annotation", note).value ("applied", ""), "add_annotation");
    ASSERT_EQ (a->annotations.size(), 1u);
    EXPECT_EQ (a->annotations[0].text, juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x8e\xb5"));
}

struct ChannelCase
{
    const char* value;
    int numChannels;
    std::vector<int> channels;
    bool ok;
    std::string label;
};

TEST (ParseChannels, ReadsTheChannelWords)
{
    const std::vector<ChannelCase> cases {
        { "BOTH", 2, {}, true, "all" },
        { " all ", 2, {}, true, "all" },
        { "", 2, {}, true, "all" },
        { "2", 2, { 1 }, true, "right" },
        { "L", 2, { 0 }, true, "left" },
        { "ch2", 2, { 1 }, true, "right" },
        { "3", 2, {}, false, "all" },
        { "0", 2, {}, false, "all" },
        { "1", 1, { 0 }, true, "mono" },
        { "right", 1, {}, false, "all" },
        { "c", 6, { 2 }, true, "centre" },
        { "lfe", 6, { 3 }, true, "lfe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("'") + c.value + "' on " + std::to_string (c.numChannels));
        const auto layout = juce::AudioChannelSet::canonicalChannelSet (c.numChannels);
        const auto spec = parseChannels (json { { "channel", c.value } }, layout);
        EXPECT_EQ (spec.channels, c.channels);
        EXPECT_EQ (spec.ok, c.ok);
        if (c.ok)
        {
            EXPECT_EQ (spec.label, c.label);
        }
    }
    const auto absent = parseChannels (json::object(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (absent.ok && absent.channels.empty() && absent.label == "all");
}

TEST_F (ToolExecutorFrame, OneRequestLeavesOneStepPerDocument)
{
    beginRequest();
    EXPECT_EQ (call ("add_annotation", R"({"start_s": 1, "end_s": 2, "text": "intro"})")["applied"], "add_annotation");
    EXPECT_EQ (call ("delete_section", R"({"start_s": 2, "end_s": 3})")["applied"], "delete_section");
    EXPECT_EQ (call ("add_annotation", R"({"file": 2, "start_s": 0, "end_s": 1, "text": "b"})")["applied"], "add_annotation");
    EXPECT_TRUE (call ("analyze_dynamics", R"({"file": 2})").contains ("peak_db"));
    endRequest();

    for (auto* doc : { a.get(), b.get() })
    {
        EXPECT_FALSE (doc->history.isInTransaction());
        EXPECT_EQ (doc->history.getNumSteps(), 1);
        EXPECT_EQ (doc->history.getUndoName(), "AI edits");
    }
    EXPECT_FALSE (executor.agentEditsActive);

    // The whole request goes back in one undo.
    a->undo();
    EXPECT_TRUE (a->annotations.empty());
    EXPECT_EQ (a->getLength(), seconds (10));
}

TEST_F (ToolExecutorFrame, MeasuringFailingAndUnknownCallsLeaveNoStep)
{
    beginRequest();
    call ("analyze_dynamics");
    call ("get_annotations");
    call ("list_effects", R"({"file": 2})");
    call ("foo");
    call ("delete_annotation", R"({"id": 7})");
    call ("list_files");
    endRequest();
    for (auto* doc : { a.get(), b.get() })
    {
        EXPECT_FALSE (doc->history.isInTransaction());
        EXPECT_EQ (doc->history.getNumSteps(), 0);
    }
}

TEST_F (ToolExecutorFrame, UndoMidRequestClosesTheGroupFirst)
{
    beginRequest();
    call ("add_annotation", R"({"start_s": 1, "end_s": 2, "text": "one"})");
    call ("add_annotation", R"({"start_s": 3, "end_s": 4, "text": "two"})");
    call ("add_annotation", R"({"file": 2, "start_s": 0, "end_s": 1, "text": "b"})");

    const auto undone = call ("undo");
    EXPECT_EQ (undone, (json { { "undone", true }, { "operation", "AI edits" }, { "file", fileA } }));
    EXPECT_TRUE (a->annotations.empty());
    EXPECT_FALSE (executor.agentEditsActive);
    // The other document's group was closed too, as its own step.
    EXPECT_FALSE (b->history.isInTransaction());
    EXPECT_EQ (b->history.getUndoName(), "AI edits");

    // An edit after the undo is a step of its own.
    call ("add_annotation", R"({"start_s": 5, "end_s": 6, "text": "three"})");
    endRequest();
    EXPECT_EQ (a->history.getNumSteps(), 1);
    EXPECT_NE (a->history.getUndoName(), "AI edits");
    EXPECT_EQ (a->annotations.size(), 1u);

    const auto redoNothing = call ("redo");
    EXPECT_EQ (redoNothing, (json { { "redone", false }, { "message", "Nothing to redo." } }));
}

// A gesture of the user's still running when the assistant undoes is recorded first: the undo
// takes back that gesture, and names it.
TEST_F (ToolExecutorFrame, UndoTakesBackAGestureOfTheUsersStillRunning)
{
    const auto note = a->addAnnotation (seconds (1), seconds (2), "one", "user");
    GestureRecorder drag (*a, "Edit item");
    drag.setNoteRange (note, seconds (3), seconds (4));

    const auto undone = call ("undo");
    ASSERT_EQ (a->annotations.size(), 1u); // the note's own step stays
    EXPECT_EQ (a->annotations.front().start, seconds (1));
    ASSERT_TRUE (a->history.canRedo());
    EXPECT_EQ (undone, (json { { "undone", true }, { "operation", a->history.getRedoName().toStdString() }, { "file", fileA } }));
}

TEST_F (ToolExecutorFrame, UndoWithEmptyHistoryStillEndsTheGroup)
{
    beginRequest();
    call ("add_annotation", R"({"file": 2, "start_s": 0, "end_s": 1, "text": "b"})");
    EXPECT_EQ (call ("undo"), (json { { "undone", false }, { "message", "Nothing to undo." } }));
    EXPECT_FALSE (b->history.isInTransaction());
    EXPECT_EQ (b->history.getUndoName(), "AI edits");
}

// A tab closed while the request runs: ending the request must not touch its document.
TEST_F (ToolExecutorFrame, ClosedTabIsDroppedFromTheGroup)
{
    beginRequest();
    call ("add_annotation", R"({"file": 2, "start_s": 0, "end_s": 1, "text": "b"})");
    call ("add_annotation", R"({"start_s": 0, "end_s": 1, "text": "a"})");
    b.reset();
    EXPECT_EQ (call ("get_annotations", R"({"file": 2})")["error"], "No open file with id 2. Call list_files.");
    endRequest();
    EXPECT_EQ (a->history.getUndoName(), "AI edits");
    EXPECT_TRUE (executor.agentEditDocuments.empty());
}

// The user moves to another tab while a request runs: its calls without "file" stay on the
// document that was in front when it was sent, and say which file they changed.
TEST_F (ToolExecutorFrame, ARequestKeepsTheDocumentItWasSentAbout)
{
    liveSelection = { seconds (1), seconds (2) };
    beginRequest();
    executor.activeDocument = b.get();
    liveSelection = { 0, seconds (3) }; // b's own selection

    // The selection a had when the request was sent still narrows it.
    EXPECT_DOUBLE_EQ (call ("get_selection_info")["duration_s"].get<double>(), 1.0);
    const auto gained = call ("apply_gain", R"({"db": -6})");
    EXPECT_EQ (gained["file"], (json { { "id", 1 }, { "name", "a.wav" } })) << gained.dump();
    EXPECT_EQ (a->effects.size(), 1u);
    EXPECT_TRUE (b->effects.empty());
    // Only the tab in front shows a selection that a tool may move.
    EXPECT_TRUE (call ("set_selection", R"({"start_s": 0, "end_s": 1})").contains ("error"));
    EXPECT_TRUE (shownSelections.empty());

    // Back in front, a follows its live selection again.
    executor.activeDocument = a.get();
    liveSelection = { seconds (4), seconds (7) };
    EXPECT_DOUBLE_EQ (call ("get_selection_info")["duration_s"].get<double>(), 3.0);
    executor.activeDocument = b.get();
    endRequest();
    EXPECT_EQ (a->history.getUndoName(), "AI edits");
    EXPECT_EQ (b->history.getNumSteps(), 0);

    // Outside a request the tab in front is the default.
    EXPECT_EQ (call ("add_annotation", R"({"start_s": 0, "end_s": 1, "text": "b"})")["file"], (json { { "id", 2 }, { "name", "b.wav" } }));
}

// A paste that names no position goes where the request's other edits go, also once the user
// has moved to another tab: over the selection its document was sent with.
TEST_F (ToolExecutorFrame, APasteAfterATabSwitchFollowsTheRequestsDocument)
{
    struct Case
    {
        const char* input;
        Selection sentWith; // a's selection when the request was sent
        int pastedInto;     // the file id
        double atS;
        double lengthAfterS;
    };
    // b, in front once the request runs, has its caret at 3 s; the clipboard holds 0.5 s.
    const Case cases[] = {
        { "{}", { seconds (1), seconds (2) }, 1, 1.0, 9.5 },
        { "{}", { seconds (2), seconds (2) }, 1, 2.0, 10.5 },
        { R"({"file": 1})", { seconds (1), seconds (2) }, 1, 1.0, 9.5 },
        { R"({"file": 2})", { seconds (1), seconds (2) }, 2, 3.0, 6.5 },
        { R"({"at_s": 4})", { seconds (1), seconds (2) }, 1, 4.0, 10.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.input) + " at " + std::to_string (c.sentWith.start));
        a->setAudio (testsignals::sine (2, (int) seconds (10), rate, 440.0, 0.5f), rate, 24);
        b->setAudio (testsignals::noise (1, (int) seconds (6), 0.25f), rate, 16);
        executor.activeDocument = a.get();
        liveSelection = {};
        ASSERT_FALSE (call ("copy_section", R"({"start_s": 0, "end_s": 0.5})").contains ("error"));
        liveSelection = c.sentWith;
        beginRequest();
        executor.activeDocument = b.get();
        liveSelection = { seconds (3), seconds (3) };
        shownSelections.clear();

        const auto pasted = call ("paste", c.input);
        EXPECT_EQ (pasted.value ("error", ""), "");
        EXPECT_EQ (pasted["file"]["id"], c.pastedInto);
        EXPECT_DOUBLE_EQ (pasted.value ("at_s", -1.0), c.atS);
        const auto* into = c.pastedInto == 1 ? a.get() : b.get();
        const auto* other = c.pastedInto == 1 ? b.get() : a.get();
        EXPECT_EQ (into->getLength(), seconds (c.lengthAfterS));
        EXPECT_EQ (other->getLength(), seconds (c.pastedInto == 1 ? 6 : 10));
        // Only the tab in front shows what went in.
        EXPECT_EQ (shownSelections.size(), c.pastedInto == 2 ? 1u : 0u);
        endRequest();
    }
}

TEST_F (ToolExecutorFrame, ARequestWhoseDocumentWasClosedAnswersItsCallsWithAnError)
{
    beginRequest();
    executor.activeDocument = b.get();
    a.reset();
    for (const auto* tool : { "apply_gain", "analyze_dynamics", "undo" })
        EXPECT_EQ (call (tool, R"({"db": -6})").value ("error", ""),
                   "The file this request was about has been closed. Call list_files and name a file with 'file'.")
            << tool;
    EXPECT_TRUE (b->effects.empty());
    EXPECT_EQ (call ("apply_gain", R"({"db": -6, "file": 2})")["file"]["id"], 2);
    endRequest();
    EXPECT_EQ (b->history.getUndoName(), "AI edits");
}

// Every measurement is dispatched, and the chat pane's name sets agree with the dispatch.
TEST_F (ToolExecutorFrame, EveryMeasurementAnswers)
{
    liveSelection = { 0, seconds (1) };
    for (const auto* tool : { "get_selection_info", "analyze_dynamics", "analyze_spectrum", "noise_floor", "analyze_stereo",
                              "detect_clipping", "detect_dc_offset", "loudness_curve", "spectral_flux",
                              "spectral_centroid_over_time", "detect_onsets", "detect_tempo", "detect_beats",
                              "detect_tonal_components", "spectrogram", "classify_content" })
    {
        SCOPED_TRACE (tool);
        EXPECT_TRUE (ToolExecutor::isAnalysisTool (tool));
        EXPECT_FALSE (ToolExecutor::isTransientTool (tool));
        const auto result = call (tool);
        EXPECT_TRUE (result.is_object());
        EXPECT_FALSE (result.contains ("unknown_tool"));
    }
    for (const auto* tool : { "list_files", "list_snippets", "list_effects", "get_annotations", "get_beat_grid",
                              "describe_plugin", "set_selection", "spectral_select", "undo", "redo" })
        EXPECT_TRUE (ToolExecutor::isTransientTool (tool)) << tool;
    EXPECT_FALSE (ToolExecutor::isTransientTool ("add_annotation"));
    EXPECT_FALSE (ToolExecutor::isAnalysisTool ("apply_gain"));
}
}
