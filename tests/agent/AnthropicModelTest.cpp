/*
 * Exercises AnthropicModel without a network, in the two directions it works in. Incoming
 * event-stream bytes go to consume() between beginTurn() and finishTurn(); callbacks report text
 * and tool names as they arrive, while finishTurn() returns the tool calls and stores the
 * assistant message in the history. Outgoing requests are built from that history, so the later
 * tests fill it with messages and tool results, sometimes compact it, and parse the body that
 * results.
 */
#include "agent/AnthropicModel.h"
#include "WireFormats.h"

#include <gtest/gtest.h>

namespace
{
void feed (AnthropicModel& model, const std::string& stream, StreamRecorder& streamed)
{
    const auto callbacks = streamed.callbacks();
    model.consume (stream.data(), stream.size(), callbacks);
}

// Needs a history with at least one message, since back() on an empty array is undefined.
const nlohmann::json& lastMessage (const AnthropicModel& model) { return model.getHistory().back(); }

nlohmann::json requestBody (AnthropicModel& model, const std::string& fileContext = {})
{
    const auto request = model.buildRequest ("system", fileContext, nlohmann::json::array ({ { { "name", "t" } } }), "m", "k", 8192);
    return nlohmann::json::parse (request.body);
}
}

TEST (AnthropicStream, ALineSplitAcrossChunksIsParsedOnceWhenComplete)
{
    AnthropicModel model ("u");
    model.beginTurn();
    StreamRecorder streamed;
    const auto line = sse::textDelta (0, "héllo");
    // The cut falls inside the JSON of the data line, so the first piece has no complete text
    // event to report.
    const auto split = line.find ("llo");
    feed (model, line.substr (0, split), streamed);
    EXPECT_TRUE (streamed.texts.empty());
    feed (model, line.substr (split), streamed);
    EXPECT_EQ (streamed.texts, std::vector<std::string> { "héllo" });
}

TEST (AnthropicStream, RandomChunkingGivesTheSameAnswerAsOnePiece)
{
    // The ping, the [DONE] and empty data lines and the CRLF comment must change nothing. The tool
    // input is cut inside the number, so neither fragment is valid JSON alone; joined they give
    // 1.5.
    const auto stream = join ({ sse::messageStart (1234), sse::textStart (0), sse::textDelta (0, "Grüße, "),
                                sse::ping(), "data: [DONE]\n", "data:\n", ": comment\r\n", sse::textDelta (0, "world 🎵"),
                                sse::blockStop (0), sse::toolStart (1, "toolu_1", "measure_loudness"),
                                sse::inputDelta (1, R"({"start_s": 1.)"), sse::inputDelta (1, R"(5})"), sse::blockStop (1),
                                sse::messageDelta ("tool_use"), sse::messageStop() });
    for (unsigned round = 0; round < 20; ++round)
    {
        AnthropicModel model ("u");
        model.beginTurn();
        StreamRecorder streamed;
        feedInPieces (model, stream, streamed, 42 + round);

        EXPECT_EQ (join (streamed.texts), "Grüße, world 🎵");
        EXPECT_EQ (streamed.tools, std::vector<std::string> { "measure_loudness" });
        EXPECT_EQ (model.inputTokens(), 1234);

        std::string stopReason;
        const auto calls = model.finishTurn (stopReason);
        EXPECT_EQ (stopReason, "tool_use");
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].id, "toolu_1");
        EXPECT_EQ (calls[0].input, (nlohmann::json { { "start_s", 1.5 } }));
    }
}

