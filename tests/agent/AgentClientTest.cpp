/*
 * Runs turns of an AgentClient against a scripted FakeProvider, the same tests for three API
 * formats, and checks both what the client reports and what it sends. Replies are queued before
 * the turn that uses them; turn() sends a message and waits for the ending. Callbacks arrive off
 * the test thread, so Recorder keeps them as text lines under a lock and counts done, error and
 * cancelled as endings. WireFormat builds replies and reads requests in the format's own JSON.
 * Tests that stop a client mid-turn send and wait by hand, and two of them pump the message thread
 * for the tools.
 */
#include "agent/AgentClient.h"
#include "FakeProvider.h"
#include "WireFormats.h"
#include "agent/AgentModelSupport.h"
#include "agent/ToolHandOff.h"
#include "agent/tools/DeferredAnswer.h"
#include "agent/tools/ToolExecutor.h"
#include "agent/tools/ToolRegistry.h"
#include "document/AudioDocument.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

namespace
{
using Clock = std::chrono::steady_clock;

long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

// Polls until the condition holds; false when it did not within the time.
template <typename Condition>
bool eventually (Condition&& condition, int timeoutMs = 5000)
{
    // The condition is tested before the clock and the sleep, so one that already holds returns at
    // once, and one that turns true during the last sleep still counts.
    for (const auto start = Clock::now(); ! condition(); juce::Thread::sleep (5))
        if (millisecondsSince (start) > timeoutMs)
            return false;
    return true;
}

// Both texts carry the prefix Recorder puts in front, so they compare directly with its lines.
const std::string trimNotice = "notice:Trimmed older history to stay within the context window.";
const std::string tooLong = "error:The conversation is too long for the model's context window, even after trimming "
                            "older history. Please start a new conversation.";

// Everything the client reports, in order, as "kind:detail" lines.
class Recorder
{
public:
    using ToolHandler = std::function<nlohmann::json (const std::string&, const nlohmann::json&)>;

    // The lambdas hold a bare pointer to this recorder, so it has to outlive the client that
    // receives them.
    AgentClient::Callbacks callbacks (ToolHandler toolHandler)
    {
        AgentClient::Callbacks c;
        c.onText = [this] (const std::string& delta)
        {
            add ("text:" + delta);
        };
        c.onToolStart = [this] (const std::string& name)
        {
            add ("tool-start:" + name);
        };
        // Without a handler onToolCall stays unset, which is how a test gets a client that has no
        // executor.
        if (toolHandler)
            c.onToolCall = [this, toolHandler] (const std::string& name, const nlohmann::json& input)
            {
                // Logged before the handler runs, so the line is there even while the tool is
                // still busy or waiting.
                add ("tool:" + name + " " + input.dump());
                return toolHandler (name, input);
            };
        c.onDone = [this]
        {
            add ("done", true);
        };
        c.onError = [this] (const std::string& message)
        {
            add ("error:" + message, true);
        };
        c.onNotice = [this] (const std::string& message)
        {
            add ("notice:" + message);
        };
        c.onCancelled = [this]
        {
            add ("cancelled", true);
        };
        return c;
    }

    // Waits on the count and not on the signal, so an ending that came before the call is seen at
    // once. Returns false when the time runs out.
    bool waitForEnd (int timeoutMs = 10000)
    {
        std::unique_lock<std::mutex> guard (lock);
        return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this]
                                 { return endings > 0; });
    }

    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard (lock);
        return log;
    }

    int endingCount()
    {
        std::lock_guard<std::mutex> guard (lock);
        return endings;
    }

    // Meaningful once at least one event has come in since the last clear(); before that it holds
    // an older time or the default one.
    Clock::time_point firstEventTime()
    {
        std::lock_guard<std::mutex> guard (lock);
        return firstTime;
    }

    // Has to run before a new message goes out: a count left from the turn before would make
    // waitForEnd() return immediately. The first-event time needs no reset, because add() writes
    // it anew whenever the log is empty.
    void clear()
    {
        std::lock_guard<std::mutex> guard (lock);
        log.clear();
        endings = 0;
    }

private:
    // Line and ending count change under one lock, so a waiter woken by an ending also finds its
    // line in the log. The notification comes after the lock is released, so the waiter does not
    // wake just to block on it.
    void add (const std::string& event, bool ending = false)
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            if (log.empty())
                firstTime = Clock::now();
            log.push_back (event);
            endings += ending ? 1 : 0;
        }
        changed.notify_all();
    }

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> log;
    int endings = 0;
    Clock::time_point firstTime;
};

// Gives a JSON string holding the serialised object, not the object itself: { "files": 0 } becomes
// the text {"files":0}. The tool results sent back are compared as such text.
nlohmann::json toolText (const nlohmann::json& object) { return object.dump(); }
}

// Every conversation runs against each API format the client speaks.
class AgentClientTest : public ::testing::TestWithParam<ProviderRegistry::ApiFormat>
{
protected:
    // Ends the client, and with it its thread, while the recorder and the provider it works with
    // still exist.
    void TearDown() override { client.reset(); }

    // Calling it again replaces the client and so starts with no history, while the provider keeps
    // its queued replies and the requests it has recorded. Tests that loop therefore look at the
    // last request. An empty baseUrl means the fake provider's own address.
    AgentClient& makeClient (Recorder::ToolHandler toolHandler = {}, std::string key = FakeProvider::apiKey,
                             std::string baseUrl = {})
    {
        client = std::make_unique<AgentClient> (key, recorder.callbacks (std::move (toolHandler)), wire.modelId(),
                                                wire.format(), baseUrl.empty() ? provider.baseUrl() : baseUrl);
        return *client;
    }

