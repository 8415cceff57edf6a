/*
 * Fills the Responses model's history with user messages, tool results and streamed answers, then
 * compares the JSON of the next request with what should be in it; nothing is sent. A streamed
 * answer takes beginTurn(), the fed pieces and finishTurn(). Meanwhile a StreamRecorder collects
 * texts and tool names, and afterwards the model can be asked for its token count and a stream
 * error. The last tests run closeCancelledTurn() and compact() on such histories and check which
 * items appear, change or vanish.
 */
#include "WireFormats.h"
#include "agent/AgentModel.h"

#include <gtest/gtest.h>

// The OpenAI Responses back-end, seen through the requests it builds: "input" is its history.
namespace
{
std::unique_ptr<AgentModel> responsesModel() { return createOpenAIModel ("http://host/v1"); }

// The first entry is one this back-end must leave out; the second carries "defer_loading", which
// must not reach the request either.
const nlohmann::json oneTool = R"([{"name":"tool_search_tool_bm25","type":"tool_search_tool_bm25_20251119"},
        {"name":"apply_gain","description":"Gain.","defer_loading":true,"input_schema":{"type":"object","properties":{"db":{"type":"number"}}}}])"_json;

nlohmann::json body (AgentModel& model, const std::string& modelId = "gpt-test", const nlohmann::json& tools = oneTool)
{
    // The empty second argument adds no context, so the instructions stay just "system".
    return nlohmann::json::parse (model.buildRequest ("system", "", tools, modelId, "k", 8192).body);
}

// There is no system message to strip here, because the prompt travels in "instructions", apart
// from "input".
nlohmann::json history (AgentModel& model) { return body (model)["input"]; }

// One answer, fed in pieces of 1 to 40 bytes, finished.
std::vector<AgentModel::ToolInvocation> answer (AgentModel& model, const std::vector<std::string>& events,
                                                StreamRecorder& recorder, std::string& stopReason)
{
    // Clears what the previous answer left behind, its token count and stream error included.
    model.beginTurn();
    feedInPieces (model, join (events), recorder, 7);
    return model.finishTurn (stopReason);
}

nlohmann::json image (const char* mediaType = "image/jpeg")
{
    nlohmann::json block = { { "type", "image" }, { "source", { { "type", "base64" }, { "data", "AAAA" } } } };
    // A null media type leaves the field out, which lets a test check the default.
    if (mediaType != nullptr)
        block["source"]["media_type"] = mediaType;
    return block;
}
}

TEST (OpenAIResponsesRequest, CarriesTheConversationUnstoredWithEncryptedReasoningAndNoLimit)
{
    auto model = responsesModel();
    // An effort needs a model that takes one, hence "o3-mini" below; the next test covers the
    // models that do not.
    model->setReasoningEffort ("high");
    model->addUserMessage ("Make it louder");
    const auto request = model->buildRequest ("system prompt", "Open files: a.wav", oneTool, "o3-mini", "secret", 8192);

    EXPECT_EQ (request.url, "http://host/v1/responses");
    EXPECT_EQ (request.headers, (std::vector<std::string> { "content-type: application/json", "authorization: Bearer secret" }));
    // The tool-search entry stays out and the schema goes as it is, not tightened into strict mode.
    const auto expected = R"({"model":"o3-mini","stream":true,"store":false,"include":["reasoning.encrypted_content"],
        "reasoning":{"effort":"high"},"instructions":"system prompt\n\nOpen files: a.wav",
        "input":[{"role":"user","content":"Make it louder"}],
        "tools":[{"type":"function","name":"apply_gain","description":"Gain.","strict":false,
                  "parameters":{"type":"object","properties":{"db":{"type":"number"}}}}]})"_json;
    EXPECT_EQ (nlohmann::json::parse (request.body), expected);
    EXPECT_EQ (request.body, expected.dump()); // compact, keys in byte order

    // Without a usable tool the key is left out, and without extra context the instructions get no
    // trailing blank lines.
    const auto withoutTools = body (*model, "gpt-test", nlohmann::json::array ({ oneTool[0] }));
    EXPECT_FALSE (withoutTools.contains ("tools"));
    EXPECT_EQ (withoutTools["instructions"], "system");
}

