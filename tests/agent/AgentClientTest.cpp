#include "FakeProvider.h"
#include "agent/AgentClient.h"
#include "agent/tools/ToolRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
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
        for (const auto start = Clock::now(); ! condition(); juce::Thread::sleep (5))
            if (millisecondsSince (start) > timeoutMs)
                return false;
        return true;
    }

    const std::string trimNotice = "notice:Trimmed older history to stay within the context window.";
    const std::string tooLong = "error:The conversation is too long for the model's context window, even after trimming "
                                "older history. Please start a new conversation.";

    // Everything the client reports, in order, as "kind:detail" lines.
    class Recorder
    {
    public:
        using ToolHandler = std::function<nlohmann::json (const std::string&, const nlohmann::json&)>;

        AgentClient::Callbacks callbacks (ToolHandler toolHandler)
        {
            AgentClient::Callbacks c;
            c.onText = [this] (const std::string& delta) { add ("text:" + delta); };
            c.onToolStart = [this] (const std::string& name) { add ("tool-start:" + name); };
            if (toolHandler)
                c.onToolCall = [this, toolHandler] (const std::string& name, const nlohmann::json& input)
                {
                    add ("tool:" + name + " " + input.dump());
                    return toolHandler (name, input);
                };
            c.onDone = [this] { add ("done", true); };
            c.onError = [this] (const std::string& message) { add ("error:" + message, true); };
            c.onNotice = [this] (const std::string& message) { add ("notice:" + message); };
            c.onCancelled = [this] { add ("cancelled", true); };
            return c;
        }

        bool waitForEnd (int timeoutMs = 10000)
        {
            std::unique_lock<std::mutex> guard (lock);
            return changed.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return endings > 0; });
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

        Clock::time_point firstEventTime()
        {
            std::lock_guard<std::mutex> guard (lock);
            return firstTime;
        }

        void clear()
        {
            std::lock_guard<std::mutex> guard (lock);
            log.clear();
            endings = 0;
        }

    private:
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

    nlohmann::json toolText (const nlohmann::json& object) { return object.dump(); }

    nlohmann::json messagesOf (const FakeProvider::Request& request) { return request.json()["messages"]; }

    // The plain text of each message of a request, "" for block content other than one text.
    std::vector<std::string> userTexts (const FakeProvider::Request& request)
    {
        std::vector<std::string> texts;
        for (const auto& message : messagesOf (request))
        {
            if (message["role"] != "user")
                continue;
            const auto& content = message["content"];
            if (content.is_string())
                texts.push_back (content);
            else if (content.size() == 1 && content[0]["type"] == "text")
                texts.push_back (content[0]["text"]);
        }
        return texts;
    }
}

class AgentClientTest : public ::testing::Test
{
protected:
    void TearDown() override { client.reset(); }

    AgentClient& makeClient (Recorder::ToolHandler toolHandler = {}, std::string key = FakeProvider::apiKey,
                             std::string baseUrl = {})
    {
        client = std::make_unique<AgentClient> (key, recorder.callbacks (std::move (toolHandler)), "claude-test",
                                                ProviderRegistry::anthropicMessages,
                                                baseUrl.empty() ? provider.baseUrl() : baseUrl);
        return *client;
    }

    // One whole turn; false when it did not end in time.
    bool turn (const std::string& text)
    {
        recorder.clear();
        client->sendUserMessage (text);
        const bool ended = recorder.waitForEnd();
        return ended && client->waitForThreadToExit (5000);
    }

    FakeProvider provider;
    Recorder recorder;
    std::unique_ptr<AgentClient> client;
};

