// The chat pane against the fake provider on 127.0.0.1, in each API format: streamed answers,
// tool cards, one undo step per request, stopping, and the pane going away mid-request.

#include "ui/panes/ChatPanel.h"
#include "document/AudioDocument.h"
#include "tests/agent/WireFormats.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/ChatToolEntries.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test can't distort the result.
// The cast cuts off fractions: 999.9 ms reads as 999.
long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// juce::String's plain const char* constructor takes ASCII only, so expected texts with a
// character such as the dash in the no-key notice have to come through here.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// The same sine in each channel: 0.0627 radians a sample is about 479 Hz at 48 kHz. It starts at
// zero and peaks at `amplitude`.
juce::AudioBuffer<float> tone (int channels, int samples, float amplitude)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * std::sin ((float) i * 0.0627f));
    return buffer;
}

// Both OpenAI formats share one provider id, so the id alone doesn't select Chat Completions;
// makePane() sets that format on the client afterwards.
const char* providerFor (ProviderRegistry::ApiFormat format)
{
    return format == ProviderRegistry::anthropicMessages ? "anthropic" : "openai";
}

// Settings with the fake provider's key and address, and the documents of two open tabs.
class ChatPaneTest : public looktest::ThemedTest, public ::testing::WithParamInterface<ProviderRegistry::ApiFormat>
{
protected:
    // Each document lasts one second (48000 samples at 48 kHz), the first in stereo and the second
    // in mono. The settings have to be open before useProvider() writes to them.
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        first.setAudio (tone (2, 48000, 0.1f), 48000.0, 24);
        second.setAudio (tone (1, 48000, 0.1f), 48000.0, 24);
        settings = file.open();
        useProvider (GetParam());
    }

    // The pane goes first, while the settings, the documents and the theme set up by the base
    // class still exist. It holds callbacks into this fixture and a pointer to a document.
    void TearDown() override
    {
        pane.reset();
        looktest::ThemedTest::TearDown();
    }

    // Writes the values without saving or announcing them, which is enough because SetUp() runs it
    // before a pane exists. The address is stored per provider id, for example under
    // "agentBaseUrl.openai".
    void useProvider (ProviderRegistry::ApiFormat format)
    {
        const juce::String id = providerFor (format);
        settings->setProvider (id);
        settings->setModel (wire().modelId());
        settings->properties().setValue ("agentBaseUrl." + id, juce::String (fake.baseUrl()));
        settings->setApiKey (FakeProvider::apiKey);
    }

    // Scripted answers and the reading of requests both go through the format under test, so one
    // test body serves the three formats.
    const WireFormat& wire() const { return wireFormat (GetParam()); }

    // Both callbacks read the fixture's fields when they are called, so a test can change the
    // selection or the open tabs after the pane is made. The pane starts on `first`; a test that
    // uses another document calls setDocument() again.
    ChatPanel& makePane()
    {
        pane = std::make_unique<ChatPanel> (
            *settings, [this]
            { return selection; },
            [this]
            { return openDocs(); });
        pane->setSize (360, 640);
        pane->setDocument (&first, "first.wav");
        // The provider table has no Chat Completions row; the client speaks it when told.
        if (GetParam() == ProviderRegistry::openAIChatCompletions)
            pane->client->setProvider (ProviderRegistry::openAIChatCompletions, fake.baseUrl());
        return *pane;
    }

    // Exactly one document is marked active: the first while it is open and not covered, otherwise
    // the second. The ids stay 1 and 2 even when the first tab is closed, and `firstDoc` is not
    // handed out once `firstOpen` is false.
    std::vector<OpenDoc> openDocs()
    {
        std::vector<OpenDoc> docs;
        if (firstOpen)
            docs.push_back ({ 1, "first.wav", firstDoc, ! secondInFront });
        docs.push_back ({ 2, "second.wav", &second, ! firstOpen || secondInFront });
        return docs;
    }

    // Returns as soon as the turn has started. The answer reaches the transcript only when the
    // test runs the message loop, which several tests use to hold tool calls back.
    void send (const juce::String& text)
    {
        pane->input.setText (text, false);
        pane->sendCurrentInput();
    }

    // Needs both conditions: the pane can show "Stopped." and clear `processing` while the
    // client's thread is still finishing. Tests that send a second request wait here first.
    // Returns false on timeout.
    bool waitUntilIdle (int timeoutMs = 10000)
    {
        return looktest::runUntil ([this]
                                   { return ! pane->processing && ! pane->client->isThreadRunning(); },
                                   timeoutMs);
    }

    // Role 1 is an assistant answer. The search runs from the back, so a notice or error that
    // follows the answer is skipped. The reference points into the transcript, so don't keep it
    // across another send.
    const ChatMsg& lastAnswer() const
    {
        for (auto it = pane->transcript.items.rbegin(); it != pane->transcript.items.rend(); ++it)
            if (it->role == 1)
                return *it;
        throw std::runtime_error ("no answer");
    }

    // Role 2 is a notice. Only the very last item counts, so a "Stopped." from an earlier turn no
    // longer matches once something has been added after it.
    juce::String lastNotice() const
    {
        const auto& items = pane->transcript.items;
        return items.empty() || items.back().role != 2 ? juce::String() : items.back().text;
    }

    // The change is dispatched here instead of being left to the message loop, so the pane has
    // already reacted when this returns and the caller can check it on the next line.
    void changeKey (const juce::String& key)
    {
        settings->setApiKey (key);
        settings->save();
        settings->dispatchPendingMessages();
    }

    // Renders of the first document from now on wait while the hold is closed, behind a slow
    // effect already on its stack, so a change's answer waits for its render.
    std::shared_ptr<testsupport::Hold> holdFirstDocumentsRenders()
    {
        first.setRenderTiming (AudioDocument::RenderTiming::background);
        auto hold = std::make_shared<testsupport::Hold>();
        testsupport::HeldEffect held (1.0f, hold);
        // The hold is still open here, so this first render can finish. Closing it any earlier
        // would make the wait below time out. The effect stays on the stack, so tests that use the
        // hold expect two effects after one gain.
        first.applyEffect (held, {}, {});
        EXPECT_TRUE (looktest::runUntil ([this]
                                         { return first.isRenderCurrent(); }));
        hold->closed = true;
        return hold;
    }

    // The tool results the `nth` message request carried (counted from 0).
    std::vector<std::pair<std::string, std::string>> toolResultsOf (size_t nth) const
    {
        // Request 0 carries the user's words, so the result of the first tool call is in request
        // 1. Later requests repeat the conversation: after two calls, request 2 carries both
        // results. The second of each pair is the result's JSON text, and at() throws if the
        // request was never made.
        return wire().toolResults (fake.messageRequests().at (nth).json());
    }

    // Members are destroyed in reverse order, so the fake provider, the settings and the documents
    // outlive a pane that is still there.
    FakeProvider fake;
    looktest::TempSettingsFile file { "chat-pane" };
    std::unique_ptr<AppSettings> settings;
    AudioDocument first, second;
    // The document listed under id 1. Tests that close a tab point it at one they own, so that
    // they can destroy it while the request is running.
    AudioDocument* firstDoc = &first;
    bool firstOpen = true;
    bool secondInFront = false;
    Selection selection;
    std::unique_ptr<ChatPanel> pane;
};