// The provider refuses encrypted reasoning for a model without reasoning ("Encrypted content is
// not supported with this model."), effort too: both go only to the reasoning families.
TEST (OpenAIResponsesRequest, EffortAndEncryptedReasoningGoOnlyToReasoningModels)
{
    // The part after the last slash decides, in either letter case: "openai/GPT-5.1" counts as a
    // reasoning model, while "gpt-5/gpt-4o" does not. "go1" shows that "o1" has to stand at the
    // start of the name, and "my-terra-model" that a family can also be recognised further in.
    const std::vector<std::pair<std::string, bool>> models {
        { "o3-mini", true },
        { "openai/GPT-5.1", true },
        { "my-terra-model", true },
        { "o1", true },
        { "O4-mini", true },
        { "gpt-4o", false },
        { "go1", false },
        { "vendor/gpt-4.1", false },
        { "gpt-5/gpt-4o", false },
    };
    for (const auto& [modelId, reasons] : models)
    {
        // A fresh model for each id, so no effort set for the previous one carries over.
        auto model = responsesModel();
        model->setReasoningEffort ("high");
        const auto sent = body (*model, modelId);
        EXPECT_EQ (sent.contains ("reasoning"), reasons) << modelId;
        EXPECT_EQ (sent.contains ("include"), reasons) << modelId;
        if (reasons)
        {
            EXPECT_EQ (sent["reasoning"], (nlohmann::json { { "effort", "high" } })) << modelId;
            EXPECT_EQ (sent["include"], nlohmann::json::array ({ "reasoning.encrypted_content" })) << modelId;
        }

        // An empty effort removes the "reasoning" key, yet "include" stays for the reasoning
        // models: it depends on the model alone, while "reasoning" needs both the model and an
        // effort.
        model->setReasoningEffort ("");
        const auto withoutEffort = body (*model, modelId);
        EXPECT_FALSE (withoutEffort.contains ("reasoning")) << modelId;
        EXPECT_EQ (withoutEffort.contains ("include"), reasons) << modelId;
    }
}

TEST (OpenAIResponsesStream, AnswersInAnyChunkingGiveTheSameTextCallsAndReasoning)
{
    // The useful events are mixed with lines that must be skipped without ending the answer: an
    // event name, an early [DONE], an empty data line, a keep-alive comment, broken JSON and an
    // object without a type. The call at output index 3 arrives before the one at index 2, and the
    // reasoning item at index 4 never gets its closing event.
    const std::vector<std::string> events {
        "event: response.created\n",
        "data: [DONE]\n",
        "data:\n",
        ": keep-alive\r\n",
        responses::itemAdded (0, responses::reasoningItem ("rs_1")),
        sse::event ({ { "type", "response.reasoning_summary_text.delta" }, { "output_index", 0 }, { "delta", "thinking" } }),
        responses::itemDone (0, responses::reasoningItem ("rs_1", "sealed")),
        responses::itemAdded (1, responses::messageItem()),
        responses::textDelta (1, "Grüße, "),
        responses::textDelta (1, "world 🎵"),
        sse::event ({ { "type", "response.output_text.done" }, { "output_index", 1 }, { "text", "ignored" } }),
        responses::itemAdded (3, responses::functionCallItem ("call_b", "apply_gain")),
        responses::argumentsDelta (3, R"({"db":)"),
        responses::argumentsDelta (3, "-3}"),
        responses::itemAdded (2, responses::functionCallItem ("call_a", "list_files")),
        responses::argumentsDelta (2, "{"), // never closed
        responses::itemAdded (4, responses::reasoningItem ("rs_unfinished")),
        "data: {not json\n",
        R"(data: {"output_index":1,"delta":"no type"})"
        "\n",
        responses::finished (1234),
    };

    auto model = responsesModel();
    model->addUserMessage ("hi");
    StreamRecorder recorder;
    std::string stopReason;
    const auto calls = answer (*model, events, recorder, stopReason);

    // Joined because only the whole text matters here. The pieces may cut through a character of
    // several bytes, such as "ü" or the note, and it must still come out intact. The text of the
    // closing text event repeats nothing into the result.
    EXPECT_EQ (join (recorder.texts), "Grüße, world 🎵");
    // Tools are announced as they arrive, so apply_gain at index 3 precedes list_files at index 2.
    EXPECT_EQ (recorder.tools, (std::vector<std::string> { "apply_gain", "list_files" }));
    EXPECT_EQ (model->inputTokens(), 1234);
    EXPECT_EQ (stopReason, "tool_use");

    // Output order, not arrival order; arguments that do not parse reach the tool as {}.
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[0].id, "call_a");
    EXPECT_EQ (calls[0].input, nlohmann::json::object());
    EXPECT_EQ (calls[1].id, "call_b");
    EXPECT_EQ (calls[1].input, (nlohmann::json { { "db", -3 } }));

    // The reasoning item is stored in its finished form, with the encrypted content, and the
    // unfinished one is left out. The unclosed "{" is kept as received, although the tool was
    // given an empty object.
    const auto expected = R"([{"role":"user","content":"hi"},
        {"type":"reasoning","id":"rs_1","summary":[],"encrypted_content":"sealed"},
        {"type":"message","role":"assistant","content":[{"type":"output_text","text":"Grüße, world 🎵"}]},
        {"type":"function_call","call_id":"call_a","name":"list_files","arguments":"{"},
        {"type":"function_call","call_id":"call_b","name":"apply_gain","arguments":"{\"db\":-3}"}])"_json;
    EXPECT_EQ (history (*model), expected);
}