    // One whole turn; false when it did not end in time.
    bool turn (const std::string& text)
    {
        // Drops the previous turn's ending, which would otherwise satisfy the wait below before
        // this turn has done anything.
        recorder.clear();
        client->sendUserMessage (text);
        const bool ended = recorder.waitForEnd();
        // The ending is reported before the client's thread has finished, and a message sent while
        // a turn runs is ignored. Waiting for the exit lets the caller start the next turn
        // straight away.
        return ended && client->waitForThreadToExit (5000);
    }

    nlohmann::json historyOf (const FakeProvider::Request& request) const { return wire.history (request.json()); }
    std::vector<std::string> userTexts (const FakeProvider::Request& request) const { return wire.userTexts (request.json()); }

    // Declared ahead of the client so that the client is destroyed first; makeClient() also reads
    // the format and the provider's address from these members.
    const WireFormat& wire = wireFormat (GetParam());
    FakeProvider provider;
    Recorder recorder;
    std::unique_ptr<AgentClient> client;
};

// The last argument names the instances after the wire format, so a failing test shows which API
// it ran against.
INSTANTIATE_TEST_SUITE_P (Formats, AgentClientTest,
                          ::testing::Values (ProviderRegistry::anthropicMessages, ProviderRegistry::openAIResponses,
                                             ProviderRegistry::openAIChatCompletions),
                          [] (const auto& instance)
                          { return std::string (wireFormat (instance.param).name()); });

TEST_P (AgentClientTest, StreamsTheAnswerAsItArrivesWithTheProvidersHeaders)
{
    auto reply = wire.textAnswer ({ "Hel", "lo ", "world" });
    // With a pause between the events the three pieces reach the client apart, and the log must
    // show three deltas, not one joined text.
    reply.pauseMs = 60;
    provider.script (reply);
    makeClient();

    ASSERT_TRUE (turn ("Make it louder"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "text:Hel", "text:lo ", "text:world", "done" }));

    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    const auto body = request.json();
    EXPECT_EQ (request.headers.at ("content-type"), "application/json");
    EXPECT_EQ (body["model"], wire.modelId());
    EXPECT_EQ (body["stream"], true);
    EXPECT_EQ (wire.systemText (body), ToolRegistry::systemPrompt (nlohmann::json::array()));
    EXPECT_EQ (userTexts (request), std::vector<std::string> { "Make it louder" });

    // The catalogue goes out whole; only the Messages API has a use for the tool-search entry.
    const auto catalogue = ToolRegistry::toolsJson (nlohmann::json::array());
    std::vector<std::string> sentTools;
    for (const auto& tool : catalogue)
        if (GetParam() == ProviderRegistry::anthropicMessages || tool.contains ("input_schema"))
            sentTools.push_back (tool["name"]);
    EXPECT_EQ (wire.toolNames (body), sentTools);

    // What differs between the formats: how the key travels, the path, and the fields that belong
    // to one API alone.
    switch (GetParam())
    {
        case ProviderRegistry::anthropicMessages:
            EXPECT_EQ (request.headers.at ("x-api-key"), FakeProvider::apiKey);
            EXPECT_EQ (request.headers.at ("anthropic-version"), "2023-06-01");
            EXPECT_EQ (body["max_tokens"], 8192);
            EXPECT_EQ (body["tools"], catalogue);
            break;
        case ProviderRegistry::openAIResponses:
            EXPECT_EQ (request.path, "/v1/responses");
            EXPECT_EQ (request.headers.at ("authorization"), std::string ("Bearer ") + FakeProvider::apiKey);
            EXPECT_EQ (body["store"], false);
            EXPECT_EQ (body["include"], nlohmann::json::array ({ "reasoning.encrypted_content" }));
            // Counting the keys catches a field that should not be there, such as an output limit,
            // which the checks by name would miss. A new request field means changing this number.
            EXPECT_EQ (body.size(), 7u) << body.dump(); // model, stream, store, include, instructions, input, tools: no limit
            break;
        case ProviderRegistry::openAIChatCompletions:
            EXPECT_EQ (request.path, "/v1/chat/completions");
            EXPECT_EQ (request.headers.at ("authorization"), std::string ("Bearer ") + FakeProvider::apiKey);
            EXPECT_EQ (body["stream_options"], R"({"include_usage":true})"_json);
            EXPECT_EQ (body.size(), 5u) << body.dump(); // model, stream, stream_options, messages, tools: no limit
            break;
    }
}

TEST_P (AgentClientTest, TextArrivesBeforeTheStreamEnds)
{
    auto reply = wire.textAnswer ({ "first", "last" });
    reply.pauseMs = 150; // between every event, so the answer takes about a second to stream
    provider.script (reply);
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    ASSERT_TRUE (recorder.waitForEnd());
    // The first delta was reported while later events were still on their way.
    EXPECT_GE (millisecondsSince (recorder.firstEventTime()), 400);
}