// GoogleTest puts this at the end of each test's name, so it has to be unique for each format and
// made of letters, digits or underscores.
std::string formatName (const ::testing::TestParamInfo<ProviderRegistry::ApiFormat>& info)
{
    return wireFormat (info.param).name();
}
}

//==================================================================================================
TEST_P (ChatPaneTest, ARequestStreamsItsTextAndShowsItsToolsAsCardsBeforeTheAgentGoesOn)
{
    // The fake gives one scripted reply per request, in this order. Two tool calls and a closing
    // text therefore make three requests, numbered 0 to 2.
    fake.script (wire().toolAnswer ("call_1", "analyze_dynamics", nlohmann::json::object()));
    fake.script (wire().toolAnswer ("call_2", "normalize", { { "target_lufs", -16 } }));
    fake.script (wire().textAnswer ({ "Normalized ", "to -16 ", "LUFS." }));

    auto& chat = makePane();
    const auto stepsBefore = first.history.getNumSteps();
    send ("Normalize this to -16 LUFS");
    EXPECT_TRUE (chat.processing);
    EXPECT_FALSE (chat.input.isEnabled());
    EXPECT_EQ (chat.input.getText(), "");

    // The analysis card is in the transcript by the time the agent asks the model again.
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return fake.messageRequests().size() >= 2; },
                                     10000));
    // The second request goes out only after the first tool has answered, so its arrival is the
    // moment at which the card has to be there.
    ASSERT_FALSE (lastAnswer().blocks.empty());
    EXPECT_TRUE (lastAnswer().blocks.front().analysis);

    ASSERT_TRUE (waitUntilIdle());
    const auto& answer = lastAnswer();
    // One block for the analysis, one for the edit and one for the text; the three text pieces are
    // joined in a single block.
    ASSERT_EQ (answer.blocks.size(), 3u);
    EXPECT_EQ (answer.blocks[0].tools.at (0).label, "Analyze dynamics");
    EXPECT_FALSE (answer.blocks[1].analysis);
    EXPECT_EQ (answer.blocks[1].tools.at (0).label, "Normalize");
    EXPECT_EQ (answer.blocks[2].text, "Normalized to -16 LUFS.");
    EXPECT_TRUE (answer.complete);
    EXPECT_FALSE (answer.feedbackBounds.isEmpty());
    EXPECT_TRUE (chat.input.isEnabled());

    // The user's words and the open files went to the model; the tool results came back.
    const auto firstRequest = fake.messageRequests().at (0).json();
    EXPECT_EQ (wire().userTexts (firstRequest).back(), "Normalize this to -16 LUFS");
    const auto body = fake.messageRequests().at (0).body;
    EXPECT_NE (body.find ("Open files (target a specific one"), std::string::npos);
    // The body is searched as raw JSON, where the quotes around a file name are escaped. The
    // pattern therefore includes the backslashes: [2] \"second.wav\".
    EXPECT_NE (body.find ("[2] \\\"second.wav\\\""), std::string::npos);
    ASSERT_EQ (toolResultsOf (2).size(), 2u);
    EXPECT_EQ (nlohmann::json::parse (toolResultsOf (2)[1].second).value ("applied", ""), "normalize");

    // Everything the request did is one step.
    EXPECT_EQ (first.history.getNumSteps(), stepsBefore + 1);
    EXPECT_EQ (first.history.getUndoName(), "AI edits");
    // The analysis changes nothing in the document, so the normalize is its only effect and one
    // undo empties the stack.
    ASSERT_EQ (first.effects.size(), 1u);
    first.undo();
    EXPECT_TRUE (first.effects.empty());
}