TEST (AnthropicStream, CommitsTextAndToolBlocksInIndexOrder)
{
    AnthropicModel model ("u");
    model.addUserMessage ("hi");
    model.beginTurn();
    StreamRecorder streamed;
    // Blocks arrive in the order 2, 0, 1 but are stored as 0, 1, 2. The second start at index 1
    // replaces the tool there, the delta for index 5 has no block to join, and the broken JSON and
    // the text index are skipped. Blocks 0 and 1 get no stop event, yet finishTurn() still commits
    // them.
    feed (model, join ({ sse::toolStart (2, "toolu_b", "list_files"), sse::blockStop (2), sse::textStart (0), sse::textDelta (0, "first"), sse::toolStart (1, "old", "replaced"), sse::textStart (1), sse::textDelta (1, "second"), sse::textDelta (5, "orphan"), "data: {not json\n", R"(data: {"type":"content_block_delta","index":"x","delta":{"type":"text_delta","text":"bad"}})"
                                                                                                                                                                                                                                                                                       "\n",
                         sse::messageDelta ("end_turn") }),
          streamed);

    std::string stopReason;
    const auto calls = model.finishTurn (stopReason);
    EXPECT_EQ (stopReason, "end_turn");
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].name, "list_files");
    EXPECT_EQ (calls[0].input, nlohmann::json::object()); // no input fragments

    const auto expected = R"({"role":"assistant","content":[{"type":"text","text":"first"},{"type":"text","text":"second"},
        {"type":"tool_use","id":"toolu_b","name":"list_files","input":{}}]})"_json;
    EXPECT_EQ (lastMessage (model), expected);
    // Tool names are reported as their blocks start, in order of arrival, so the replaced tool
    // appears here although it yields no call.
    EXPECT_EQ (streamed.tools, (std::vector<std::string> { "list_files", "replaced" }));
}

TEST (AnthropicStream, AnErrorEventIsKeptForTheClientAndBeginTurnForgetsIt)
{
    AnthropicModel model ("u");
    model.beginTurn();
    StreamRecorder streamed;
    feed (model, join ({ sse::messageStart (10), sse::error ("overloaded_error", "Overloaded") }), streamed);
    EXPECT_EQ (model.streamError(), "Overloaded");
    model.beginTurn();
    EXPECT_EQ (model.streamError(), "");
    EXPECT_EQ (model.inputTokens(), 0);
}

TEST (AnthropicHistory, StoppedMarkerClosesAUserTurnOnce)
{
    AnthropicModel model ("u");
    model.closeCancelledTurn();
    EXPECT_TRUE (model.getHistory().empty());

    model.addUserMessage ("hi");
    model.closeCancelledTurn();
    // The history now ends with an assistant message, so a second call adds nothing.
    model.closeCancelledTurn();
    ASSERT_EQ (model.getHistory().size(), 2u);
    EXPECT_EQ (lastMessage (model), R"({"role":"assistant","content":[{"type":"text","text":"[stopped]"}]})"_json);
}

TEST (AnthropicHistory, CompactShrinksToolOutputOutsideTheNewestFourMessages)
{
    // Far enough over the 2000-byte limit that the cut text plus its note is still shorter than
    // the original.
    const std::string longText (2500, 'x');
    const nlohmann::json image = { { "type", "image" }, { "source", { { "type", "base64" }, { "media_type", "image/png" }, { "data", "AAAA" } } } };

    // Four messages are all among the newest and stay whole; of twelve, indexes 0 to 7 are older,
    // so the tool results at 1, 3, 5 and 7 shrink.
    for (int count : { 4, 12 })
    {
        AnthropicModel model ("u");
        for (int i = 0; i < count / 2; ++i)
        {
            model.addUserMessage ("go");
            model.addToolResults ({ { "t" + std::to_string (i), longText },
                                    { "i" + std::to_string (i), nlohmann::json::array ({ { { "type", "text" }, { "text", longText } }, image }) } });
        }
        model.compact();

        const auto& history = model.getHistory();
        for (int i = 0; i < count; ++i)
        {
            if (i % 2 == 0)
            {
                EXPECT_EQ (history[(size_t) i]["content"], "go");
                continue;
            }
            const bool older = i < count - 4;
            const auto& blocks = history[(size_t) i]["content"];
            EXPECT_EQ (blocks[0]["content"].get<std::string>().size() < longText.size(), older) << count << " " << i;
            EXPECT_EQ (blocks[1]["content"][0]["text"].get<std::string>().size() < longText.size(), older);
            // An image cannot be cut short like text, so an old one gives way to a text block in
            // the same place.
            EXPECT_EQ (blocks[1]["content"][1]["type"], older ? "text" : "image");
        }
    }
}