TEST_P (AgentClientTest, AToolRoundSendsTheResultBackAndEndsWithOneDone)
{
    // Replies are used up in order: the first request of the turn gets the tool call, the second,
    // which carries the result, gets the closing text.
    provider.script (wire.toolAnswer ("toolu_1", "measure_loudness", { { "start_s", 1 } }));
    provider.script (wire.textAnswer ({ "It is -14 LUFS." }));
    makeClient ([] (const std::string&, const nlohmann::json&)
                { return toolText ({ { "integrated_lufs", -14 } }); });

    ASSERT_TRUE (turn ("How loud is it?"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "tool-start:measure_loudness", R"(tool:measure_loudness {"start_s":1})", "text:It is -14 LUFS.", "done" }));
    EXPECT_EQ (recorder.endingCount(), 1);

    // The call and its result go back in the format's own form; the Responses API's encrypted
    // reasoning travels with them.
    const std::map<ProviderRegistry::ApiFormat, nlohmann::json> expected {
        { ProviderRegistry::anthropicMessages, R"([
            {"role":"user","content":"How loud is it?"},
            {"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"measure_loudness","input":{"start_s":1}}]},
            {"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"{\"integrated_lufs\":-14}",
                                       "cache_control":{"type":"ephemeral"}}]}])"_json },
        { ProviderRegistry::openAIResponses, R"([
            {"role":"user","content":"How loud is it?"},
            {"type":"reasoning","id":"rs_toolu_1","summary":[],"encrypted_content":"enc-toolu_1"},
            {"type":"function_call","call_id":"toolu_1","name":"measure_loudness","arguments":"{\"start_s\":1}"},
            {"type":"function_call_output","call_id":"toolu_1","output":"{\"integrated_lufs\":-14}"}])"_json },
        { ProviderRegistry::openAIChatCompletions, R"([
            {"role":"user","content":"How loud is it?"},
            {"role":"assistant","content":null,"tool_calls":[{"id":"toolu_1","type":"function",
                "function":{"name":"measure_loudness","arguments":"{\"start_s\":1}"}}]},
            {"role":"tool","tool_call_id":"toolu_1","content":"{\"integrated_lufs\":-14}"}])"_json },
    };
    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 2u);
    // Compares the complete history, so an extra entry or field fails as surely as a missing one.
    EXPECT_EQ (historyOf (requests[1]), expected.at (GetParam()));
}

TEST_P (AgentClientTest, WithoutAnExecutorEveryToolCallIsAnsweredWithAnError)
{
    provider.script (wire.toolAnswer ("toolu_1", "list_files", nlohmann::json::object()));
    provider.script (wire.textAnswer ({ "Sorry." }));
    // No handler, so the client has nothing to run the call with and must still send a result for
    // it.
    makeClient();

    ASSERT_TRUE (turn ("List"));
    EXPECT_EQ (recorder.events().back(), "done");
    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 2u);
    const auto results = wire.toolResults (requests[1].json());
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0], std::make_pair (std::string ("toolu_1"), std::string (R"({"error":"no executor"})")));
}

TEST_P (AgentClientTest, ATurnMakesAtMostSixteenRequestsAndStillEnds)
{
    // The same tool call comes back for each request, so nothing but the client's own limit can
    // end the turn.
    provider.repeat (wire.toolAnswer ("toolu_n", "list_files", nlohmann::json::object()));
    int calls = 0;
    makeClient ([&calls] (const std::string&, const nlohmann::json&)
                { ++calls; return toolText ({ { "files", 0 } }); });

    ASSERT_TRUE (turn ("Loop forever"));
    EXPECT_EQ (provider.messageRequests().size(), 16u);
    // The sixteenth answer's call is still run although no seventeenth request follows to carry
    // its result; the turn then ends with an error and not with done.
    EXPECT_EQ (calls, 16);
    EXPECT_EQ (recorder.endingCount(), 1);
    EXPECT_EQ (recorder.events().back().rfind ("error:", 0), 0u);
}

TEST_P (AgentClientTest, ThreeOverflowRetriesTrimTheHistoryThenTheTurnGivesUp)
{
    makeClient();
    for (int round = 0; round < 12; ++round)
    {
        // Each round adds a question and an answer of 400 equal letters, from 'a' in round 0 to
        // 'l' in round 11, which gives the trimming something to drop.
        provider.script (wire.textAnswer ({ std::string (400, 'a' + (char) round) }));
        ASSERT_TRUE (turn ("round " + std::to_string (round)));
    }

    const auto overflow = wire.overflowReplies().front();
    // One overflow for the first attempt and one for each of three retries. A fifth request would
    // find no overflow queued, so the turn has to give up after the fourth.
    for (int i = 0; i < 4; ++i)
        provider.script (overflow);
    ASSERT_TRUE (turn ("one more"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { trimNotice, trimNotice, trimNotice, tooLong }));

    // Every retry sent a shorter history that still ends with the new message.
    const auto requests = provider.messageRequests();
    // Twelve from the rounds plus four attempts at the last message, which are therefore requests
    // 12 to 15.
    ASSERT_EQ (requests.size(), 16u);
    size_t previous = historyOf (requests[12]).size();
    // Twelve questions, twelve answers and the new message: 12 + 12 + 1 = 25 entries before the
    // first trim.
    EXPECT_EQ (previous, 25u);
    for (size_t i = 13; i < 16; ++i)
    {
        const auto texts = userTexts (requests[i]);
        // Has to shrink strictly each time: sending the same history again would only meet the
        // same refusal.
        EXPECT_LT (historyOf (requests[i]).size(), previous);
        EXPECT_EQ (texts.back(), "one more");
        previous = historyOf (requests[i]).size();
    }
}

TEST_P (AgentClientTest, OverflowRetriesDoNotCountTowardTheRequestLimit)
{
    makeClient ([] (const std::string&, const nlohmann::json&)
                { return toolText ({ { "files", 0 } }); });
    // An earlier exchange has to exist, since an overflow with nothing to drop ends the turn
    // without a retry.
    provider.script (wire.textAnswer ({ "earlier answer" }));
    ASSERT_TRUE (turn ("earlier"));

    provider.script (wire.overflowReplies().back());
    // These 15 rounds and the closing text make 16 answered requests, exactly the limit of a turn.
    for (int i = 0; i < 15; ++i)
        provider.script (wire.toolAnswer ("toolu_" + std::to_string (i), "list_files", nlohmann::json::object()));
    provider.script (wire.textAnswer ({ "finished" }));

    ASSERT_TRUE (turn ("work"));
    // 1 for the earlier turn, 1 that overflowed, 15 tool rounds and 1 closing text make 18. The
    // second turn alone sent 17, one more than the limit, so the overflowed request cannot have
    // been counted.
    EXPECT_EQ (provider.messageRequests().size(), 18u);
    EXPECT_EQ (recorder.events().front(), trimNotice);
    EXPECT_EQ (recorder.events().back(), "done");
}