TEST_P (ChatPaneTest, EditsOfTwoDocumentsAreOneStepEachAndTransientToolsLeaveNoCard)
{
    // The file numbers in these calls are the ids that openDocs() gives out. The second document
    // gets two gains in separate calls, to show that they still share one undo step.
    fake.script (wire().toolAnswer ("call_1", "list_files", nlohmann::json::object()));
    fake.script (wire().toolAnswer ("call_2", "apply_gain", { { "db", -3 }, { "file", 1 } }));
    fake.script (wire().toolAnswer ("call_3", "apply_gain", { { "db", -2 }, { "file", 2 } }));
    fake.script (wire().toolAnswer ("call_4", "apply_gain", { { "db", -1 }, { "file", 2 } }));
    fake.script (wire().textAnswer ({ "Done." }));

    makePane();
    const auto firstSteps = first.history.getNumSteps(), secondSteps = second.history.getNumSteps();
    send ("Quieter, both");
    ASSERT_TRUE (waitUntilIdle());

    const auto& answer = lastAnswer();
    // The three gains follow each other without text between them, so they share the first block;
    // "Done." is the second.
    ASSERT_EQ (answer.blocks.size(), 2u);
    EXPECT_EQ (answer.blocks[0].tools.size(), 3u); // no row for list_files
    EXPECT_NE (toolResultsOf (1).at (0).second.find ("second.wav"), std::string::npos);

    EXPECT_EQ (first.history.getNumSteps(), firstSteps + 1) << answer.blocks[0].tools[0].summary;
    EXPECT_EQ (second.history.getNumSteps(), secondSteps + 1);
    EXPECT_EQ (second.history.getUndoName(), "AI edits");
    second.undo();
    // Undo moves the position back and keeps the step for redo: one step now lies after the
    // position. Both gains are gone after this single undo.
    EXPECT_EQ (second.history.getNumSteps() - second.history.getPosition(), 1);
    EXPECT_TRUE (second.effects.empty());
}

TEST_P (ChatPaneTest, StopDuringALongAnswerEndsWithStoppedAndNoThumbs)
{
    // 400 pieces with a pause of 10 ms spread the answer over about 4 seconds. An end within the
    // 1000 ms allowed below can then only come from Stop, not from the answer running out.
    auto longAnswer = wire().textAnswer (std::vector<std::string> (400, "word "));
    longAnswer.pauseMs = 10;
    fake.script (longAnswer);

    auto& chat = makePane();
    send ("Tell me a long story");
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! lastAnswer().blocks.empty(); },
                                     10000));
    // triggerClick() posts the click instead of running it, so the time measured from here
    // includes its way through the message loop.
    chat.sendButton.triggerClick();
    const auto pressed = Clock::now();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return lastNotice() == "Stopped."; }));
    const auto stoppedAfter = millisecondsSince (pressed);
    RecordProperty ("stopped_after_ms", (int) stoppedAfter);
    EXPECT_LT (stoppedAfter, 1000);

    EXPECT_FALSE (chat.processing);
    // A stopped answer keeps the text it received but is never marked complete, and without that
    // mark it gets no area for the thumbs.
    EXPECT_FALSE (lastAnswer().complete);
    EXPECT_TRUE (lastAnswer().feedbackBounds.isEmpty());
}

// A model that goes quiet mid-answer (thinking, or a stalled network) still stops at once.
TEST_P (ChatPaneTest, StopDuringAQuietStreamEndsItPromptly)
{
    auto quiet = wire().textAnswer ({ "Thinking" });
    quiet.stallAfterHead = true;
    fake.script (quiet);

    auto& chat = makePane();
    send ("Think hard");
    ASSERT_TRUE (fake.waitForMessageRequests (1));
    // Runs the message loop for a moment so that Stop comes while the stream is open and silent,
    // not while the request is still being set up.
    testsupport::pumpMessages (300);
    chat.cancelProcessing();
    const auto pressed = Clock::now();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return lastNotice() == "Stopped."; }));
    RecordProperty ("stopped_after_ms", (int) millisecondsSince (pressed));
    // Tighter than the bound for the long answer: no more data arrives here, so a stop that waited
    // for the next piece of the stream would miss it.
    EXPECT_LT (millisecondsSince (pressed), 250);
}

