/*
 * Drives the Chat Completions model through the AgentModel interface and sends nothing over a
 * network. User messages, tool results and streamed answers go in, and the next built request
 * shows what the model kept of them. A streamed answer takes beginTurn(), then the fed pieces,
 * then finishTurn(), which returns the tool calls and sets the stop reason. A StreamRecorder
 * collects the texts and tool names reported on the way.
 */
#include "WireFormats.h"
#include "agent/AgentModel.h"

#include <gtest/gtest.h>

// The OpenAI Chat Completions back-end, seen through the requests it builds: "messages" after the
// system message is its history.
namespace
{
std::unique_ptr<AgentModel> chatModel() { return createOpenAIChatModel ("http://host/v1"); }

nlohmann::json body (AgentModel& model, const nlohmann::json& tools = nlohmann::json::array())
{
    return nlohmann::json::parse (model.buildRequest ("system", "", tools, "gpt-test", "k", 8192).body);
}

nlohmann::json history (AgentModel& model)
{
    // Each request puts the system message in front, so it is taken off here. Only the parsed copy
    // changes, and the model's own history stays as it was.
    auto messages = body (model)["messages"];
    messages.erase (messages.begin());
    return messages;
}

std::vector<AgentModel::ToolInvocation> answer (AgentModel& model, const std::vector<std::string>& chunks,
                                                StreamRecorder& recorder, std::string& stopReason)
{
    model.beginTurn();
    // The chunks are joined before they are cut up again, so a piece need not end where an event
    // ends.
    feedInPieces (model, join (chunks), recorder, 11);
    return model.finishTurn (stopReason);
}
}

TEST (OpenAIChatRequest, SendsTheSystemMessageFirstAndNeitherEffortNorLimit)
{
    // Three entries for three rules: the tool-search entry is left out, "defer_loading" is dropped
    // while "input_schema" becomes "parameters", and a missing description is sent as an empty
    // string.
    const auto tools = R"([{"name":"tool_search_tool_bm25","type":"tool_search_tool_bm25_20251119"},
        {"name":"apply_gain","description":"Gain.","defer_loading":true,"input_schema":{"type":"object"}},
        {"name":"list_files","input_schema":{"type":"object"}}])"_json;

    auto model = chatModel();
    // An effort is set here and a limit of 8192 is passed below, so the comparison of the whole
    // body proves that neither is sent.
    model->setReasoningEffort ("high");
    model->addUserMessage ("Make it louder");
    const auto request = model->buildRequest ("system prompt", "Open files: a.wav", tools, "o3-mini", "secret", 8192);

    EXPECT_EQ (request.url, "http://host/v1/chat/completions");
    EXPECT_EQ (request.headers, (std::vector<std::string> { "content-type: application/json", "authorization: Bearer secret" }));
    const auto expected = R"({"model":"o3-mini","stream":true,"stream_options":{"include_usage":true},
        "messages":[{"role":"system","content":"system prompt\n\nOpen files: a.wav"},{"role":"user","content":"Make it louder"}],
        "tools":[{"type":"function","function":{"name":"apply_gain","description":"Gain.","parameters":{"type":"object"}}},
                 {"type":"function","function":{"name":"list_files","description":"","parameters":{"type":"object"}}}]})"_json;
    EXPECT_EQ (nlohmann::json::parse (request.body), expected);
    // Compares the exact bytes as well: no whitespace, and keys sorted as nlohmann's default
    // object type keeps them.
    EXPECT_EQ (request.body, expected.dump());

    // With the tool-search entry alone no tool remains, and the key is left out instead of holding
    // an empty array.
    EXPECT_FALSE (body (*model, nlohmann::json::array ({ tools[0] })).contains ("tools"));
}