TEST_P (AgentClientTest, EveryWayTheProviderSaysOverflowTrimsAndRetries)
{
    const auto replies = wire.overflowReplies();
    for (size_t i = 0; i < replies.size(); ++i)
    {
        // A new client for each reply, so that the history to drop is the same single exchange
        // every time and no trimming carries over.
        makeClient();
        provider.script (wire.textAnswer ({ "earlier answer" }));
        ASSERT_TRUE (turn ("earlier"));

        provider.script (replies[i]);
        provider.script (wire.textAnswer ({ "ok" }));
        ASSERT_TRUE (turn ("now"));
        EXPECT_EQ (recorder.events(), (std::vector<std::string> { trimNotice, "text:ok", "done" })) << i;
        // The earlier exchange is gone, while the message that met the overflow was sent again
        // unchanged.
        EXPECT_EQ (userTexts (provider.messageRequests().back()), std::vector<std::string> { "now" }) << i;
    }
}

// An output limit above the model's own maximum mentions tokens and a maximum too, but dropping
// the user's history would not mend it: it is reported as it is.
TEST_P (AgentClientTest, AnOutputLimitErrorIsReportedAsItIsAndTrimsNothing)
{
    // Shares words with the overflow messages, so a loose match on "tokens" or "maximum" would
    // take it for one.
    const std::string refusal = "max_tokens: 8192 > 4096, which is the maximum allowed number of output tokens for claude-3-haiku-20240307";
    makeClient();
    provider.script (wire.textAnswer ({ "earlier answer" }));
    ASSERT_TRUE (turn ("earlier"));

    provider.script (wire.errorReply (400, refusal));
    ASSERT_TRUE (turn ("now"));
    EXPECT_EQ (recorder.events(), std::vector<std::string> { "error:API error (400): " + refusal });
    // One request for each turn, so the refusal was not tried again.
    EXPECT_EQ (provider.messageRequests().size(), 2u);

    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("again"));
    // The refused message stays in the history and goes out with the next one, though it never got
    // an answer.
    EXPECT_EQ (userTexts (provider.messageRequests().back()), (std::vector<std::string> { "earlier", "now", "again" }));
}

// The providers refuse every later request that carries an empty answer (an empty text block,
// an assistant message without content, reasoning that led to nothing), so none is kept.
TEST_P (AgentClientTest, AnEmptyAnswerLeavesNoTraceSoTheNextRequestIsAccepted)
{
    for (const auto& empty : wire.emptyAnswers())
    {
        makeClient();
        provider.script (wire.textAnswer ({ "earlier answer" }));
        ASSERT_TRUE (turn ("earlier"));
        provider.script (empty);
        ASSERT_TRUE (turn ("say nothing"));
        // An empty answer is no error: the turn ends as usual, with no text reported.
        EXPECT_EQ (recorder.events(), std::vector<std::string> { "done" });

        provider.script (wire.textAnswer ({ "ok" }));
        ASSERT_TRUE (turn ("again"));
        const auto messages = historyOf (provider.messageRequests().back());
        // The first question and its answer, the question that got the empty answer, and the new
        // one. A kept empty answer would make five.
        ASSERT_EQ (messages.size(), 4u) << messages.dump();
        EXPECT_EQ (userTexts (provider.messageRequests().back()), (std::vector<std::string> { "earlier", "say nothing", "again" }));
    }
}

// Blank lines alone, as an answer or before a tool call: the Messages API refuses every later
// request that carries them as a text block ("text content blocks must contain non-whitespace
// text"), the tool round's own follow-up included.
TEST_P (AgentClientTest, TextOfWhitespaceAloneIsNeverKept)
{
    makeClient ([] (const std::string&, const nlohmann::json&)
                { return toolText ({ { "peak_db", -3 } }); });
    // Whitespace spread over two deltas, so the whole text has to be judged and not one piece of
    // it.
    provider.script (wire.textAnswer ({ "\n", "\n" }));
    ASSERT_TRUE (turn ("say nothing"));
    provider.script (wire.toolAnswerAfterText ("\n", "call_1", "analyze_dynamics", nlohmann::json::object()));
    provider.script (wire.textAnswer ({ "Peak -3 dB." }));
    ASSERT_TRUE (turn ("measure"));
    EXPECT_EQ (recorder.events().back(), "done");

    const auto requests = provider.messageRequests();
    // One request for the first turn and two for the second: the call and the follow-up with its
    // result. The follow-up is where kept whitespace would first be refused.
    ASSERT_EQ (requests.size(), 3u);
    for (const auto& request : requests)
    {
        const auto history = historyOf (request);
        // Walks the history to any depth and checks the strings stored under "text" or "content",
        // wherever the format puts them. It is a std::function because the lambda has to call
        // itself. Null content, as Chat Completions sends beside a tool call, is no string and
        // passes.
        std::function<void (const nlohmann::json&)> visit = [&] (const nlohmann::json& value)
        {
            for (const auto& [key, inner] : value.items())
            {
                if ((key == "text" || key == "content") && inner.is_string())
                {
                    EXPECT_NE (inner.get<std::string>().find_first_not_of (" \n"), std::string::npos) << history.dump();
                }
                if (inner.is_structured())
                    visit (inner);
            }
        };
        visit (history);
    }
    // The call itself and its result stay.
    EXPECT_EQ (wire.toolResults (requests.back().json()).size(), 1u);
    EXPECT_EQ (userTexts (requests.back()), (std::vector<std::string> { "say nothing", "measure" }));
}