TEST_P (ChatPaneTest, AToolCallStoppedBeforeItRunsAnswersCancelledAndNeverRuns)
{
    // Only the tool call is scripted for the first turn. The repeated answer serves whatever
    // request comes next, which should be the one for "And now?".
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 } }));
    fake.repeat (wire().textAnswer ({ "Fine." }));

    auto& chat = makePane();
    send ("Quieter");
    // Nothing runs on the message thread meanwhile, so the call waits in its queue.
    ASSERT_TRUE (fake.waitForMessageRequests (1));
    // A plain sleep, not pumpMessages(): it gives the agent thread time to receive the reply and
    // post its call, while this thread, where the call would run, stays blocked.
    juce::Thread::sleep (500);
    chat.cancelProcessing();
    const auto pressed = Clock::now();
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return lastNotice() == "Stopped."; }));
    RecordProperty ("stopped_after_ms", (int) millisecondsSince (pressed));
    EXPECT_LT (millisecondsSince (pressed), 1000);
    EXPECT_TRUE (first.effects.empty());
    EXPECT_TRUE (lastAnswer().blocks.empty());

    // The next request tells the model what became of the call.
    ASSERT_TRUE (waitUntilIdle());
    send ("And now?");
    ASSERT_TRUE (waitUntilIdle());
    // Index 1 is the "And now?" request, so the stopped turn sent no follow-up of its own. The
    // provider APIs expect a result for each tool call in the history, which is why the cancelled
    // one has to be answered too.
    const auto results = toolResultsOf (1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].second, R"({"error":"cancelled by user"})");
}

// Stop while the window is busy for seconds: the gain was placed and stays, so however long the
// window takes, the model hears what the call did, not that the assistant closed.
TEST_P (ChatPaneTest, StopWhileTheWindowIsSlowTellsTheModelWhatTheCallDid)
{
    // Done before the steps are counted, so the held effect is already part of `stepsBefore` and
    // only the gain shows up as a new step.
    const auto hold = holdFirstDocumentsRenders();
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 } }));
    fake.repeat (wire().textAnswer ({ "Fine." }));

    auto& chat = makePane();
    const auto stepsBefore = first.history.getNumSteps();
    send ("Quieter");
    // The gain is placed; its answer waits for the render.
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return first.effects.size() == 2; }));
    // Gives the render time to finish if it were not held. The check after it proves that the call
    // is still waiting when Stop comes.
    testsupport::pumpMessages (200);
    ASSERT_FALSE (first.isRenderCurrent());

    // Stop, and the window is busy elsewhere straight after.
    chat.cancelProcessing();
    // Blocks the message thread for 2.5 seconds, so nothing the agent thread posts there can be
    // handled. Giving up on the call during that time must not turn its result into an error.
    juce::Thread::sleep (2500);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return lastNotice() == "Stopped."; }));
    // Stop ends the turn but doesn't take back what was placed: the gain stays and is closed off
    // as an "AI edits" step like that of a finished request.
    EXPECT_EQ (first.history.getNumSteps(), stepsBefore + 1);
    EXPECT_EQ (first.history.getUndoName(), "AI edits");
    ASSERT_EQ (first.effects.size(), 2u);

    hold->closed = false;
    ASSERT_TRUE (waitUntilIdle());
    send ("And now?");
    ASSERT_TRUE (waitUntilIdle());
    const auto results = toolResultsOf (1);
    ASSERT_EQ (results.size(), 1u);
    const auto answer = nlohmann::json::parse (results[0].second, nullptr, false);
    EXPECT_EQ (answer.value ("applied", ""), "gain") << results[0].second;
    // The gain is in the document but its render had not finished, and the result says both. An
    // "error" here would tell the model that nothing was applied, and it might apply the gain
    // again.
    EXPECT_EQ (answer.value ("render", ""), "pending") << results[0].second;
    EXPECT_FALSE (answer.contains ("error")) << results[0].second;
}

TEST_P (ChatPaneTest, ATabClosedDuringARequestGetsAnErrorForItsToolCalls)
{
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 }, { "file", 1 } }));
    fake.repeat (wire().textAnswer ({ "Ok." }));
    // On the heap, unlike the fixture's own documents, so that the test can destroy it in the
    // middle of the request.
    auto closing = std::make_unique<AudioDocument>();
    closing->setAudio (tone (2, 48000, 0.1f), 48000.0, 24);
    firstDoc = closing.get();

    auto& chat = makePane();
    chat.setDocument (closing.get(), "first.wav");
    send ("Quieter");
    ASSERT_TRUE (fake.waitForMessageRequests (1));
    juce::Thread::sleep (500);

    // The tab goes: the shell retargets the pane, and the document is gone before the call runs.
    firstOpen = false;
    // The order matters: the tab leaves openDocs() and the pane is given another document before
    // this one is destroyed, so neither of them still hands out the old pointer when the queued
    // call runs.
    chat.setDocument (&second, "second.wav");
    closing.reset();
    ASSERT_TRUE (waitUntilIdle());

    const auto results = toolResultsOf (1);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_NE (results[0].second.find ("\"error\""), std::string::npos) << results[0].second;
    // The call named file 1. It must fail rather than land on the document that is now in front.
    EXPECT_TRUE (second.effects.empty());
}