TEST_F (AgentClientTest, StreamsTheAnswerAsItArrivesWithTheProvidersHeaders)
{
    auto reply = sse::textAnswer ({ "Hel", "lo ", "world" });
    reply.pauseMs = 60;
    provider.script (reply);
    makeClient();

    ASSERT_TRUE (turn ("Make it louder"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "text:Hel", "text:lo ", "text:world", "done" }));

    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ (request.headers.at ("x-api-key"), FakeProvider::apiKey);
    EXPECT_EQ (request.headers.at ("anthropic-version"), "2023-06-01");
    EXPECT_EQ (request.headers.at ("content-type"), "application/json");

    const auto body = request.json();
    EXPECT_EQ (body["model"], "claude-test");
    EXPECT_EQ (body["max_tokens"], 8192);
    EXPECT_EQ (body["stream"], true);
    EXPECT_EQ (body["system"][0]["text"], ToolRegistry::systemPrompt (nlohmann::json::array()));
    EXPECT_EQ (body["tools"], ToolRegistry::toolsJson (nlohmann::json::array()));
    EXPECT_EQ (userTexts (request), std::vector<std::string> { "Make it louder" });
}

TEST_F (AgentClientTest, TextArrivesBeforeTheStreamEnds)
{
    auto reply = sse::textAnswer ({ "first", "last" });
    reply.pauseMs = 150; // between every event, so the answer takes about a second to stream
    provider.script (reply);
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    ASSERT_TRUE (recorder.waitForEnd());
    // The first delta was reported while later events were still on their way.
    EXPECT_GE (millisecondsSince (recorder.firstEventTime()), 400);
}

TEST_F (AgentClientTest, AToolRoundSendsTheResultBackAndEndsWithOneDone)
{
    provider.script (sse::toolAnswer ("toolu_1", "measure_loudness", { { "start_s", 1 } }));
    provider.script (sse::textAnswer ({ "It is -14 LUFS." }));
    makeClient ([] (const std::string&, const nlohmann::json&) { return toolText ({ { "integrated_lufs", -14 } }); });

    ASSERT_TRUE (turn ("How loud is it?"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "tool-start:measure_loudness", R"(tool:measure_loudness {"start_s":1})",
                                                              "text:It is -14 LUFS.", "done" }));
    EXPECT_EQ (recorder.endingCount(), 1);

    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 2u);
    const auto messages = messagesOf (requests[1]);
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (messages[1], R"({"role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"measure_loudness","input":{"start_s":1}}]})"_json);
    EXPECT_EQ (messages[2], R"({"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1",
        "content":"{\"integrated_lufs\":-14}","cache_control":{"type":"ephemeral"}}]})"_json);
}

TEST_F (AgentClientTest, WithoutAnExecutorEveryToolCallIsAnsweredWithAnError)
{
    provider.script (sse::toolAnswer ("toolu_1", "list_files", nlohmann::json::object()));
    provider.script (sse::textAnswer ({ "Sorry." }));
    makeClient();

    ASSERT_TRUE (turn ("List"));
    EXPECT_EQ (recorder.events().back(), "done");
    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (messagesOf (requests[1])[2]["content"][0]["content"], R"({"error":"no executor"})");
}

TEST_F (AgentClientTest, ATurnMakesAtMostSixteenRequestsAndStillEnds)
{
    provider.repeat (sse::toolAnswer ("toolu_n", "list_files", nlohmann::json::object()));
    int calls = 0;
    makeClient ([&calls] (const std::string&, const nlohmann::json&) { ++calls; return toolText ({ { "files", 0 } }); });

    ASSERT_TRUE (turn ("Loop forever"));
    EXPECT_EQ (provider.messageRequests().size(), 16u);
    EXPECT_EQ (calls, 16);
    EXPECT_EQ (recorder.endingCount(), 1);
    EXPECT_EQ (recorder.events().back().rfind ("error:", 0), 0u);
}