TEST_P (AgentClientTest, ANewConversationAskedForDuringATurnStartsWithTheNextMessage)
{
    auto slow = wire.textAnswer ({ "one ", "two ", "three" });
    slow.pauseMs = 100;
    provider.script (slow);
    makeClient();
    client->sendUserMessage ("earlier");
    // Makes sure the turn is under way when the conversation is cleared; the pauses in the reply
    // keep it running for a while after that.
    ASSERT_TRUE (provider.waitForMessageRequests (1));
    client->clearConversation();
    ASSERT_TRUE (recorder.waitForEnd() && client->waitForThreadToExit (5000));
    // Clearing does not stop the running turn, which still ends with done and not with cancelled.
    EXPECT_EQ (recorder.events().back(), "done");

    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("fresh"));
    // One entry means that neither the old question nor the answer that finished after the
    // clearing got into the new conversation.
    EXPECT_EQ (historyOf (provider.messageRequests().back()).size(), 1u) << historyOf (provider.messageRequests().back()).dump();
    EXPECT_EQ (userTexts (provider.messageRequests().back()), std::vector<std::string> { "fresh" });
}

TEST_P (AgentClientTest, AnOverflowWithNothingToDropEndsAtOnce)
{
    provider.script (wire.overflowReplies().front());
    makeClient();
    ASSERT_TRUE (turn ("a very long first message"));
    // No trim notice and no second request: the history holds nothing but the new message, and
    // that one is not dropped.
    EXPECT_EQ (recorder.events(), std::vector<std::string> { tooLong });
    EXPECT_EQ (provider.messageRequests().size(), 1u);
}

TEST_P (AgentClientTest, HistoryIsTrimmedOnceInputPassesSevenTenthsOfTheWindow)
{
    // Only the Anthropic models say how large their window is (1000 tokens here, a budget of 2800
    // bytes of history after an answer); the OpenAI formats keep the default of 200000.
    const bool windowKnown = GetParam() == ProviderRegistry::anthropicMessages;
    // Seven tenths of 1000 is 700 and of 200000 is 140000, which is 700 * 200. One scale therefore
    // moves the token counts and the answer's length to the right size for both windows.
    const int64_t scale = windowKnown ? 1 : 200;
    provider.setContextWindow (1000);

    // The limit itself and one token past it: 700 must leave the history alone and 701 must trim
    // it, or 140000 and 140001 with the default window.
    for (const int64_t inputTokens : { 700 * scale, 700 * scale + 1 })
    {
        makeClient();
        // The text is long enough to exceed the history budget, 3000 bytes against 2800 in the
        // small window, but the reported input of 10 tokens keeps this turn from trimming. The
        // next turn's count decides.
        provider.script (wire.textAnswer ({ std::string ((size_t) (3000 * scale), 'a') }, "end_turn", 10));
        ASSERT_TRUE (turn ("first"));
        provider.script (wire.textAnswer ({ "b" }, "end_turn", inputTokens));
        ASSERT_TRUE (turn ("second"));
        provider.script (wire.textAnswer ({ "c" }));
        const bool trimmed = inputTokens > 700 * scale;
        EXPECT_EQ (recorder.events().size(), trimmed ? 3u : 2u) << inputTokens;
        // The notice stands between the text and done, so trimming happens once the answer is in
        // and before the turn ends. Untrimmed, the second line is done itself.
        EXPECT_EQ (recorder.events()[1] == trimNotice, trimmed) << inputTokens;

        ASSERT_TRUE (turn ("third"));
        // The oldest exchange goes, together with its long answer; the turn whose token count set
        // off the trimming stays.
        const auto expected = trimmed ? std::vector<std::string> { "second", "third" }
                                      : std::vector<std::string> { "first", "second", "third" };
        EXPECT_EQ (userTexts (provider.messageRequests().back()), expected) << inputTokens;
    }

    const auto requests = provider.requests();
    if (windowKnown)
    {
        // The model's record is fetched ahead of the first message. requests() lists such calls
        // too, messageRequests() just the conversation's.
        ASSERT_EQ (requests[0].method, "GET");
        EXPECT_EQ (requests[0].path, "/v1/models/claude-test");
    }
    else
    {
        EXPECT_EQ (requests.size(), provider.messageRequests().size()); // nothing but the conversation
    }
}

TEST_P (AgentClientTest, CancelEndsAQuietStreamWithinASecondAndClosesTheTurn)
{
    FakeProvider::Reply stall;
    // The reply goes quiet after its head, so no further data arrives that could bring the client
    // back to look at the cancel request.
    stall.stallAfterHead = true;
    provider.script (stall);
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    ASSERT_TRUE (provider.waitForMessageRequests (1));
    juce::Thread::sleep (300);
    // Must leave no trace: it adds no event here, and the history checked at the end has no entry
    // for it.
    client->sendUserMessage ("ignored while the turn runs");

    const auto start = Clock::now();
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.events(), std::vector<std::string> { "cancelled" });

    provider.script (wire.textAnswer ({ "ok" }));
    // The cancelled event can come before the thread has finished, and a message sent in that gap
    // would be ignored.
    ASSERT_TRUE (client->waitForThreadToExit (2000));
    ASSERT_TRUE (turn ("again"));
    const auto messages = historyOf (provider.messageRequests().back());
    // The cancelled question, the marker in place of its answer, and the new question. The marker
    // tells the model that the earlier turn was stopped.
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (messages[0]["content"], "hi");
    EXPECT_EQ (messages[1], wire.stoppedMarker());
}