TEST (OpenAIChatStream, ToolCallsAreAnnouncedOnceTheirNameIsKnownAndReturnedInIndexOrder)
{
    auto model = chatModel();
    StreamRecorder recorder;
    model->beginTurn();

    // The first call's id, name and empty arguments come first; only fragments follow.
    feedInPieces (*model, chat::toolCall (1, "call_b", "apply_gain", ""), recorder, 1);
    // The name is reported at once, before any argument has arrived.
    EXPECT_EQ (recorder.tools, std::vector<std::string> { "apply_gain" });
    // The call at index 0 starts after the one at index 1 and gets its id first and its name two
    // chunks later, so its announcement has to wait. The fragments of index 1 join to {"db":-3}
    // although a chunk for index 0 lies between them. The broken JSON line, the tool call that is
    // a bare 7 and the one whose index is text must be skipped without disturbing the rest.
    const std::vector<std::string> rest {
        chat::toolCall (1, "", "", R"({"db":)"),
        chat::toolCall (0, "call_a", "", ""),
        chat::toolCall (1, "", "", "-3}"),
        chat::toolCall (0, "", "list_files", "{}"),
        chat::finish ("tool_calls"),
        chat::chunk (nlohmann::json::object()), // a null finish reason keeps the last
        "data: {not json\n\n",
        R"(data: {"choices":[{"delta":{"tool_calls":[7,{"index":"x"}]}}]})"
        "\n\n",
        chat::usage (321),
        chat::done(),
    };
    // This continues the same turn: another beginTurn() here would start a new answer.
    feedInPieces (*model, join (rest), recorder, 2);
    // Announcements follow the order in which the names became known, while finishTurn() below
    // returns the calls by index, so list_files comes first there.
    EXPECT_EQ (recorder.tools, (std::vector<std::string> { "apply_gain", "list_files" }));
    EXPECT_EQ (model->inputTokens(), 321);

    std::string stopReason;
    const auto calls = model->finishTurn (stopReason);
    // The API's "tool_calls" reaches the caller as "tool_use".
    EXPECT_EQ (stopReason, "tool_use");
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].id, "call_a");
    EXPECT_EQ (calls[0].name, "list_files");
    EXPECT_EQ (calls[1].id, "call_b");
    EXPECT_EQ (calls[1].input, (nlohmann::json { { "db", -3 } }));

    // The content is null because the answer held calls but no text, and the arguments are kept as
    // the received string, not as parsed JSON.
    const auto expected = R"([{"role":"assistant","content":null,"tool_calls":[
        {"id":"call_a","type":"function","function":{"name":"list_files","arguments":"{}"}},
        {"id":"call_b","type":"function","function":{"name":"apply_gain","arguments":"{\"db\":-3}"}}]}])"_json;
    EXPECT_EQ (history (*model), expected);
}

TEST (OpenAIChatStream, TheFinishReasonAloneDecidesWhetherToolsRun)
{
    auto model = chatModel();
    StreamRecorder recorder;
    std::string stopReason;

    EXPECT_TRUE (answer (*model, { chat::chunk ({ { "role", "assistant" }, { "content", "" } }), chat::text ("Louder "), chat::text ("now."), chat::finish ("stop"), chat::done() }, recorder, stopReason).empty());
    EXPECT_EQ (stopReason, "end_turn");
    // The empty content of the first chunk is not reported as a text.
    EXPECT_EQ (recorder.texts, (std::vector<std::string> { "Louder ", "now." }));
    EXPECT_EQ (model->inputTokens(), 0); // no usage chunk

    // Calls of an answer cut short are kept and returned, but do not make it a tool round.
    const auto calls = answer (*model, { chat::text ("Let me"), chat::toolCall (0, "call_1", "normalize", R"({"target)"), chat::finish ("length") }, recorder, stopReason);
    // "length" gives "end_turn" although a call is present.
    EXPECT_EQ (stopReason, "end_turn");
    ASSERT_EQ (calls.size(), 1u);
    // The cut-off arguments do not parse, so the caller gets an empty object, while the history
    // below keeps the raw fragment.
    EXPECT_EQ (calls[0].input, nlohmann::json::object());

    // An answer with neither text nor calls is not stored: the API refuses a null content
    // without calls in every later request.
    answer (*model, { chat::usage (5) }, recorder, stopReason);
    EXPECT_EQ (model->inputTokens(), 5);

    // Three answers were streamed, but only two are stored.
    const auto expected = R"([{"role":"assistant","content":"Louder now."},
        {"role":"assistant","content":"Let me","tool_calls":[{"id":"call_1","type":"function",
            "function":{"name":"normalize","arguments":"{\"target"}}]}])"_json;
    EXPECT_EQ (history (*model), expected);
}