// The user moves to another tab while the assistant works: its calls without "file" stay on
// the document the request was sent about, and the model goes on being told that one is active.
TEST_P (ChatPaneTest, ToolCallsWithoutAFileStayOnTheDocumentTheRequestWasSentAbout)
{
    fake.script (wire().toolAnswer ("call_1", "apply_fade", { { "direction", "in" } }));
    fake.repeat (wire().textAnswer ({ "Faded." }));

    auto& chat = makePane();
    send ("Fade it in");
    // Nothing runs on the message thread until the wait below, so the switch comes first.
    secondInFront = true;
    chat.setDocument (&second, "second.wav");
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (first.effects.size(), 1u);
    EXPECT_EQ (first.history.getUndoName(), "AI edits");
    EXPECT_TRUE (second.effects.empty());
    // A count of zero also shows that setAudio() leaves no step behind, so the fade would be
    // visible here if it had gone to the wrong document.
    EXPECT_EQ (second.history.getNumSteps(), 0);

    const auto result = nlohmann::json::parse (toolResultsOf (1).at (0).second);
    EXPECT_EQ (result["file"], (nlohmann::json { { "id", 1 }, { "name", "first.wav" } })) << result.dump();
    const auto followUp = fake.messageRequests().at (1).body;
    const auto active = followUp.find ("(ACTIVE");
    ASSERT_NE (active, std::string::npos);
    // Finds which entry of the file list carries the active mark: the last "  [" before "(ACTIVE"
    // has to be the start of the entry for id 1. If the mark had moved to the second file, rfind()
    // would stop at "  [2] " instead.
    EXPECT_EQ (followUp.rfind ("  [", active), followUp.find ("  [1] "));
}

TEST_P (ChatPaneTest, AToolCallWithoutAFileGetsAnErrorOnceTheRequestsDocumentIsClosed)
{
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 } }));
    fake.repeat (wire().textAnswer ({ "Ok." }));
    auto closing = std::make_unique<AudioDocument>();
    closing->setAudio (tone (2, 48000, 0.1f), 48000.0, 24);
    firstDoc = closing.get();

    auto& chat = makePane();
    chat.setDocument (closing.get(), "first.wav");
    send ("Quieter");
    // No sleep is needed before closing: the call can't run until waitUntilIdle() runs the message
    // loop, by which time the document is gone.
    firstOpen = false;
    chat.setDocument (&second, "second.wav");
    closing.reset();
    ASSERT_TRUE (waitUntilIdle());

    const auto results = toolResultsOf (1);
    ASSERT_EQ (results.size(), 1u);
    // Checked in full because the model has to act on it: falling back to the active file would
    // edit a document the user didn't ask about.
    EXPECT_EQ (nlohmann::json::parse (results[0].second).value ("error", ""),
               "The file this request was about has been closed. Call list_files and name a file with 'file'.");
    EXPECT_TRUE (second.effects.empty());
}

// Send needs a key; Stop, the same button during a turn, does not.
TEST_P (ChatPaneTest, TheKeyChangingDuringATurnLeavesStopWorkingAndDecidesSendAfterIt)
{
    auto quiet = wire().textAnswer ({ "Thinking" });
    quiet.stallAfterHead = true;
    fake.repeat (quiet);
    auto& chat = makePane();

    // Both rounds use the same pane. The first ends without a key, so each round begins by setting
    // it again.
    for (const bool keyBack : { false, true })
    {
        SCOPED_TRACE (keyBack ? "key given back during the turn" : "key removed");
        changeKey (FakeProvider::apiKey);
        send ("Think hard");
        ASSERT_TRUE (chat.processing);
        changeKey ({});
        EXPECT_TRUE (chat.sendButton.isEnabled());
        EXPECT_FALSE (chat.input.isEnabled());
        if (keyBack)
            changeKey (FakeProvider::apiKey);

        chat.sendButton.triggerClick();
        // The first round's notice can't satisfy this wait in the second round, because the
        // message sent since then comes after it in the transcript.
        ASSERT_TRUE (looktest::runUntil ([this]
                                         { return lastNotice() == "Stopped."; }));
        ASSERT_TRUE (waitUntilIdle());
        // With the turn over, the button means Send again and follows the key: disabled after the
        // first round, enabled after the second.
        EXPECT_EQ (chat.sendButton.isEnabled(), keyBack);
        EXPECT_EQ (chat.input.isEnabled(), keyBack);
    }
}

TEST_P (ChatPaneTest, DestroyingThePaneMidToolCallReturnsPromptly)
{
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 } }));
    makePane();
    send ("Quieter");
    ASSERT_TRUE (fake.waitForMessageRequests (1));
    juce::Thread::sleep (500);

    const auto start = Clock::now();
    // Runs on the message thread, which the queued tool call needs. Destruction therefore can't
    // wait for the call to run; it has to release the agent thread first.
    pane.reset();
    EXPECT_LT (millisecondsSince (start), 2000);
    testsupport::pumpMessages (100); // the posted call finds no pane
    EXPECT_TRUE (first.effects.empty());
}