TEST_P (AgentClientTest, CancelWhileTheContextWindowIsFetchedSendsNoRequest)
{
    if (GetParam() != ProviderRegistry::anthropicMessages)
        GTEST_SKIP() << "only the Anthropic models' windows are fetched";

    provider.stallModelRecords();
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    // Polls requests() because the call being waited for is the one for the model's record, which
    // does not count as a message request.
    ASSERT_TRUE (eventually ([this]
                             { return ! provider.requests().empty(); }));
    juce::Thread::sleep (200);

    const auto start = Clock::now();
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.events(), std::vector<std::string> { "cancelled" });
    // The cancel must also hold for the step after the fetch: giving up the wait and then sending
    // the message anyway would fail here.
    EXPECT_TRUE (provider.messageRequests().empty());

    // The window was not had, so the next turn asks again; a stalled answer is cancelled again.
    ASSERT_TRUE (client->waitForThreadToExit (2000));
    recorder.clear();
    client->sendUserMessage ("again");
    // The second entry is another request for the model's record, since the first was cut off
    // before it gave a window.
    ASSERT_TRUE (eventually ([this]
                             { return provider.requests().size() == 2; }));
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_TRUE (provider.messageRequests().empty());
}

// The tools run on the message thread through the hand-off, as in the program. A tool that had
// started made its edit, so the model hears what it did; only a tool that never ran is reported
// as cancelled.
TEST_P (AgentClientTest, CancelWhileAToolRunsStoresWhatTheToolDidAndEndsCancelled)
{
    for (const bool toolStarted : { true, false })
    {
        provider.script (wire.toolAnswer ("toolu_1", "normalize", { { "peak_db", -1 } }));
        std::atomic<int> runs { 0 };
        // The handler runs on the client's thread and hands the work to the message thread. In the
        // second pass it cancels first, so the hand-off must give the call up without running its
        // function.
        makeClient ([this, &runs, toolStarted] (const std::string&, const nlohmann::json&)
                    {
            if (! toolStarted)
                client->cancel(); // before the message thread takes the call up
            return ToolHandOff::call ([this, &runs]
                                      {
                                          // Once the function has begun, the hand-off waits for
                                          // its result even though the cancel comes in the middle;
                                          // the sleep would expose a hand-off that returned early.
                                          ++runs;
                                          client->cancel(); // while the edit is being made
                                          juce::Thread::sleep (200);
                                          return toolText ({ { "normalized", true }, { "peak_db", -1 } }); },
                                      client->cancelRequested); });

        recorder.clear();
        client->sendUserMessage ("Normalize");
        // The test thread is the message thread here, so it has to pump. Blocking in waitForEnd()
        // would keep the handed-off function from running.
        for (int waited = 0; recorder.endingCount() == 0 && waited < 5000; waited += 10)
            testsupport::pumpMessages (10);
        ASSERT_EQ (recorder.endingCount(), 1) << toolStarted;
        EXPECT_EQ (recorder.events().back(), "cancelled") << toolStarted;
        // Gives a call still sitting in the queue the chance to run late, which the count below
        // would show.
        testsupport::pumpMessages (50);
        EXPECT_EQ (runs, toolStarted ? 1 : 0);

        ASSERT_TRUE (client->waitForThreadToExit (2000));
        provider.script (wire.textAnswer ({ "ok" }));
        // turn() blocks without pumping, which works because this reply holds no tool call.
        ASSERT_TRUE (turn ("again"));
        const auto body = provider.messageRequests().back().json();
        const auto messages = wire.history (body);
        // A lower bound, since the formats spread the same turn over different numbers of entries;
        // the Responses API keeps its reasoning as an entry of its own.
        ASSERT_GE (messages.size(), 4u);
        const auto stored = toolStarted ? R"({"normalized":true,"peak_db":-1})" : R"({"error":"cancelled by user"})";
        EXPECT_EQ (wire.toolResults (body), (std::vector<std::pair<std::string, std::string>> { { "toolu_1", stored } })) << toolStarted;
        // The marker comes last in the stopped turn, after the tool's result and right before the
        // new message.
        EXPECT_EQ (messages[messages.size() - 2], wire.stoppedMarker());
        EXPECT_EQ (wire.userTexts (body), (std::vector<std::string> { "Normalize", "again" }));
    }
}

