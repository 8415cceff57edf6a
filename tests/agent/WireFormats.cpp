/*
 * Builds canned provider replies in three streaming formats and reads the request bodies sent in
 * those formats, so one test can run against each of them. The helpers in the responses and chat
 * namespaces make single stream events; the WireFormat subclasses string them into whole replies
 * and pull history, system text, tool names and tool results back out of a request. wireFormat()
 * picks the subclass for an ApiFormat. StreamRecorder collects what a model reports, and
 * feedInPieces() cuts a stream at arbitrary points to exercise the parsing of partial input.
 */
#include "WireFormats.h"

#include <random>

namespace responses
{
std::string itemAdded (int outputIndex, const nlohmann::json& item)
{
    return sse::event ({ { "type", "response.output_item.added" }, { "output_index", outputIndex }, { "item", item } });
}

std::string itemDone (int outputIndex, const nlohmann::json& item)
{
    return sse::event ({ { "type", "response.output_item.done" }, { "output_index", outputIndex }, { "item", item } });
}

std::string textDelta (int outputIndex, const std::string& text)
{
    // output_index is what ties a delta to its item here: index 0 gives item_id msg_0, while
    // messageItem() has a fixed id of its own.
    return sse::event ({ { "type", "response.output_text.delta" }, { "output_index", outputIndex }, { "content_index", 0 }, { "item_id", "msg_" + std::to_string (outputIndex) }, { "delta", text } });
}

std::string argumentsDelta (int outputIndex, const std::string& text)
{
    // As with text, go by output_index: the item_id is built from the index, while
    // functionCallItem() builds its id from the call id.
    return sse::event ({ { "type", "response.function_call_arguments.delta" }, { "output_index", outputIndex }, { "item_id", "fc_" + std::to_string (outputIndex) }, { "delta", text } });
}

std::string finished (int64_t inputTokens, bool complete)
{
    nlohmann::json response = { { "id", "resp_1" }, { "status", complete ? "completed" : "incomplete" }, { "usage", { { "input_tokens", inputTokens }, { "output_tokens", 9 } } } };
    // Only an answer cut short carries a reason, and the event type and the status change with it,
    // so the three agree.
    if (! complete)
        response["incomplete_details"] = { { "reason", "max_output_tokens" } };
    return sse::event ({ { "type", complete ? "response.completed" : "response.incomplete" }, { "response", response } });
}

std::string failed (const std::string& message, const std::string& code)
{
    // The failure travels inside the stream as an event, so a reply that carries it can still have
    // HTTP status 200.
    return sse::event ({ { "type", "response.failed" },
                         { "response", { { "id", "resp_1" }, { "status", "failed" }, { "error", { { "code", code }, { "message", message } } } } } });
}

nlohmann::json messageItem()
{
    return { { "type", "message" }, { "id", "msg_1" }, { "role", "assistant" }, { "content", nlohmann::json::array() } };
}

nlohmann::json functionCallItem (const std::string& callId, const std::string& name, const std::string& arguments)
{
    // call_id is the value a later function_call_output refers to; id names only the item itself.
    // For call id "a" they are "a" and "fc_a".
    return { { "type", "function_call" }, { "id", "fc_" + callId }, { "call_id", callId }, { "name", name }, { "arguments", arguments } };
}

nlohmann::json reasoningItem (const std::string& id, const std::string& encryptedContent)
{
    nlohmann::json item = { { "type", "reasoning" }, { "id", id }, { "summary", nlohmann::json::array() } };
    // The key is left out altogether rather than sent empty, which lets the same item appear first
    // without its content when added and then with it when done.
    if (! encryptedContent.empty())
        item["encrypted_content"] = encryptedContent;
    return item;
}
}