TEST (OpenAIChatStream, AnErrorChunkIsKeptForTheClientUntilTheNextRequest)
{
    auto model = chatModel();
    model->beginTurn();
    StreamRecorder recorder;
    // The error arrives in the middle of an answer that has already delivered text.
    feedInPieces (*model, chat::text ("Let me") + R"(data: {"error":{"message":"Overloaded","type":"server_error"}})"
                                                  "\n\n",
                  recorder, 5);
    EXPECT_EQ (model->streamError(), "Overloaded");
    model->beginTurn();
    EXPECT_EQ (model->streamError(), "");
}

TEST (OpenAIChatHistory, ToolResultsAndTheirImagesAndTheStoppedMarker)
{
    auto model = chatModel();
    model->addUserMessage ("look");
    // The first result is plain text; the second mixes a text and an image. Its text goes into the
    // tool message, and the image follows in a user message after both results.
    model->addToolResults ({ { "call_1", R"({"ok":true})" },
                             { "call_2", nlohmann::json::array ({ { { "type", "text" }, { "text", "Spectrogram" } }, { { "type", "image" }, { "source", { { "data", "AAAA" } } } } }) } });
    model->closeCancelledTurn(); // the history ended with the images, a user message
    // This second call adds nothing, because the history already ends with the assistant's marker.
    model->closeCancelledTurn();
    model->addToolResults ({ { "call_3", "" } });
    model->closeCancelledTurn(); // and now with a tool message
    model->addUserMessage ("go on");

    // An empty result is sent as "(done)", and an image without a media type is labelled
    // image/png.
    const auto expected = R"json([{"role":"user","content":"look"},
        {"role":"tool","tool_call_id":"call_1","content":"{\"ok\":true}"},
        {"role":"tool","tool_call_id":"call_2","content":"Spectrogram"},
        {"role":"user","content":[{"type":"text","text":"Image output from the tool call above:"},
                                  {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}}]},
        {"role":"assistant","content":"[stopped]"},
        {"role":"tool","tool_call_id":"call_3","content":"(done)"},
        {"role":"assistant","content":"[stopped]"},
        {"role":"user","content":"go on"}])json"_json;
    EXPECT_EQ (history (*model), expected);
}

TEST (OpenAIChatHistory, CompactShrinksOlderToolOutputAndImagesInPlace)
{
    const std::string longText (2500, 'x');
    const nlohmann::json picture = nlohmann::json::array ({ { { "type", "image" }, { "source", { { "media_type", "image/png" }, { "data", "AAAA" } } } } });

    auto model = chatModel();
    model->addUserMessage ("look");
    model->addToolResults ({ { "call_1", longText }, { "call_2", picture } });
    model->addUserMessage ("again");
    model->addToolResults ({ { "call_3", longText }, { "call_4", picture } });
    // look, tool_1, tool_2, images | again, tool_3, tool_4, images
    model->compact();

    const auto messages = history (*model);
    // No message is removed, so each tool result keeps its place and its call id.
    ASSERT_EQ (messages.size(), 8u);
    EXPECT_LT (messages[1]["content"].get<std::string>().size(), longText.size());
    // This result held only a picture, so its tool message had no text to shorten.
    EXPECT_EQ (messages[2]["content"], "(done)");
    // Index 0 is the introductory text, so the first image stands at index 1.
    EXPECT_EQ (messages[3]["content"][1], (nlohmann::json { { "type", "text" }, { "text", "[image omitted from history after analysis]" } }));
    // The second round, messages 4 to 7, keeps its long text and its image.
    EXPECT_EQ (messages[5]["content"], longText);
    EXPECT_EQ (messages[7]["content"][1]["type"], "image_url");
}