TEST_F (AgentClientTest, ThreeOverflowRetriesTrimTheHistoryThenTheTurnGivesUp)
{
    makeClient();
    for (int round = 0; round < 12; ++round)
    {
        provider.script (sse::textAnswer ({ std::string (400, 'a' + (char) round) }));
        ASSERT_TRUE (turn ("round " + std::to_string (round)));
    }

    const auto overflow = sse::errorReply (400, "prompt is too long: 250000 tokens > 200000 maximum");
    for (int i = 0; i < 4; ++i)
        provider.script (overflow);
    ASSERT_TRUE (turn ("one more"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { trimNotice, trimNotice, trimNotice, tooLong }));

    // Every retry sent a shorter history that still ends with the new message.
    const auto requests = provider.messageRequests();
    ASSERT_EQ (requests.size(), 16u);
    size_t previous = messagesOf (requests[12]).size();
    EXPECT_EQ (previous, 25u);
    for (size_t i = 13; i < 16; ++i)
    {
        const auto texts = userTexts (requests[i]);
        EXPECT_LT (messagesOf (requests[i]).size(), previous);
        EXPECT_EQ (texts.back(), "one more");
        previous = messagesOf (requests[i]).size();
    }
}

TEST_F (AgentClientTest, OverflowRetriesDoNotCountTowardTheRequestLimit)
{
    makeClient ([] (const std::string&, const nlohmann::json&) { return toolText ({ { "files", 0 } }); });
    provider.script (sse::textAnswer ({ "earlier answer" }));
    ASSERT_TRUE (turn ("earlier"));

    provider.script (sse::errorReply (400, "input is 300000 tokens, the maximum is 200000"));
    for (int i = 0; i < 15; ++i)
        provider.script (sse::toolAnswer ("toolu_" + std::to_string (i), "list_files", nlohmann::json::object()));
    provider.script (sse::textAnswer ({ "finished" }));

    ASSERT_TRUE (turn ("work"));
    EXPECT_EQ (provider.messageRequests().size(), 18u);
    EXPECT_EQ (recorder.events().front(), trimNotice);
    EXPECT_EQ (recorder.events().back(), "done");
}

TEST_F (AgentClientTest, AnOverflowWithNothingToDropEndsAtOnce)
{
    provider.script (sse::errorReply (400, "Prompt is too long"));
    makeClient();
    ASSERT_TRUE (turn ("a very long first message"));
    EXPECT_EQ (recorder.events(), std::vector<std::string> { tooLong });
    EXPECT_EQ (provider.messageRequests().size(), 1u);
}

TEST_F (AgentClientTest, HistoryIsTrimmedOnceInputPassesSevenTenthsOfTheWindow)
{
    provider.setContextWindow (1000); // a budget of 2800 bytes of history after an answer

    for (const int64_t inputTokens : { 700, 701 })
    {
        makeClient();
        provider.script (sse::textAnswer ({ std::string (3000, 'a') }, "end_turn", 10));
        ASSERT_TRUE (turn ("first"));
        provider.script (sse::textAnswer ({ "b" }, "end_turn", inputTokens));
        ASSERT_TRUE (turn ("second"));
        provider.script (sse::textAnswer ({ "c" }));
        const bool trimmed = inputTokens > 700;
        EXPECT_EQ (recorder.events().size(), trimmed ? 3u : 2u) << inputTokens;
        EXPECT_EQ (recorder.events()[1] == trimNotice, trimmed) << inputTokens;

        ASSERT_TRUE (turn ("third"));
        const auto expected = trimmed ? std::vector<std::string> { "second", "third" }
                                      : std::vector<std::string> { "first", "second", "third" };
        EXPECT_EQ (userTexts (provider.messageRequests().back()), expected) << inputTokens;
    }

    const auto requests = provider.requests();
    ASSERT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path, "/v1/models/claude-test");
}

TEST_F (AgentClientTest, CancelEndsAQuietStreamWithinASecondAndClosesTheTurn)
{
    FakeProvider::Reply stall;
    stall.stallAfterHead = true;
    provider.script (stall);
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    ASSERT_TRUE (provider.waitForMessageRequests (1));
    juce::Thread::sleep (300);
    client->sendUserMessage ("ignored while the turn runs");

    const auto start = Clock::now();
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.events(), std::vector<std::string> { "cancelled" });

    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (client->waitForThreadToExit (2000));
    ASSERT_TRUE (turn ("again"));
    const auto messages = messagesOf (provider.messageRequests().back());
    ASSERT_EQ (messages.size(), 3u);
    EXPECT_EQ (messages[0]["content"], "hi");
    EXPECT_EQ (messages[1], R"({"role":"assistant","content":[{"type":"text","text":"[stopped]"}]})"_json);
}

