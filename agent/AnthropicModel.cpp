/*
 * Keeps a conversation as a JSON messages array, turns it into streamed requests and rebuilds the
 * answer from the events that come back. A turn runs in a fixed order: beginTurn empties the
 * per-turn state, buildRequest serialises the history, consume takes the raw bytes as they arrive,
 * and finishTurn writes the collected answer into the history and hands out its tool calls.
 * Between consume and finishTurn the answer lives only in the blocks map, keyed by block index.
 * The tool results then go back in through addToolResults before the next request.
 */
#include "agent/AnthropicModel.h"
#include "agent/AgentModelSupport.h"
#include "agent/ModelsApi.h"

namespace
{
nlohmann::json ephemeral() { return { { "type", "ephemeral" } }; }

nlohmann::json textBlock (const std::string& text)
{
    return { { "type", "text" }, { "text", text } };
}

using AgentModelSupport::member;
using AgentModelSupport::stringMember;

// The event's block index: 0 when absent, false when present but not a number.
bool readIndex (const nlohmann::json& event, int& index)
{
    // The index is set before the checks, so an event without one belongs to block 0. A fractional
    // number is cut to its whole part.
    const auto* value = member (event, "index");
    index = 0;
    if (value == nullptr)
        return true;
    if (! value->is_number())
        return false;
    index = value->get<int>();
    return true;
}

// The prompt-caching breakpoint at the end of the conversation.
void markNewestMessage (nlohmann::json& messages)
{
    // An empty history has no last element, and calling back() on it would be undefined, so the
    // size is tested first.
    if (messages.empty() || ! messages.back().is_object())
        return;

    auto content = messages.back().find ("content");
    if (content == messages.back().end())
        return;

    // A marker can only sit on a block. Array content gets it on its last block, while plain
    // string content is first rewritten as an array with one text block: "hi" becomes a text block
    // holding "hi" plus the marker.
    if (content->is_array() && ! content->empty() && content->back().is_object())
        content->back()["cache_control"] = ephemeral();
    else if (content->is_string())
        *content = nlohmann::json::array ({ { { "type", "text" }, { "text", *content }, { "cache_control", ephemeral() } } });
}

// Shrinks one tool_result block in place and leaves blocks of other types alone. The block itself
// and its tool_use_id stay, so the tool call it answers still has its result.
void compactToolResult (nlohmann::json& block)
{
    if (! block.is_object() || stringMember (block, "type") != "tool_result")
        return;

    auto content = block.find ("content");
    if (content == block.end())
        return;

    // Tool output comes either as one string or as an array of blocks, and each form is shortened
    // in its own way.
    if (content->is_string())
    {
        *content = AgentModelSupport::truncateToolText (content->get<std::string>());
        return;
    }
    if (! content->is_array())
        return;

    for (auto& element : *content)
    {
        // The type is copied before the element is replaced below, so the assignment cannot
        // disturb the comparison. An image gives way to a short text block, which keeps the array
        // from becoming empty.
        const auto type = stringMember (element, "type");
        if (type == "image")
            element = textBlock ("[spectrogram image omitted from history after analysis]");
        else if (type == "text")
            if (auto text = element.find ("text"); text != element.end() && text->is_string())
                *text = AgentModelSupport::truncateToolText (text->get<std::string>());
    }
}
}

std::unique_ptr<AgentModel> createAnthropicModel (const std::string& baseUrl)
{
    return std::make_unique<AnthropicModel> (baseUrl);
}

AnthropicModel::AnthropicModel (std::string url)
    : baseUrl (std::move (url))
{
}

//==================================================================================================
void AnthropicModel::addUserMessage (const std::string& text)
{
    history.push_back ({ { "role", "user" }, { "content", text } });
}

// The results of one batch go into a single user message, each tied to its call by id. The ids
// must be those that finishTurn returned.
void AnthropicModel::addToolResults (const std::vector<ToolResult>& results)
{
    auto content = nlohmann::json::array();
    for (const auto& result : results)
        content.push_back ({ { "type", "tool_result" }, { "tool_use_id", result.id }, { "content", result.result } });
    history.push_back ({ { "role", "user" }, { "content", std::move (content) } });
}

void AnthropicModel::clearHistory()
{
    // An explicit empty array, because a default JSON value is null and would be sent as null
    // instead of an empty list.
    history = nlohmann::json::array();
}