TEST (OpenAIResponsesStream, AnAnswerWithoutCallsEndsTheTurnAndAnIncompleteOneStillCounts)
{
    auto model = responsesModel();
    StreamRecorder recorder;
    std::string stopReason;
    EXPECT_TRUE (answer (*model, { responses::itemAdded (0, responses::messageItem()), responses::textDelta (0, "Done."), responses::finished (77, false) }, recorder, stopReason).empty());
    // No call was made, so the turn ends, and the count is still read from the final event.
    EXPECT_EQ (stopReason, "end_turn");
    EXPECT_EQ (model->inputTokens(), 77);

    // Without a final event the count stays 0; an empty message leaves no trace.
    EXPECT_TRUE (answer (*model, { responses::itemAdded (0, responses::messageItem()) }, recorder, stopReason).empty());
    // The 77 of the previous answer must not linger.
    EXPECT_EQ (model->inputTokens(), 0);
    // The one item is the "Done." message of the first answer.
    EXPECT_EQ (history (*model).size(), 1u);
}

TEST (OpenAIResponsesStream, AFailureInsideTheStreamIsKeptForTheClientUntilTheNextRequest)
{
    // The cases step through the fallbacks: the provider's message is used if there is one, then
    // the error code, and a fixed sentence when the event names neither.
    const std::vector<std::pair<std::string, std::string>> failures {
        { responses::failed ("The model failed to generate a response."), "The model failed to generate a response." },
        { sse::event ({ { "type", "error" }, { "code", "rate_limit_exceeded" }, { "message", "Slow down." } }), "Slow down." },
        { sse::event ({ { "type", "error" }, { "code", "server_error" } }), "server_error" },
        { sse::event ({ { "type", "response.failed" }, { "response", { { "status", "failed" } } } }), "The answer broke off with an error." },
    };
    for (const auto& [event, message] : failures)
    {
        auto model = responsesModel();
        model->beginTurn();
        StreamRecorder recorder;
        // Text comes first, so the failure strikes an answer that is already under way.
        feedInPieces (*model, responses::textDelta (0, "Let me") + event, recorder, 3);
        EXPECT_EQ (model->streamError(), message);
        // A new turn clears the error, so an old failure cannot be taken for one of the next
        // answer.
        model->beginTurn();
        EXPECT_EQ (model->streamError(), "");
    }
}

TEST (OpenAIResponsesHistory, ToolResultsBecomeOutputsWithTheirImagesInOneUserItem)
{
    auto model = responsesModel();
    // The second result holds two texts, two images and an image block without a source. The texts
    // are joined with nothing between them, which is why the first ends in a space; the block
    // without a source is skipped. The empty result and the bare number 42 have no text to pass on
    // and become "(done)".
    model->addToolResults ({ { "call_1", R"({"peak_db":-1})" },
                             { "call_2", nlohmann::json::array ({ { { "type", "text" }, { "text", "Spectrogram " } }, image(), { { "type", "text" }, { "text", "of 3 s" } }, image (nullptr), { { "type", "image" } } }) },
                             { "call_3", "" },
                             { "call_4", 42 } });

    // The images wait until all four outputs are listed and then share one user item. The image
    // without a media type is labelled image/png.
    const auto expected = R"json([{"type":"function_call_output","call_id":"call_1","output":"{\"peak_db\":-1}"},
        {"type":"function_call_output","call_id":"call_2","output":"Spectrogram of 3 s"},
        {"type":"function_call_output","call_id":"call_3","output":"(done)"},
        {"type":"function_call_output","call_id":"call_4","output":"(done)"},
        {"role":"user","content":[{"type":"input_text","text":"Image output from the tool call above:"},
                                  {"type":"input_image","image_url":"data:image/jpeg;base64,AAAA"},
                                  {"type":"input_image","image_url":"data:image/png;base64,AAAA"}]}])json"_json;
    EXPECT_EQ (history (*model), expected);
}