TEST_F (AgentClientTest, CancelWhileTheContextWindowIsFetchedSendsNoRequest)
{
    provider.stallModelRecords();
    makeClient();

    recorder.clear();
    client->sendUserMessage ("hi");
    ASSERT_TRUE (eventually ([this] { return ! provider.requests().empty(); }));
    juce::Thread::sleep (200);

    const auto start = Clock::now();
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.events(), std::vector<std::string> { "cancelled" });
    EXPECT_TRUE (provider.messageRequests().empty());

    // The window was not had, so the next turn asks again; a stalled answer is cancelled again.
    ASSERT_TRUE (client->waitForThreadToExit (2000));
    recorder.clear();
    client->sendUserMessage ("again");
    ASSERT_TRUE (eventually ([this] { return provider.requests().size() == 2; }));
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_TRUE (provider.messageRequests().empty());
}

TEST_F (AgentClientTest, CancelWhileAToolRunsStoresItsResultAndEndsCancelled)
{
    provider.script (sse::toolAnswer ("toolu_1", "normalize", { { "peak_db", -1 } }));
    std::atomic<bool> inTool { false };
    makeClient ([this, &inTool] (const std::string&, const nlohmann::json&)
    {
        inTool = true;
        while (! client->cancelRequested)
            juce::Thread::sleep (50);
        return toolText ({ { "error", "cancelled by user" } });
    });

    recorder.clear();
    client->sendUserMessage ("Normalize");
    ASSERT_TRUE (eventually ([&inTool] { return inTool.load(); }));
    client->cancel();
    ASSERT_TRUE (recorder.waitForEnd (3000));
    EXPECT_EQ (recorder.events().back(), "cancelled");
    EXPECT_EQ (recorder.endingCount(), 1);

    ASSERT_TRUE (client->waitForThreadToExit (2000));
    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("again"));
    const auto messages = messagesOf (provider.messageRequests().back());
    ASSERT_EQ (messages.size(), 5u);
    EXPECT_EQ (messages[2]["content"][0]["content"], R"({"error":"cancelled by user"})");
    EXPECT_EQ (messages[3]["content"][0]["text"], "[stopped]");
}

TEST_F (AgentClientTest, DestroyingTheClientMidStreamReturnsPromptlyAndReportsNothing)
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
    EXPECT_TRUE (recorder.events().empty());
}

TEST_F (AgentClientTest, DestroyingTheClientDuringAToolCallReleasesTheHandOff)
{
    provider.script (sse::toolAnswer ("toolu_1", "normalize", nlohmann::json::object()));
    std::atomic<bool> inTool { false };
    AgentClient* running = nullptr;
    makeClient ([&] (const std::string&, const nlohmann::json&)
    {
        inTool = true;
        while (! running->cancelRequested)
            juce::Thread::sleep (50);
        return toolText ({ { "error", "cancelled by user" } });
    });
    running = client.get();

    client->sendUserMessage ("Normalize");
    ASSERT_TRUE (eventually ([&inTool] { return inTool.load(); }));

    const auto start = Clock::now();
    client.reset();
    EXPECT_LT (millisecondsSince (start), 2000);
    EXPECT_EQ (recorder.endingCount(), 0);
}

TEST_F (AgentClientTest, ToolCallsOfAnAnswerCutShortAreAnsweredWithoutRunning)
{
    provider.script (sse::toolAnswer ("toolu_cut", "apply_eq", { { "bands", 3 } }, "max_tokens"));
    int calls = 0;
    makeClient ([&calls] (const std::string&, const nlohmann::json&) { ++calls; return toolText ({ { "applied", "eq" } }); });

    ASSERT_TRUE (turn ("EQ it"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "tool-start:apply_eq", "done" }));
    EXPECT_EQ (calls, 0);

    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("go on"));
    const auto messages = messagesOf (provider.messageRequests().back());
    ASSERT_EQ (messages.size(), 4u);
    EXPECT_EQ (messages[1]["content"][0]["id"], "toolu_cut");
    const auto& answer = messages[2]["content"][0];
    EXPECT_EQ (answer["type"], "tool_result");
    EXPECT_EQ (answer["tool_use_id"], "toolu_cut");
    EXPECT_NE (nlohmann::json::parse (answer["content"].get<std::string>())["error"].get<std::string>().find ("not run"), std::string::npos);
}