void AnthropicModel::closeCancelledTurn()
{
    // Only a history that ends with a user message is still waiting for an answer. The short
    // assistant message closes it, so that the next user message does not follow another one
    // directly.
    if (history.empty() || stringMember (history.back(), "role") != "user")
        return;
    history.push_back ({ { "role", "assistant" }, { "content", nlohmann::json::array ({ textBlock ("[stopped]") }) } });
}

//==================================================================================================
void AnthropicModel::beginTurn()
{
    // Everything the last stream left behind goes, including a half-received line, which would
    // otherwise be joined to the first bytes of the new answer. The history is not touched.
    lineBuffer.reset();
    blocks.clear();
    stopReason.clear();
    inputTokenCount = 0;
    errorMessage.clear();
}

Transport::Request AnthropicModel::buildRequest (const std::string& systemPrompt, const std::string& fileContext,
                                                 const nlohmann::json& tools, const std::string& modelId,
                                                 const std::string& apiKey, int maxOutputTokens)
{
    auto system = nlohmann::json::array();
    // The cache marker sits on the system prompt and not on the file context after it, so the
    // cached prefix up to here stays usable when the file context changes.
    system.push_back ({ { "type", "text" }, { "text", systemPrompt }, { "cache_control", ephemeral() } });
    if (! fileContext.empty())
        system.push_back (textBlock (fileContext));

    nlohmann::json body = nlohmann::json::object();
    // Zero or a negative limit leaves the field out of the request.
    if (maxOutputTokens > 0)
        body["max_tokens"] = maxOutputTokens;
    body["stream"] = true;
    body["output_config"] = { { "effort", "medium" } };
    body["model"] = modelId;
    body["system"] = std::move (system);
    body["messages"] = history;
    body["tools"] = tools;
    // The marker goes onto the copy in the body, after the history was copied. Set on the history
    // itself, the markers would pile up with each request, and the API accepts only a few.
    markNewestMessage (body["messages"]);

    Transport::Request request;
    request.url = baseUrl + "/messages";
    request.headers = { "content-type: application/json",
                        "anthropic-version: 2023-06-01",
                        "x-api-key: " + apiKey };
    request.body = AgentModelSupport::serialise (body);
    return request;
}

void AnthropicModel::consume (const char* data, size_t size, const StreamCallbacks& callbacks)
{
    lineBuffer.feed (data, size, [this, &callbacks] (std::string_view payload)
                     {
        // Parsing without exceptions turns malformed text into a discarded value, which fails the
        // is_object test and is skipped. The type test is a precondition of handleEvent, which
        // reads the field unchecked.
        const auto event = nlohmann::json::parse (payload, nullptr, false);
        if (event.is_object() && event.contains ("type") && event["type"].is_string())
            handleEvent (event, callbacks); });
}

void AnthropicModel::handleEvent (const nlohmann::json& event, const StreamCallbacks& callbacks)
{
    const auto type = event["type"].get<std::string>();

    if (type == "message_start")
    {
        const auto* message = member (event, "message");
        const auto* usage = message != nullptr ? member (*message, "usage") : nullptr;
        if (usage != nullptr && usage->is_object())
        {
            const auto* tokens = member (*usage, "input_tokens");
            inputTokenCount = (tokens != nullptr && tokens->is_number()) ? tokens->get<int64_t>() : 0;
        }
    }
    else if (type == "content_block_start")
    {
        startBlock (event, callbacks);
    }
    else if (type == "content_block_delta")
    {
        appendDelta (event, callbacks);
    }
    else if (type == "message_delta")
    {
        const auto* delta = member (event, "delta");
        // The stop reason arrives near the end of the stream. An event without one, or with null,
        // keeps the value already stored.
        const auto* reason = delta != nullptr ? member (*delta, "stop_reason") : nullptr;
        if (reason != nullptr && reason->is_string())
            stopReason = reason->get<std::string>();
    }
    else if (type == "error")
    {
        // An overloaded or failing provider can break off an answer that began with status 200.
        errorMessage = AgentModelSupport::streamErrorMessage (member (event, "error"));
    }
}