namespace chat
{
std::string chunk (const nlohmann::json& delta, const nlohmann::json& finishReason)
{
    // The extra braces around the choice make an array holding one object; with one pair fewer,
    // choices would become a plain object. Usage is null here because the token counts come in a
    // chunk of their own, from usage().
    const nlohmann::json body = { { "id", "chatcmpl-1" }, { "object", "chat.completion.chunk" }, { "model", "gpt-test" }, { "choices", { { { "index", 0 }, { "delta", delta }, { "finish_reason", finishReason } } } }, { "usage", nullptr } };
    return "data: " + body.dump() + "\n\n";
}

std::string text (const std::string& content) { return chunk ({ { "content", content } }); }

std::string toolCall (int index, const std::string& id, const std::string& name, const std::string& arguments)
{
    // A streamed call is spread over several chunks joined by index. The opening one gives id,
    // type and name; later ones pass empty strings for those and carry only arguments, so the keys
    // are absent from them and the reader has to remember the call by its index.
    nlohmann::json call = { { "index", index }, { "function", { { "arguments", arguments } } } };
    if (! id.empty())
        call["id"] = id, call["type"] = "function";
    if (! name.empty())
        call["function"]["name"] = name;
    return chunk ({ { "tool_calls", { call } } });
}

// The delta is an empty object, so this chunk adds no content and only reports why the answer
// ended.
std::string finish (const std::string& reason) { return chunk (nlohmann::json::object(), reason); }

std::string usage (int64_t promptTokens)
{
    // Choices is an empty array in this chunk, so a reader that takes the first choice without
    // checking would fail on it.
    const nlohmann::json body = { { "id", "chatcmpl-1" }, { "object", "chat.completion.chunk" }, { "choices", nlohmann::json::array() }, { "usage", { { "prompt_tokens", promptTokens }, { "completion_tokens", 9 } } } };
    return "data: " + body.dump() + "\n\n";
}

// The end marker is not JSON and has to be recognised before the data is parsed.
std::string done() { return "data: [DONE]\n\n"; }
}

//==================================================================================================
std::vector<std::string> WireFormat::userTexts (const nlohmann::json& body) const
{
    // history() is virtual, so this one loop serves each format. Entries without a role, such as
    // function calls in the Responses format, read as an empty role and are passed over.
    std::vector<std::string> texts;
    for (const auto& entry : history (body))
    {
        if (entry.value ("role", "") != "user")
            continue;
        // Content is either a plain string or an array of blocks. An array counts only when it
        // holds exactly one text block, which keeps out tool results that are sent under the user
        // role. A user entry must have a content key, since operator[] on a const json does not
        // check for it.
        const auto& content = entry["content"];
        if (content.is_string())
            texts.push_back (content);
        else if (content.size() == 1 && content[0]["type"] == "text") // the newest message, marked for caching
            texts.push_back (content[0]["text"]);
    }
    return texts;
}

namespace
{
// Cuts the serialized input in the middle so that the arguments of a call arrive in two deltas,
// neither of which is a complete object. {"a":1} has 7 bytes and becomes {"a and ":1}. The cut
// counts bytes, so it can also fall inside a multi-byte character.
std::pair<std::string, std::string> halves (const nlohmann::json& input)
{
    const auto text = input.dump();
    return { text.substr (0, text.size() / 2), text.substr (text.size() / 2) };
}

// The JSON pointer says where a format keeps the name inside a tool. A tool without that path
// gives an empty string rather than an exception, so a wrong layout shows up as blank names in the
// comparison.
std::vector<std::string> namesOf (const nlohmann::json& tools, const nlohmann::json::json_pointer& name)
{
    std::vector<std::string> names;
    for (const auto& tool : tools)
        names.push_back (tool.value (name, ""));
    return names;
}

// Messages format: an answer is a list of content blocks, each opened, filled by deltas and closed
// under its own index, between a message start and a message stop.
class Anthropic : public WireFormat
{
public:
    ProviderRegistry::ApiFormat format() const override { return ProviderRegistry::anthropicMessages; }
    const char* name() const override { return "AnthropicMessages"; }
    std::string modelId() const override { return "claude-test"; }
    std::string keyRefusal() const override { return "invalid x-api-key"; }

    FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason,
                                    int64_t inputTokens) const override
    {
        return sse::textAnswer (deltas, stopReason, inputTokens);
    }