TEST_F (AgentClientTest, AnErrorEventInsideASuccessfulStreamEndsTheTurnWithAnError)
{
    FakeProvider::Reply broken;
    broken.pieces = { sse::messageStart (50), sse::textStart (0), sse::textDelta (0, "Let me"),
                      sse::error ("overloaded_error", "Overloaded") };
    provider.script (broken);
    makeClient();

    ASSERT_TRUE (turn ("hi"));
    EXPECT_EQ (recorder.events(), (std::vector<std::string> { "text:Let me", "error:API error: Overloaded" }));

    // The broken answer is not part of the conversation.
    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("again"));
    const auto messages = messagesOf (provider.messageRequests().back());
    ASSERT_EQ (messages.size(), 2u);
    EXPECT_EQ (userTexts (provider.messageRequests().back()), (std::vector<std::string> { "hi", "again" }));
}

TEST_F (AgentClientTest, RefusedAndFailedRequestsReportTheirError)
{
    struct Case
    {
        const char* name;
        std::optional<FakeProvider::Reply> reply;
        std::string key;
        std::string baseUrl;
        std::string expected;
    };
    const std::vector<Case> cases {
        { "wrong key", {}, "wrong-key", {}, "error:API error (401): invalid x-api-key" },
        { "server error", FakeProvider::Reply { 500, { "<html>oops</html>" } }, FakeProvider::apiKey, {}, "error:API error (500)" },
        { "provider message", sse::errorReply (529, "Overloaded"), FakeProvider::apiKey, {}, "error:API error (529): Overloaded" },
        { "no server", {}, FakeProvider::apiKey, "http://127.0.0.1:1/v1", "error:Network error: Couldn't connect to server" },
    };

    for (const auto& c : cases)
    {
        if (c.reply)
            provider.script (*c.reply);
        makeClient ({}, c.key, c.baseUrl);
        ASSERT_TRUE (turn ("hi")) << c.name;
        EXPECT_EQ (recorder.events(), std::vector<std::string> { c.expected }) << c.name;
    }
}

TEST_F (AgentClientTest, ANewModelOrProviderStartsANewConversationANewKeyDoesNot)
{
    makeClient ({}, "wrong-key");
    ASSERT_TRUE (turn ("first"));
    ASSERT_EQ (recorder.events().back(), "error:API error (401): invalid x-api-key");

    client->setApiKey (FakeProvider::apiKey);
    client->setModel ("");
    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("second"));
    auto request = provider.messageRequests().back();
    EXPECT_EQ (request.json()["model"], "claude-test");
    EXPECT_EQ (userTexts (request), (std::vector<std::string> { "first", "second" }));

    client->setModel ("claude-other");
    provider.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("third"));
    request = provider.messageRequests().back();
    EXPECT_EQ (request.json()["model"], "claude-other");
    EXPECT_EQ (userTexts (request), std::vector<std::string> { "third" });

    FakeProvider other;
    other.script (sse::textAnswer ({ "ok" }));
    client->setProvider (ProviderRegistry::anthropicMessages, other.baseUrl());
    ASSERT_TRUE (turn ("fourth"));
    ASSERT_EQ (other.messageRequests().size(), 1u);
    EXPECT_EQ (userTexts (other.messageRequests()[0]), std::vector<std::string> { "fourth" });

    client->clearConversation();
    other.script (sse::textAnswer ({ "ok" }));
    ASSERT_TRUE (turn ("fifth"));
    EXPECT_EQ (userTexts (other.messageRequests().back()), std::vector<std::string> { "fifth" });
}