TEST (OpenAIResponsesHistory, StoppedMarkerFollowsOnlyTheUsersSide)
{
    auto model = responsesModel();
    // With an empty history there is nothing the marker could answer, so none is added.
    model->closeCancelledTurn();
    EXPECT_TRUE (history (*model).empty());

    const nlohmann::json stopped = R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"[stopped]"}]})"_json;
    model->addUserMessage ("hi");
    model->closeCancelledTurn();
    model->closeCancelledTurn();
    // The two items are the user's message and one marker; the second call found the assistant's
    // side already last.
    EXPECT_EQ (history (*model).size(), 2u);

    // A tool result counts as the user's side too, so the next call adds a marker again.
    model->addToolResults ({ { "call_1", "ok" } });
    model->closeCancelledTurn();
    const auto items = history (*model);
    ASSERT_EQ (items.size(), 4u);
    EXPECT_EQ (items[1], stopped);
    EXPECT_EQ (items[3], stopped);
}

TEST (OpenAIResponsesHistory, CompactDropsOldReasoningAndShrinksOldOutputsOnly)
{
    const std::string longText (2500, 'x');
    // Streams an answer of one reasoning item and one tool call. The call id is built from the
    // given id, so "1" yields "call_1", which the tool results added afterwards must name.
    const auto reasoningAnswer = [] (AgentModel& model, const std::string& id)
    {
        StreamRecorder recorder;
        std::string stopReason;
        answer (model, { responses::itemDone (0, responses::reasoningItem (id, "sealed")), responses::itemAdded (1, responses::functionCallItem ("call_" + id, "spectrogram")) },
                recorder, stopReason);
    };

    auto model = responsesModel();
    model->addUserMessage ("look");
    reasoningAnswer (*model, "1");
    model->addToolResults ({ { "call_1", nlohmann::json::array ({ { { "type", "text" }, { "text", longText } }, image() }) } });
    reasoningAnswer (*model, "2");
    model->addToolResults ({ { "call_2", longText } });
    model->addUserMessage ("again");
    // look, rs_1, call_1, output_1, images_1 | rs_2, call_2, output_2, again
    ASSERT_EQ (history (*model).size(), 9u);

    model->compact();
    const auto items = history (*model);
    // Of the nine items the first five are old and the last four are kept. Only rs_1 is removed,
    // so everything behind it moves up by one: images_1 from 4 to 3, rs_2 from 5 to 4 and output_2
    // from 7 to 6.
    ASSERT_EQ (items.size(), 8u);
    // The old call stays although its reasoning is gone, so the output after it still has the call
    // it belongs to.
    EXPECT_EQ (items[1]["type"], "function_call");
    EXPECT_LT (items[2]["output"].get<std::string>().size(), longText.size());
    // The image's place is taken by a text, and the introductory text at index 0 stays.
    EXPECT_EQ (items[3]["content"][1], (nlohmann::json { { "type", "input_text" }, { "text", "[image omitted from history after analysis]" } }));
    EXPECT_EQ (items[4]["type"], "reasoning");
    EXPECT_EQ (items[6]["output"], longText);

    // A history of five whose first item is reasoning keeps the last four as they are.
    auto small = responsesModel();
    // The five items are the reasoning, its call, the long output and two user messages. Only the
    // reasoning falls outside the last four.
    reasoningAnswer (*small, "1");
    small->addToolResults ({ { "call_1", longText } });
    small->addUserMessage ("more");
    small->addUserMessage ("still more");
    const auto before = history (*small);
    small->compact();
    // The expectation is the earlier history without its first item, so the long output must come
    // through at full length.
    EXPECT_EQ (history (*small), nlohmann::json (before.begin() + 1, before.end()));
}