    FakeProvider::Reply toolAnswer (const std::string& id, const std::string& toolName, const nlohmann::json& input,
                                    const std::string& stopReason, int64_t inputTokens) const override
    {
        return sse::toolAnswer (id, toolName, input, stopReason, inputTokens);
    }

    FakeProvider::Reply toolCallsAnswer (const std::vector<ToolCall>& calls) const override
    {
        // The braces give the HTTP status and then the first piece; 100 is the input token count,
        // which this format reports at the start of the message.
        FakeProvider::Reply reply { 200, { sse::messageStart (100) } };
        // The position of a call is also its block index. Each block is closed before the next
        // opens, and the input comes whole in one delta, unlike the split input in
        // toolAnswerAfterText().
        for (int i = 0; i < (int) calls.size(); ++i)
            for (const auto& piece : { sse::toolStart (i, calls[(size_t) i].id, calls[(size_t) i].name), sse::inputDelta (i, calls[(size_t) i].input.dump()), sse::blockStop (i) })
                reply.pieces.push_back (piece);
        // The stop reason belongs to the message as a whole, so it is sent once, after the last
        // block.
        reply.pieces.push_back (sse::messageDelta ("tool_use"));
        reply.pieces.push_back (sse::messageStop());
        return reply;
    }

    FakeProvider::Reply toolAnswerAfterText (const std::string& text, const std::string& id, const std::string& toolName,
                                             const nlohmann::json& input) const override
    {
        // The text takes block 0, so the tool call has to use block 1 in its start, both deltas
        // and its stop.
        const auto [first, second] = halves (input);
        return { 200, { sse::messageStart (100), sse::textStart (0), sse::textDelta (0, text), sse::blockStop (0), sse::toolStart (1, id, toolName), sse::inputDelta (1, first), sse::inputDelta (1, second), sse::blockStop (1), sse::messageDelta ("tool_use"), sse::messageStop() } };
    }

    FakeProvider::Reply brokenAnswer (const std::string& text, const std::string& message) const override
    {
        // The status is 200 because the failure comes after the stream has begun. The text block
        // is never closed and no message stop follows, so the reader has to end on the error
        // event.
        return { 200, { sse::messageStart (50), sse::textStart (0), sse::textDelta (0, text), sse::error ("overloaded_error", message) } };
    }

    FakeProvider::Reply errorReply (int status, const std::string& message) const override
    {
        return sse::errorReply (status, message);
    }

    std::vector<FakeProvider::Reply> overflowReplies() const override
    {
        // Two different ways to overflow. In the first the prompt alone is over the limit, 210000
        // against 200000. In the second the prompt fits, but with the room kept for output it does
        // not: 196000 + 8192 is 204192.
        return { sse::errorReply (400, "prompt is too long: 210000 tokens > 200000 maximum", "invalid_request_error"),
                 sse::errorReply (400, "input length and `max_tokens` exceed context limit: 196000 + 8192 > 200000, "
                                       "decrease input length or `max_tokens` and try again",
                                  "invalid_request_error") };
    }

    std::vector<FakeProvider::Reply> emptyAnswers() const override
    {
        // An answer can be empty in two ways: a text block that opens and closes without a delta,
        // or no block at all. Both end normally with end_turn.
        return { { 200, { sse::messageStart (50), sse::textStart (0), sse::blockStop (0), sse::messageDelta ("end_turn"), sse::messageStop() } },
                 { 200, { sse::messageStart (50), sse::messageDelta ("end_turn"), sse::messageStop() } } };
    }

    // The system prompt has a field of its own in this format, so the messages need no trimming.
    nlohmann::json history (const nlohmann::json& body) const override { return body["messages"]; }
    std::string systemText (const nlohmann::json& body) const override { return body["system"][0]["text"]; }

    std::vector<std::string> toolNames (const nlohmann::json& body) const override
    {
        return namesOf (body["tools"], "/name"_json_pointer);
    }