// The pane going away holds the message thread, so the answer of a call that has run cannot
// arrive: the agent thread gives its wait up in time for the client's bounded stop.
TEST_P (ChatPaneTest, DestroyingThePaneWhileACallAwaitsItsRenderReturnsPromptly)
{
    const auto hold = holdFirstDocumentsRenders();
    fake.script (wire().toolAnswer ("call_1", "apply_gain", { { "db", -6 } }));
    makePane();
    send ("Quieter");
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return first.effects.size() == 2; }));
    testsupport::pumpMessages (200);

    const auto start = Clock::now();
    pane.reset();
    EXPECT_LT (millisecondsSince (start), 3000);
    // Opened only after the measurement, so the pane had to go while the render was still held.
    // The render can then finish before the fixture destroys the document.
    hold->closed = false;
    testsupport::pumpMessages (100);
}

TEST_P (ChatPaneTest, AFailedRequestShowsItsErrorAndNoThumbs)
{
    fake.script (wire().errorReply (500, "Overloaded"));
    auto& chat = makePane();
    send ("Hello");
    ASSERT_TRUE (waitUntilIdle());
    const auto& items = chat.transcript.items;
    // At least the user's message, the unfinished answer and the error. Role 3 is an error and
    // comes last; lastAnswer() below looks past it.
    ASSERT_GE (items.size(), 3u);
    EXPECT_EQ (items.back().role, 3);
    EXPECT_TRUE (items.back().text.contains ("Overloaded"));
    EXPECT_FALSE (lastAnswer().complete);
    EXPECT_TRUE (chat.input.isEnabled());
}

// Runs each test of the fixture once per format. A new format also needs a case in providerFor()
// if it belongs to another provider.
INSTANTIATE_TEST_SUITE_P (Formats, ChatPaneTest,
                          ::testing::Values (ProviderRegistry::anthropicMessages, ProviderRegistry::openAIChatCompletions,
                                             ProviderRegistry::openAIResponses),
                          formatName);

//==================================================================================================
namespace
{
// For what the pane shows in a given state, independent of the wire format. The settings start
// without a key, and each test owns its panes, so it can make several or set a key before the
// first.
class ChatPaneStates : public looktest::ThemedTest
{
protected:
    looktest::TempSettingsFile file { "chat-pane-states" };
    // Initialized from `file`, so it has to stay declared after it.
    std::unique_ptr<AppSettings> settings = file.open();
    AudioDocument doc;

    // The selection is fixed at samples 0 to 120000, and setDocument() is left to the test,
    // because some of them check the pane without a document.
    std::unique_ptr<ChatPanel> makePane()
    {
        auto chat = std::make_unique<ChatPanel> (
            *settings, []
            { return Selection { 0, 120000 }; },
            [this]
            { return std::vector<OpenDoc> { { 1, "tone.wav", &doc, true } }; });
        chat->setSize (360, 640);
        return chat;
    }

    // Collects role 2 only, so errors (role 3) don't change the counts that the tests compare.
    static std::vector<juce::String> notices (const ChatPanel& chat)
    {
        std::vector<juce::String> texts;
        for (const auto& msg : chat.transcript.items)
            if (msg.role == 2)
                texts.push_back (msg.text);
        return texts;
    }
};
}

TEST_F (ChatPaneStates, TheKeyDecidesWhetherThePaneCanSendAndTheNoticesComeOnce)
{
    auto chat = makePane();
    ASSERT_EQ (notices (*chat).size(), 1u);
    EXPECT_EQ (notices (*chat)[0], utf8 ("No API key set \xe2\x80\x94 open Settings (Ctrl+,) to add one."));
    EXPECT_FALSE (chat->input.isEnabled());
    EXPECT_FALSE (chat->sendButton.isEnabled());

    settings->setApiKey ("key");
    settings->save();
    settings->dispatchPendingMessages();
    ASSERT_NE (chat->client, nullptr);
    EXPECT_EQ (notices (*chat).back(), "AI ready. Try \"how loud is this?\" or \"normalize to -3 dB\".");
    EXPECT_TRUE (chat->input.isEnabled());

    // The effort alone keeps the conversation; another model empties it and keeps its id.
    const auto id = chat->conversationId;
    settings->setReasoningEffort ("high");
    settings->save();
    settings->dispatchPendingMessages();
    // Still the two from before, the missing key and the ready notice: a change of effort
    // announces nothing.
    EXPECT_EQ (notices (*chat).size(), 2u);
    settings->setModel ("another-model");
    settings->save();
    settings->dispatchPendingMessages();
    EXPECT_TRUE (chat->transcript.items.empty());
    EXPECT_EQ (chat->conversationId, id);

    settings->setApiKey ({});
    settings->save();
    settings->dispatchPendingMessages();
    EXPECT_FALSE (chat->input.isEnabled());
    // Changing the model emptied the transcript, yet removing the key doesn't bring back the
    // notice that the pane showed at the start.
    EXPECT_TRUE (notices (*chat).empty());
}