// The executor wired as the chat pane wires it: a change answers once its render has landed,
// and Stop gives that wait up. A change stopped so made its edit, so the model hears what it
// did and that its render had not landed; the call after it never runs.
TEST_P (AgentClientTest, StopWhileAChangeAwaitsItsRenderTellsTheModelWhatTheChangeDid)
{
    AudioDocument doc;
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    doc.setAudio (testsignals::sine (2, 48000 * 4, 48000.0, 440.0, 0.5f), 48000.0, 24);
    // A slow effect already on the stack: every later render waits while its gate is closed.
    auto hold = std::make_shared<testsupport::Hold>();
    testsupport::HeldEffect held (1.0f, hold);
    doc.applyEffect (held, {}, {});
    const auto pumpUntil = [] (auto&& condition)
    {
        for (int waited = 0; ! condition() && waited < 10000; waited += 10)
            testsupport::pumpMessages (10);
        // Asks once more, so a condition that came true during the last pump is not reported as a
        // timeout.
        return condition();
    };
    ASSERT_TRUE (pumpUntil ([&doc]
                            { return doc.isRenderCurrent(); }));
    // Closed only after the first render has landed, so the document starts out current and the
    // next change's render is the one that hangs.
    hold->closed = true;

    ToolExecutor executor ([]
                           { return Selection {}; });
    executor.activeDocument = &doc;
    // The id and name given here come back in the tool's result, where they are checked at the
    // end.
    executor.openDocumentsProvider = [&doc]
    {
        return std::vector<OpenDoc> { { 1, "take.wav", &doc, true } };
    };
    executor.waitForRenders = true;

    std::atomic<bool> awaitingRender { false };
    makeClient ([&] (const std::string& name, const nlohmann::json& input)
                {
        // Filled on the message thread inside the hand-off and read on the client's thread after
        // the hand-off has returned.
        std::shared_ptr<DeferredAnswer> deferred;
        auto value = ToolHandOff::call ([&]() -> nlohmann::json
                                        {
                                            auto result = executor.execute (name, input);
                                            deferred = executor.takeDeferredAnswer();
                                            if (deferred == nullptr)
                                                return AgentModelSupport::serialise (result);
                                            // Puts the late answer through the same serialisation
                                            // as an immediate one, so the model gets the same form
                                            // either way.
                                            deferred->handOn = [] (const nlohmann::json& answer)
                                            { return AgentModelSupport::serialise (answer); };
                                            // An empty value that is not used: with a deferred
                                            // answer set, the handler goes on to wait for that
                                            // one.
                                            return {}; },
                                        client->cancelRequested);
        // Nothing was deferred, so the value is already the final answer.
        if (deferred == nullptr)
            return value;
        awaitingRender = true;
        // The wait is on the client's thread, which leaves the message thread free to finish the
        // render. Cancelling and closing the client are both passed in as reasons to give up.
        return ToolHandOff::await (deferred, client->cancelRequested, client->closing); });

    // Both calls come in one answer. The first gets stuck on its render, so the stop falls between
    // the two.
    provider.script (wire.toolCallsAnswer ({ { "call_norm", "normalize", nlohmann::json::object() },
                                             { "call_gain", "apply_gain", { { "db", -6 } } } }));
    recorder.clear();
    client->sendUserMessage ("Normalize it, then take it down 6 dB");
    ASSERT_TRUE (pumpUntil ([&awaitingRender]
                            { return awaitingRender.load(); }));
    // Time in which the render could land if the gate did not hold it; the next check shows that
    // it is still pending.
    testsupport::pumpMessages (300);
    ASSERT_FALSE (doc.isRenderCurrent());

    const auto stoppedAt = Clock::now();
    client->cancel();
    ASSERT_TRUE (pumpUntil ([this]
                            { return recorder.endingCount() > 0; }));
    EXPECT_LT (millisecondsSince (stoppedAt), 1000);
    EXPECT_EQ (recorder.events().back(), "cancelled");
    // The two effects are the held one applied at the start and the normalize.
    ASSERT_EQ (doc.effects.size(), 2u); // the normalize stays; the gain never ran
    EXPECT_EQ (doc.effects.back().effect->getName(), "Normalize");

    // With the gate open the pending render finishes: the stop gave up the wait for it, not the
    // render itself.
    hold->closed = false;
    EXPECT_TRUE (pumpUntil ([&doc]
                            { return doc.isRenderCurrent(); }));
    ASSERT_TRUE (client->waitForThreadToExit (2000));
    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("again"));

    const auto results = wire.toolResults (provider.messageRequests().back().json());
    // Both calls have a result, in the order they were asked, though just one of them ran.
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].first, "call_norm");
    const auto normalized = nlohmann::json::parse (results[0].second, nullptr, false);
    EXPECT_EQ (normalized.value ("applied", ""), "normalize") << results[0].second;
    EXPECT_EQ (normalized.value ("file", nlohmann::json()), (nlohmann::json { { "id", 1 }, { "name", "take.wav" } })) << results[0].second;
    // The edit is reported as made, with its render still to come and without an error, so the
    // model has no reason to apply it a second time.
    EXPECT_EQ (normalized.value ("render", ""), "pending") << results[0].second;
    EXPECT_FALSE (normalized.contains ("error")) << results[0].second;
    EXPECT_EQ (results[1], (std::pair<std::string, std::string> { "call_gain", R"({"error":"cancelled by user"})" }));
}

TEST_P (AgentClientTest, DestroyingTheClientMidStreamReturnsPromptlyAndReportsNothing)
{
    FakeProvider::Reply stall;
    stall.stallAfterHead = true;
    provider.script (stall);
    makeClient();

    client->sendUserMessage ("hi");
    ASSERT_TRUE (provider.waitForMessageRequests (1));
    juce::Thread::sleep (300);

    const auto start = Clock::now();
    client.reset();
    EXPECT_LT (millisecondsSince (start), 2000);
    // Unlike cancel(), destroying the client gives no ending event: whoever owned it has gone on
    // and is not called back.
    EXPECT_TRUE (recorder.events().empty());
}

TEST_P (AgentClientTest, DestroyingTheClientDuringAToolCallReleasesTheHandOff)
{
    provider.script (wire.toolAnswer ("toolu_1", "normalize", nlohmann::json::object()));
    std::atomic<bool> inTool { false };
    // The handler needs its own pointer: unique_ptr::reset() clears the stored pointer before it
    // deletes the object, so client would already be null while the destructor waits for this
    // tool.
    AgentClient* running = nullptr;
    makeClient ([&] (const std::string&, const nlohmann::json&)
                {
        inTool = true;
        // Nothing but the destructor raises the flag here. If it waited for the thread without
        // asking for a cancel first, this loop would not end.
        while (! running->cancelRequested)
            juce::Thread::sleep (50);
        return toolText ({ { "error", "cancelled by user" } }); });
    // Set before the message is sent, so the handler cannot run with the pointer still null.
    running = client.get();

    client->sendUserMessage ("Normalize");
    ASSERT_TRUE (eventually ([&inTool]
                             { return inTool.load(); }));

    const auto start = Clock::now();
    client.reset();
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.endingCount(), 0);
}