    std::vector<std::pair<std::string, std::string>> toolResults (const nlohmann::json& body) const override
    {
        // Results are blocks inside messages, and one message can hold several, so they come out
        // in the order of messages and then of blocks. Messages whose content is a plain string
        // are skipped before their blocks are looked at. The id and the content must be strings;
        // get() throws on another type.
        std::vector<std::pair<std::string, std::string>> results;
        for (const auto& message : history (body))
            if (message["content"].is_array())
                for (const auto& block : message["content"])
                    if (block.value ("type", "") == "tool_result")
                        results.emplace_back (block["tool_use_id"].get<std::string>(), block["content"].get<std::string>());
        return results;
    }

    nlohmann::json stoppedMarker() const override
    {
        // Shaped like an entry of history(), so the two can be compared directly.
        return R"({"role":"assistant","content":[{"type":"text","text":"[stopped]"}]})"_json;
    }
};

// Responses format: an answer is a list of output items, each announced by an added event and
// closed by a done event that repeats the item in full, so the same text or arguments arrive
// twice.
class Responses : public WireFormat
{
public:
    ProviderRegistry::ApiFormat format() const override { return ProviderRegistry::openAIResponses; }
    const char* name() const override { return "OpenAIResponses"; }
    std::string modelId() const override { return "gpt-5-test"; } // a reasoning model, as its answers show
    std::string keyRefusal() const override { return "Incorrect API key provided."; }

    FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason,
                                    int64_t inputTokens) const override
    {
        FakeProvider::Reply reply;
        reply.pieces = { responses::itemAdded (0, responses::messageItem()) };
        // Gathers the deltas so that the done event carries exactly the text that was streamed; a
        // reader may take it from either but must not add them up.
        std::string whole;
        for (const auto& delta : deltas)
        {
            reply.pieces.push_back (responses::textDelta (0, delta));
            whole += delta;
        }
        auto done = responses::messageItem();
        // The outer braces make content an array with one text part.
        done["content"] = { { { "type", "output_text" }, { "text", whole } } };
        reply.pieces.push_back (responses::itemDone (0, done));
        // Only max_tokens makes the response incomplete. Other stop reasons, tool_use among them,
        // end as completed, so here a tool call is recognised by its item and not by the status.
        reply.pieces.push_back (responses::finished (inputTokens, stopReason != "max_tokens"));
        return reply;
    }

    FakeProvider::Reply toolAnswer (const std::string& id, const std::string& toolName, const nlohmann::json& input,
                                    const std::string& stopReason, int64_t inputTokens) const override
    {
        // A reasoning item comes first at index 0, which moves the call to index 1. The encrypted
        // content is present only in the done event: call id "x" gives item rs_x with the content
        // enc-x, so a test can tell which reasoning belongs to which call.
        const auto [first, second] = halves (input);
        return { 200, { responses::itemAdded (0, responses::reasoningItem ("rs_" + id)), responses::itemDone (0, responses::reasoningItem ("rs_" + id, "enc-" + id)), responses::itemAdded (1, responses::functionCallItem (id, toolName)), responses::argumentsDelta (1, first), responses::argumentsDelta (1, second), responses::itemDone (1, responses::functionCallItem (id, toolName, input.dump())), responses::finished (inputTokens, stopReason != "max_tokens") } };
    }

    FakeProvider::Reply toolCallsAnswer (const std::vector<ToolCall>& calls) const override
    {
        FakeProvider::Reply reply;
        for (int i = 0; i < (int) calls.size(); ++i)
        {
            // With no reasoning or text in front, the position of the call is its output index.
            // The added event has no arguments yet; the delta and the done event both carry them
            // whole.
            const auto& call = calls[(size_t) i];
            for (const auto& piece : { responses::itemAdded (i, responses::functionCallItem (call.id, call.name)), responses::argumentsDelta (i, call.input.dump()), responses::itemDone (i, responses::functionCallItem (call.id, call.name, call.input.dump())) })
                reply.pieces.push_back (piece);
        }
        reply.pieces.push_back (responses::finished (100));
        return reply;
    }

    FakeProvider::Reply toolAnswerAfterText (const std::string& text, const std::string& id, const std::string& toolName,
                                             const nlohmann::json& input) const override
    {
        const auto [first, second] = halves (input);
        // The done event must repeat the text that the delta streamed, so a second message item is
        // filled in, while the added event keeps its empty content.
        auto said = responses::messageItem();
        said["content"] = { { { "type", "output_text" }, { "text", text } } };
        return { 200, { responses::itemAdded (0, responses::messageItem()), responses::textDelta (0, text), responses::itemDone (0, said), responses::itemAdded (1, responses::functionCallItem (id, toolName)), responses::argumentsDelta (1, first), responses::argumentsDelta (1, second), responses::itemDone (1, responses::functionCallItem (id, toolName, input.dump())), responses::finished (100) } };
    }

    FakeProvider::Reply brokenAnswer (const std::string& text, const std::string& message) const override
    {
        // The message item never gets its done event, so the text is known only from the delta
        // when the failure ends the stream.
        return { 200, { responses::itemAdded (0, responses::messageItem()), responses::textDelta (0, text), responses::failed (message) } };
    }

    FakeProvider::Reply errorReply (int status, const std::string& message) const override
    {
        return openai::errorReply (status, message);
    }

    std::vector<FakeProvider::Reply> overflowReplies() const override
    {
        // The same message and code arrive by two routes: as the body of an HTTP 400, and as a
        // failed event in a stream whose status is 200. Checking the status alone would miss the
        // second.
        const std::string message = "Your input exceeds the context window of this model. Please adjust your input and try again.";
        return { openai::errorReply (400, message, "context_length_exceeded"),
                 { 200, { responses::failed (message, "context_length_exceeded") } } };
    }

    std::vector<FakeProvider::Reply> emptyAnswers() const override
    {
        // Both answers hold a reasoning item and still say nothing to the user. The second adds a
        // message item with an empty content array, so neither the presence of items nor that of a
        // message proves there is text.
        return { { 200, { responses::itemAdded (0, responses::reasoningItem ("rs_e")), responses::itemDone (0, responses::reasoningItem ("rs_e", "enc-e")), responses::finished (50) } },
                 { 200, { responses::itemAdded (0, responses::reasoningItem ("rs_e")), responses::itemDone (0, responses::reasoningItem ("rs_e", "enc-e")), responses::itemAdded (1, responses::messageItem()), responses::itemDone (1, responses::messageItem()), responses::finished (50) } } };
    }

    // Input is a flat list in which messages, calls and call outputs are entries side by side; the
    // system prompt travels apart from it in instructions.
    nlohmann::json history (const nlohmann::json& body) const override { return body["input"]; }
    std::string systemText (const nlohmann::json& body) const override { return body["instructions"]; }

    std::vector<std::string> toolNames (const nlohmann::json& body) const override
    {
        return namesOf (body["tools"], "/name"_json_pointer);
    }

    std::vector<std::pair<std::string, std::string>> toolResults (const nlohmann::json& body) const override
    {
        // Each result is an entry of its own, found by type and not by role, because these entries
        // need not have a role.
        std::vector<std::pair<std::string, std::string>> results;
        for (const auto& item : history (body))
            if (item.value ("type", "") == "function_call_output")
                results.emplace_back (item["call_id"].get<std::string>(), item["output"].get<std::string>());
        return results;
    }

    nlohmann::json stoppedMarker() const override
    {
        return R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"[stopped]"}]})"_json;
    }
};

// Chat Completions format: an answer is a run of chunks with small deltas, without events that
// open or close a part; a finish reason, a usage chunk and the end marker complete it.
class ChatCompletions : public WireFormat
{
public:
    ProviderRegistry::ApiFormat format() const override { return ProviderRegistry::openAIChatCompletions; }
    const char* name() const override { return "OpenAIChatCompletions"; }
    std::string modelId() const override { return "gpt-test"; }
    std::string keyRefusal() const override { return "Incorrect API key provided."; }

    FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason,
                                    int64_t inputTokens) const override
    {
        FakeProvider::Reply reply;
        // The opening chunk sets the role with empty content, which a reader should not take for
        // text from the model.
        reply.pieces = { chat::chunk ({ { "role", "assistant" }, { "content", "" } }) };
        for (const auto& delta : deltas)
            reply.pieces.push_back (chat::text (delta));
        // The order matters: token counts come after the finish reason, so a reader that stops at
        // the finish reason would lose them.
        for (auto piece : { chat::finish (finishReason (stopReason)), chat::usage (inputTokens), chat::done() })
            reply.pieces.push_back (piece);
        return reply;
    }

    FakeProvider::Reply toolAnswer (const std::string& id, const std::string& toolName, const nlohmann::json& input,
                                    const std::string& stopReason, int64_t inputTokens) const override
    {
        const auto [first, second] = halves (input);
        // Only the first chunk names the call; the two halves of the arguments are matched to it
        // by index 0 alone.
        return { 200, { chat::toolCall (0, id, toolName, ""), chat::toolCall (0, "", "", first), chat::toolCall (0, "", "", second), chat::finish (finishReason (stopReason)), chat::usage (inputTokens), chat::done() } };
    }

    FakeProvider::Reply toolCallsAnswer (const std::vector<ToolCall>& calls) const override
    {
        FakeProvider::Reply reply;
        for (int i = 0; i < (int) calls.size(); ++i)
        {
            // Each call opens with its id and name and no arguments, then a second chunk with the
            // same index brings the arguments whole.
            reply.pieces.push_back (chat::toolCall (i, calls[(size_t) i].id, calls[(size_t) i].name, ""));
            reply.pieces.push_back (chat::toolCall (i, "", "", calls[(size_t) i].input.dump()));
        }
        for (const auto& piece : { chat::finish ("tool_calls"), chat::usage (100), chat::done() })
            reply.pieces.push_back (piece);
        return reply;
    }

    FakeProvider::Reply toolAnswerAfterText (const std::string& text, const std::string& id, const std::string& toolName,
                                             const nlohmann::json& input) const override
    {
        const auto [first, second] = halves (input);
        // Text and tool calls are numbered apart in this format, so the call has index 0 even
        // though text came before it.
        return { 200, { chat::chunk ({ { "role", "assistant" }, { "content", text } }), chat::toolCall (0, id, toolName, ""), chat::toolCall (0, "", "", first), chat::toolCall (0, "", "", second), chat::finish ("tool_calls"), chat::usage (100), chat::done() } };
    }

    FakeProvider::Reply brokenAnswer (const std::string& text, const std::string& message) const override
    {
        // The error is a bare object without choices, sent in place of a chunk. No finish reason
        // or end marker follows it, so the reader has to look for the error key before it looks
        // for choices.
        const nlohmann::json error = { { "error", { { "message", message }, { "type", "server_error" } } } };
        return { 200, { chat::text (text), "data: " + error.dump() + "\n\n" } };
    }

    FakeProvider::Reply errorReply (int status, const std::string& message) const override
    {
        return openai::errorReply (status, message);
    }

    std::vector<FakeProvider::Reply> overflowReplies() const override
    {
        // One reply is enough here, as this format has only the HTTP 400 form in these tests; its
        // code is the same as in the Responses format.
        return { openai::errorReply (400, "This model's maximum context length is 128000 tokens. However, your messages resulted in "
                                          "130000 tokens. Please reduce the length of the messages.",
                                     "context_length_exceeded") };
    }

    std::vector<FakeProvider::Reply> emptyAnswers() const override
    {
        // The two differ only in the first chunk, where content is null in one and an empty string
        // in the other. A reader that expects a string would fail on the null.
        return { { 200, { chat::chunk ({ { "role", "assistant" }, { "content", nullptr } }), chat::finish ("stop"), chat::usage (50), chat::done() } },
                 { 200, { chat::chunk ({ { "role", "assistant" }, { "content", "" } }), chat::finish ("stop"), chat::usage (50), chat::done() } } };
    }

    nlohmann::json history (const nlohmann::json& body) const override
    {
        // The system prompt is the first message here, so it is dropped to leave the same
        // conversation the other formats return. The removal works on a copy and leaves the body
        // as it was. It takes away the first entry whatever its role, so the body must start with
        // the system message.
        auto messages = body["messages"];
        messages.erase (messages.begin());
        return messages;
    }

    // Reads the very entry that history() removes, so the two must change together.
    std::string systemText (const nlohmann::json& body) const override { return body["messages"][0]["content"]; }

    std::vector<std::string> toolNames (const nlohmann::json& body) const override
    {
        // The name sits one level deeper than in the other formats, inside the function object.
        return namesOf (body["tools"], "/function/name"_json_pointer);
    }

    std::vector<std::pair<std::string, std::string>> toolResults (const nlohmann::json& body) const override
    {
        std::vector<std::pair<std::string, std::string>> results;
        // Each result is a message with the role tool, which also keeps it out of userTexts().
        for (const auto& message : history (body))
            if (message.value ("role", "") == "tool")
                results.emplace_back (message["tool_call_id"].get<std::string>(), message["content"].get<std::string>());
        return results;
    }

    nlohmann::json stoppedMarker() const override { return R"({"role":"assistant","content":"[stopped]"})"_json; }