TEST (AnthropicRequest, CarriesTheHistoryWithTwoCacheBreakpoints)
{
    AnthropicModel model ("http://host/v1");
    model.addUserMessage ("Make it louder");
    const auto request = model.buildRequest ("system prompt", "Open files: a.wav", nlohmann::json::array ({ { { "name", "t" } } }),
                                             "claude-test", "secret", 8192);

    EXPECT_EQ (request.url, "http://host/v1/messages");
    EXPECT_EQ (request.headers, (std::vector<std::string> { "content-type: application/json", "anthropic-version: 2023-06-01", "x-api-key: secret" }));
    // The breakpoints sit on the system prompt and on the newest message's last block. The file
    // context follows the prompt in a block of its own, so a change there leaves the cached prefix
    // before it intact. The plain string content becomes a block list, because cache_control needs
    // a block to hang on.
    const auto expected = R"({"max_tokens":8192,"stream":true,"output_config":{"effort":"medium"},"model":"claude-test",
        "system":[{"type":"text","text":"system prompt","cache_control":{"type":"ephemeral"}},{"type":"text","text":"Open files: a.wav"}],
        "messages":[{"role":"user","content":[{"type":"text","text":"Make it louder","cache_control":{"type":"ephemeral"}}]}],
        "tools":[{"name":"t"}]})"_json;
    EXPECT_EQ (nlohmann::json::parse (request.body), expected);
    EXPECT_EQ (request.body, expected.dump()); // compact, keys in byte order

    EXPECT_EQ (model.getHistory()[0]["content"], "Make it louder"); // the history keeps the plain text
    // Without file context the second system block is left out.
    EXPECT_EQ (requestBody (model)["system"].size(), 1u);
}

TEST (AnthropicRequest, MarksTheLastBlockOfTheNewestMessage)
{
    AnthropicModel model ("u");
    model.addUserMessage ("go");
    model.addToolResults ({ { "a", "\"one\"" }, { "b", "\"two\"" } });
    const auto messages = requestBody (model)["messages"];
    EXPECT_FALSE (messages[1]["content"][0].contains ("cache_control"));
    EXPECT_EQ (messages[1]["content"][1]["cache_control"], (nlohmann::json { { "type", "ephemeral" } }));

    // An empty list still adds a message; it has no last block to mark, and its content must stay
    // an empty array.
    model.addToolResults ({});
    EXPECT_EQ (requestBody (model)["messages"][2]["content"], nlohmann::json::array());
}

TEST (AnthropicRequest, ToolOutputCutInsideACharacterStillSerialises)
{
    AnthropicModel model ("u");
    std::string output = "x";
    while (output.size() < 4000)
        output += "\xe2\x82\xac"; // the cut at 2000 bytes falls inside one of these
    // Three rounds make six messages, so the first two fall outside the newest four and compact()
    // cuts the result at index 1. The later results stay whole and carry the stray 0xff byte into
    // the request.
    for (int i = 0; i < 3; ++i)
    {
        model.addUserMessage ("measure");
        model.addToolResults ({ { "t", output + "\xff" } }); // and some output is not UTF-8 at all
    }
    model.compact();

    Transport::Request request;
    ASSERT_NO_THROW (request = model.buildRequest ("s", "", nlohmann::json::array(), "m", "k", 8192));
    // With exceptions off, a parse failure gives a discarded value, which the is_object() check
    // below catches.
    const auto body = nlohmann::json::parse (request.body, nullptr, false);
    ASSERT_TRUE (body.is_object());
    const auto first = body["messages"][1]["content"][0]["content"].get<std::string>();
    EXPECT_NE (first.find ("chars of tool output omitted from history]"), std::string::npos);
}