TEST_P (AgentClientTest, ToolCallsOfAnAnswerCutShortAreAnsweredWithoutRunning)
{
    if (GetParam() == ProviderRegistry::openAIResponses)
        GTEST_SKIP() << "a Responses answer that holds calls always asks for them to run";

    // The stop reason says that the answer hit its output limit, so the call's input may be
    // incomplete and must not be acted on.
    provider.script (wire.toolAnswer ("toolu_cut", "apply_eq", { { "bands", 3 } }, "max_tokens"));
    int calls = 0;
    makeClient ([&calls] (const std::string&, const nlohmann::json&)
                { ++calls; return toolText ({ { "applied", "eq" } }); });

    ASSERT_TRUE (turn ("EQ it"));
    // The start of the call is reported, but no "tool:" line follows, and the turn ends normally
    // without an error.
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "tool-start:apply_eq", "done" }));
    EXPECT_EQ (calls, 0);

    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("go on"));
    // The call stays in the conversation, answered, so the provider accepts the next request.
    const auto body = provider.messageRequests().back().json();
    // The question, the cut call, the result made up for it, and the new message.
    EXPECT_EQ (wire.history (body).size(), 4u);
    const auto results = wire.toolResults (body);
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].first, "toolu_cut");
    EXPECT_NE (nlohmann::json::parse (results[0].second)["error"].get<std::string>().find ("not run"), std::string::npos);
}

TEST_P (AgentClientTest, AnErrorEventInsideASuccessfulStreamEndsTheTurnWithAnError)
{
    provider.script (wire.brokenAnswer ("Let me", "Overloaded"));
    makeClient();

    ASSERT_TRUE (turn ("hi"));
    // Text that was already shown cannot be taken back, so it stays in the log, followed by the
    // error as the turn's ending.
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "text:Let me", "error:API error: Overloaded" }));

    // The broken answer is not part of the conversation.
    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("again"));
    const auto messages = historyOf (provider.messageRequests().back());
    // Just the two user messages: the partial text "Let me" is not kept, while the question it
    // belonged to is.
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (userTexts (provider.messageRequests().back()), (std::vector<std::string> { "hi", "again" }));
}

TEST_P (AgentClientTest, RefusedAndFailedRequestsReportTheirError)
{
    struct Case
    {
        const char* name;
        // Left empty when no scripted reply is needed: the provider itself refuses a wrong key,
        // and with no server nothing gets there.
        std::optional<FakeProvider::Reply> reply;
        std::string key;
        std::string baseUrl;
        std::string expected;
    };
    // The server error has an HTML body with no message to take out, so just the status is
    // reported. The last case points at a local port where no server is expected, which makes the
    // connection itself fail.
    const std::vector<Case> cases {
        { "wrong key", {}, "wrong-key", {}, "error:API error (401): " + wire.keyRefusal() },
        { "server error", FakeProvider::Reply { 500, { "<html>oops</html>" } }, FakeProvider::apiKey, {}, "error:API error (500)" },
        { "provider message", wire.errorReply (529, "Overloaded"), FakeProvider::apiKey, {}, "error:API error (529): Overloaded" },
        { "no server", {}, FakeProvider::apiKey, "http://127.0.0.1:1/v1", "error:Network error: Couldn't connect to server" },
    };

    for (const auto& c : cases)
    {
        // Queued only where it will be used; a reply left over from one case would be served to
        // the next.
        if (c.reply)
            provider.script (*c.reply);
        makeClient ({}, c.key, c.baseUrl);
        ASSERT_TRUE (turn ("hi")) << c.name;
        EXPECT_EQ (recorder.events(), std::vector<std::string> { c.expected }) << c.name;
    }
}

TEST_P (AgentClientTest, ANewModelOrProviderStartsANewConversationANewKeyDoesNot)
{
    makeClient ({}, "wrong-key");
    ASSERT_TRUE (turn ("first"));
    ASSERT_EQ (recorder.events().back(), "error:API error (401): " + wire.keyRefusal());

    client->setApiKey (FakeProvider::apiKey);
    // An empty name is no change of model: the request below still carries the old one, and the
    // history is kept.
    client->setModel ("");
    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("second"));
    auto request = provider.messageRequests().back();
    EXPECT_EQ (request.json()["model"], wire.modelId());
    // The message refused for its key is still part of the conversation and goes out again under
    // the new key.
    EXPECT_EQ (userTexts (request), (std::vector<std::string> { "first", "second" }));

    client->setModel (wire.modelId() + "-other");
    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("third"));
    request = provider.messageRequests().back();
    EXPECT_EQ (request.json()["model"], wire.modelId() + "-other");
    EXPECT_EQ (userTexts (request), std::vector<std::string> { "third" });

    // A second server, so that a request arriving here proves that the address was switched too.
    FakeProvider other;
    other.script (wire.textAnswer ({ "ok" }));
    client->setProvider (wire.format(), other.baseUrl());
    ASSERT_TRUE (turn ("fourth"));
    ASSERT_EQ (other.messageRequests().size(), 1u);
    EXPECT_EQ (userTexts (other.messageRequests()[0]), std::vector<std::string> { "fourth" });

    // Between turns, with no thread running, clearing shows in the very next request.
    client->clearConversation();
    other.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("fifth"));
    EXPECT_EQ (userTexts (other.messageRequests().back()), std::vector<std::string> { "fifth" });
}

TEST_P (AgentClientTest, ANewFormatSpeaksItsOwnApiFromAnEmptyConversation)
{
    // Moves on to another format, with the remainder wrapping the last one round to the first, so
    // the three instances cover three different switches.
    const auto& next = wireFormat ((ProviderRegistry::ApiFormat) ((GetParam() + 1) % 3));
    makeClient();
    provider.script (wire.textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("first"));

    // An empty address leaves the client on the same server: both requests are found at the one
    // provider below.
    client->setProvider (next.format(), {});
    provider.script (next.textAnswer ({ "fine" }));
    ASSERT_TRUE (turn ("second"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "text:fine", "done" }));

    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_NE (requests[1].path, requests[0].path);
    // The old conversation cannot go along, as its entries are in the other format's form; the new
    // one holds nothing but the new message.
    EXPECT_EQ (next.history (requests[1].json()).size(), 1u) << requests[1].body;
    EXPECT_EQ (next.userTexts (requests[1].json()), std::vector<std::string> { "second" });
}