void AnthropicModel::startBlock (const nlohmann::json& event, const StreamCallbacks& callbacks)
{
    int index = 0;
    const auto* content = member (event, "content_block");
    // A content_block that is present but not an object drops the event. One that is missing still
    // opens a block, with an empty type that finishTurn passes over.
    if (! readIndex (event, index) || (content != nullptr && ! content->is_object()))
        return;

    Block block;
    if (content != nullptr)
    {
        block.type = stringMember (*content, "type");
        if (block.type == "tool_use")
        {
            block.id = stringMember (*content, "id");
            block.name = stringMember (*content, "name");
            // The tool is announced as soon as its name is known, before its input has streamed
            // in.
            if (callbacks.onToolStart)
                callbacks.onToolStart (block.name);
        }
    }
    blocks[index] = std::move (block);
}

void AnthropicModel::appendDelta (const nlohmann::json& event, const StreamCallbacks& callbacks)
{
    int index = 0;
    const auto* delta = member (event, "delta");
    if (! readIndex (event, index) || delta == nullptr || ! delta->is_object())
        return;

    const auto deltaType = stringMember (*delta, "type");
    if (deltaType == "text_delta")
    {
        const auto text = stringMember (*delta, "text");
        // Indexing the map creates a block if no start event came for this index. Its type stays
        // empty, so its text reaches the callback but not the history.
        blocks[index].text += text;
        if (callbacks.onText)
            callbacks.onText (text);
    }
    else if (deltaType == "input_json_delta")
    {
        // The fragments are not valid JSON one by one: {"a": and 1} only make sense joined. They
        // are parsed in finishTurn, when the block is complete.
        blocks[index].partialJson += stringMember (*delta, "partial_json");
    }
}

std::vector<AgentModel::ToolInvocation> AnthropicModel::finishTurn (std::string& reason)
{
    std::vector<ToolInvocation> invocations;
    auto content = nlohmann::json::array();

    // The map iterates in ascending index order, so blocks keep their place in the answer even if
    // their events were interleaved.
    for (const auto& [index, block] : blocks)
    {
        // The API refuses a text block of whitespace alone, and an assistant message without
        // blocks, in every later request: an answer that says nothing leaves no trace.
        if (block.type == "text")
        {
            if (AgentModelSupport::hasVisibleText (block.text))
                content.push_back (textBlock (block.text));
        }
        else if (block.type == "tool_use")
        {
            auto input = AgentModelSupport::parseToolInput (block.partialJson);
            // The input is copied into the history first and moved into the invocation afterwards.
            // The other way round, the history would record an emptied value.
            content.push_back ({ { "type", "tool_use" }, { "id", block.id }, { "name", block.name }, { "input", input } });
            invocations.push_back ({ block.id, block.name, std::move (input) });
        }
    }

    if (! content.empty())
        history.push_back ({ { "role", "assistant" }, { "content", std::move (content) } });
    reason = stopReason;
    return invocations;
}

//==================================================================================================
std::string AnthropicModel::parseErrorMessage (const std::string& body) const
{
    return AgentModelSupport::parseErrorMessage (body);
}

int AnthropicModel::classifyError (long httpStatus, const std::string& body) const
{
    // The decision rests on the status together with the message extracted from the body, not on
    // the raw body.
    return AgentModelSupport::classifyMessagesError (httpStatus, parseErrorMessage (body));
}

int64_t AnthropicModel::fetchContextWindow (const std::string& apiKey, const std::string& modelId)
{
    return ModelsApi::fetchContextWindow (baseUrl, apiKey, modelId);
}

void AnthropicModel::compact()
{
    constexpr size_t keptWhole = 4; // the newest messages, which the model still works with

    // The sizes are unsigned, so without this return a short history would make the subtraction in
    // the loop wrap to a huge bound. With 10 messages the loop covers indexes 0 to 5 and leaves 6
    // to 9 whole.
    if (history.size() <= keptWhole)
        return;

    for (size_t i = 0; i < history.size() - keptWhole; ++i)
    {
        auto& message = history[i];
        if (! message.is_object())
            continue;
        auto content = message.find ("content");
        // Plain string content, as addUserMessage stores it, is skipped, so the user's own words
        // are not shortened.
        if (content != message.end() && content->is_array())
            for (auto& block : *content)
                compactToolResult (block);
    }
}

int AnthropicModel::dropOldestRounds (size_t budget)
{
    return AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart);
}