TEST_F (ChatPaneStates, AnApiAddressThatWouldExposeTheKeyIsNotUsed)
{
    // Plain http to another machine would send the key unencrypted, so the pane refuses to make a
    // client even though a key is set.
    settings->properties().setValue ("agentBaseUrl.anthropic", "http://gateway.example.org/v1");
    settings->setApiKey ("key");
    auto chat = makePane();
    EXPECT_EQ (chat->client, nullptr);
    EXPECT_FALSE (chat->input.isEnabled());
    EXPECT_FALSE (chat->sendButton.isEnabled());
    ASSERT_FALSE (chat->transcript.items.empty());
    EXPECT_EQ (chat->transcript.items.back().role, 3);
    EXPECT_TRUE (chat->transcript.items.back().text.startsWith ("The setting agentBaseUrl.anthropic (http://gateway.example.org/v1) is not used"));

    // Said once, not at every change of the settings.
    const auto shown = chat->transcript.items.size();
    settings->setReasoningEffort ("high");
    settings->save();
    settings->dispatchPendingMessages();
    EXPECT_EQ (chat->transcript.items.size(), shown);

    // Plain http is accepted for the loopback address, since that traffic stays on the machine. No
    // request is sent, so nothing has to listen on the port. The same pane gets its client as soon
    // as the setting changes.
    settings->properties().setValue ("agentBaseUrl.anthropic", "http://127.0.0.1:9/v1");
    settings->save();
    settings->dispatchPendingMessages();
    EXPECT_NE (chat->client, nullptr);
    EXPECT_TRUE (chat->sendButton.isEnabled());
}

TEST_F (ChatPaneStates, ChipsFillTheInputAndSendTheirText)
{
    // Declared before the pane so that it is destroyed after it. The provider is left at its
    // default, which is why the answer and the check below use the Anthropic format.
    FakeProvider fake;
    fake.repeat (sse::textAnswer ({ "On it." }));
    settings->properties().setValue ("agentBaseUrl.anthropic", juce::String (fake.baseUrl()));
    settings->setApiKey (FakeProvider::apiKey);
    auto chat = makePane();

    ASSERT_EQ (chat->chips.size(), 3u);
    EXPECT_EQ (chat->chips[0]->text, "Remove the noise");
    EXPECT_EQ (chat->chips[2]->text, "Add intro fade");
    EXPECT_EQ (chat->chips[0]->getX(), 16);
    EXPECT_EQ (chat->chips[1]->getX(), chat->chips[0]->getRight() + 7);

    chat->input.setText ("something else", false);
    chat->chips[1]->triggerClick();
    // The click is only posted, so the input still holds the old text until the message loop has
    // run.
    testsupport::pumpMessages (20);
    EXPECT_EQ (chat->input.getText(), "Soften EQ");
    // The one item is the notice from the start; a sent message would have added to it.
    EXPECT_TRUE (chat->transcript.items.size() == 1); // nothing sent yet

    chat->sendCurrentInput();
    ASSERT_TRUE (fake.waitForMessageRequests (1));
    EXPECT_EQ (wireFormat (ProviderRegistry::anthropicMessages).userTexts (fake.messageRequests()[0].json()).back(), "Soften EQ");
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! chat->processing; }));

    // A narrow pane places only the chips that fit from the left.
    chat->setSize (200, 640);
    EXPECT_TRUE (chat->chips[0]->isVisible());
    EXPECT_FALSE (chat->chips[2]->isVisible());
}

TEST_F (ChatPaneStates, TheHintFollowsTheSelection)
{
    doc.setAudio (juce::AudioBuffer<float> (1, 96000), 48000.0, 24);
    auto chat = makePane();
    chat->updateSelectionHint();
    EXPECT_EQ (chat->selectionHint, "applies to whole file");
    chat->setDocument (&doc, "tone.wav");
    chat->updateSelectionHint();
    // 120000 samples at 48000 Hz are 2.5 s. Before setDocument() the same selection is ignored and
    // the hint names the whole file.
    EXPECT_EQ (chat->selectionHint, "applies to selection - 2.5 s");
}

// The screens show the empty pane with its chips, a streamed answer with both kinds of card, and
// the demo conversation, in both themes.
// JUCE runs every posted message before it reads the next mouse or key event, so a stream whose
// deltas each post a layout of the growing answer can keep Stop from ever being seen.
TEST_F (ChatPaneStates, AFastStreamReachesTheTranscriptInOrderWithoutALayoutPerDelta)
{
    auto chat = makePane();
    // A running total that other tests may already have raised, so only the difference counts.
    const int before = CachedTextLayout::layoutsMade();
    std::thread agent ([&chat]
                       {
                           for (int i = 0; i < 2000; ++i)
                               chat->uiAppendAssistant ("w" + juce::String (i) + " ");
                           chat->uiNotice ("Half way.");
                           for (int i = 0; i < 1000; ++i)
                               chat->uiAppendAssistant ("x"); });
    // Nothing runs the message loop while the thread works, so all 3000 pieces and the notice are
    // waiting when the pump below starts. That is the worst case for a burst.
    agent.join();
    testsupport::pumpMessages (200);

    const auto& items = chat->transcript.items;
    ASSERT_GE (items.size(), 3u);
    // The last three items are the words, the notice and the x's. The notice splits the stream:
    // text before it must be in place first, and text after it begins a new answer item instead of
    // joining the old one.
    const auto& first = items[items.size() - 3];
    ASSERT_EQ (first.role, 1);
    ASSERT_EQ (first.blocks.size(), 1u);
    EXPECT_TRUE (first.blocks[0].text.startsWith ("w0 w1 w2 "));
    EXPECT_TRUE (first.blocks[0].text.endsWith ("w1998 w1999 "));
    EXPECT_EQ (items[items.size() - 2].text, "Half way.");
    ASSERT_EQ (items.back().blocks.size(), 1u);
    EXPECT_EQ (items.back().blocks[0].text, juce::String::repeatedString ("x", 1000));
    // 3000 pieces arrived, so a layout for each would give a difference in the thousands. The
    // bound leaves room for the layouts of the notice and of the batches.
    EXPECT_LT (CachedTextLayout::layoutsMade() - before, 50);
}