private:
    // Tests give stop reasons in the words of the Messages format, and this turns them into the
    // words of this one: tool_use becomes tool_calls, max_tokens becomes length, and anything
    // else, end_turn included, becomes stop.
    static std::string finishReason (const std::string& stopReason)
    {
        return stopReason == "tool_use" ? "tool_calls" : stopReason == "max_tokens" ? "length"
                                                                                    : "stop";
    }
};
}

const WireFormat& wireFormat (ProviderRegistry::ApiFormat format)
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and callers can share it. The objects have no state of their own.
    static const Anthropic messagesFormat;
    static const Responses responsesFormat;
    static const ChatCompletions chatFormat;
    switch (format)
    {
        case ProviderRegistry::openAIResponses:
            return responsesFormat;
        case ProviderRegistry::openAIChatCompletions:
            return chatFormat;
        case ProviderRegistry::anthropicMessages:
        // A value outside the enum falls back to the Messages format rather than leaving the
        // function without a result.
        default:
            return messagesFormat;
    }
}

//==================================================================================================
AgentModel::StreamCallbacks StreamRecorder::callbacks()
{
    // Both lambdas hold a pointer to this recorder, so it must stay alive and in place for as long
    // as the callbacks may be called. Text deltas are kept as separate entries; join() puts them
    // together.
    return { [this] (const std::string& text)
             { texts.push_back (text); },
             [this] (const std::string& name)
             {
                 tools.push_back (name);
             } };
}

std::string join (const std::vector<std::string>& pieces)
{
    // Nothing is put between the pieces, so the result equals the streamed text however it was
    // divided.
    std::string all;
    for (const auto& piece : pieces)
        all += piece;
    return all;
}

void feedInPieces (AgentModel& model, const std::string& stream, StreamRecorder& recorder, unsigned seed)
{
    // The same seed gives the same cuts on each run, so a failing split can be repeated from its
    // seed.
    std::mt19937 random (seed);
    const auto callbacks = recorder.callbacks();
    for (size_t at = 0; at < stream.size();)
    {
        // Pieces are 1 to 40 bytes long, and the last is trimmed to what is left: a draw of 17
        // asks for 18 bytes, but with 5 remaining it sends 5. The added 1 rules out an empty
        // piece, which would keep the loop from moving on. Cuts can fall anywhere, also inside a
        // line, a JSON string or a multi-byte character. An empty stream never reaches consume().
        const auto size = std::min<size_t> (stream.size() - at, 1 + random() % 40);
        model.consume (stream.data() + at, size, callbacks);
        at += size;
    }
}