TEST_F (ChatPaneStates, TheDemoConversationRendersAndScreensInBothThemes)
{
    doc.setAudio (juce::AudioBuffer<float> (1, 96000), 48000.0, 24);
    for (const bool dark : { true, false })
    {
        // Set before the panes are made, so each is built and drawn in the theme that its picture
        // is named after.
        useTheme (dark);
        auto empty = makePane();
        empty->setDocument (&doc, "tone.wav");
        const auto image = looktest::snapshot (*empty, "chat-empty-" + looktest::themeName());
        EXPECT_TRUE (looktest::pixelIs (image, 2, 300, palette().surface));
        EXPECT_TRUE (empty->chips[0]->isVisible());
        EXPECT_EQ (empty->transcript.items.size(), 1u); // the notice alone without the demo

        auto answered = makePane();
        answered->setDocument (&doc, "tone.wav");
        answered->transcript.addUser ("Normalize this to -16 LUFS");
        answered->transcript.addAssistant();
        for (const auto* delta : { "Let me ", "measure it ", "first." })
            answered->uiAppendAssistant (delta);
        answered->transcript.addTool (makeToolEntry ("analyze_dynamics", nlohmann::json::parse (R"({"crest_factor_db":14.6,"peak_db":-3.2})")));
        answered->transcript.addTool (makeToolEntry ("normalize", nlohmann::json::parse (R"({"applied":"normalize","target_lufs":-16,"ok":true})")));
        answered->transcript.addTool (makeToolEntry ("apply_compressor", nlohmann::json::parse (R"({"applied":"compressor","threshold_db":-18,"ratio":3})")));
        answered->uiAppendAssistant ("Normalized to -16 LUFS with a gentle compressor first.");
        answered->transcript.markComplete();
        // Block 0 is the text and block 1 the analysis card. The normalize and the compressor
        // share block 2, the chain opened here so that the picture shows its rows.
        auto& chain = answered->transcript.items.back().blocks[2];
        answered->transcript.mouseDown (looktest::mouseAt (answered->transcript, chain.bounds.getPosition().toFloat() + juce::Point<float> (5.0f, 5.0f)));
        EXPECT_FALSE (chain.collapsed);
        looktest::snapshot (*answered, "chat-answer-" + looktest::themeName());

        ASSERT_EQ (setenv ("DOREZ_SEED_CHAT", "1", 1), 0);
        // The pane is a temporary that lives until the end of this statement, so the variable is
        // still set while the picture is taken.
        looktest::snapshot (*makePane(), "chat-demo-" + looktest::themeName());
        unsetenv ("DOREZ_SEED_CHAT");
    }

    ASSERT_EQ (setenv ("DOREZ_SEED_CHAT", "1", 1), 0);
    auto demo = makePane();
    // The demo is put in while the pane is being made, so the variable can go right after. Left
    // set, it would give the demo to panes made later in the same process.
    unsetenv ("DOREZ_SEED_CHAT");

    const auto& items = demo->transcript.items;
    ASSERT_EQ (items.size(), 3u);
    EXPECT_EQ (items[0].role, 2);
    EXPECT_EQ (items[1].text, "Make this sound lofi.");
    const auto& blocks = items[2].blocks;
    ASSERT_EQ (blocks.size(), 5u);
    EXPECT_EQ (blocks[1].tools.size(), 6u);
    EXPECT_TRUE (blocks[1].analysis);
    EXPECT_EQ (blocks[3].tools.size(), 3u);
    EXPECT_TRUE (blocks[3].collapsed);
    EXPECT_TRUE (blocks[4].text.startsWith ("\n\nDone"));
    EXPECT_TRUE (items[2].complete);
    EXPECT_FALSE (items[2].feedbackBounds.isEmpty());

    // Rating the demo answer reports it like any other.
    juce::String rating, conversation;
    // Captures the two local strings by reference. The callback runs inside mouseDown() below, so
    // both are filled in when the checks read them.
    demo->onAgentFeedback = [&] (const juce::String& r, const juce::String& id, const ChatPanel::ExportedTranscript&)
    {
        rating = r;
        conversation = id;
    };
    const auto thumbs = items[2].feedbackBounds;
    // The thumbs lie side by side along the bottom of their area: 5 pixels from the left and 12
    // above the bottom hits the first one, "up".
    demo->transcript.mouseDown (looktest::mouseAt (demo->transcript, { (float) thumbs.getX() + 5.0f, (float) thumbs.getBottom() - 12.0f }));
    EXPECT_EQ (rating, "up");
    EXPECT_EQ (conversation, demo->conversationId);
}
