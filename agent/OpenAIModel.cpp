/*
 * Keeps a conversation as a flat list of Responses items, in which messages, reasoning, function
 * calls and their outputs are entries of equal rank. For one answer, beginTurn empties the slots,
 * buildRequest sends the full history, handlePayload sorts events by type into slots keyed by
 * output index, and finishTurn appends the slots to history in that order. Nothing reaches history
 * while the answer streams, so finishTurn must run before tool results are added. Between turns,
 * compact drops old reasoning and shrinks old outputs and images.
 */
#include "agent/AgentModelSupport.h"
#include "agent/OpenAIBackend.h"

#include <map>

namespace
{
using AgentModelSupport::member;
using AgentModelSupport::stringMember;

// Wraps text as something the model said, which the API expects in output_text parts rather than
// input_text. Serves finished answers and the "[stopped]" note alike.
nlohmann::json assistantText (const std::string& text)
{
    return { { "type", "message" }, { "role", "assistant" }, { "content", nlohmann::json::array ({ { { "type", "output_text" }, { "text", text } } }) } };
}

// Effort and encrypted reasoning are only for the reasoning families; other models refuse a
// request that asks for either.
bool isReasoningModel (const std::string& modelId)
{
    // A provider prefix is cut off and case ignored: "vendor/GPT-5-mini" becomes "gpt-5-mini" and
    // matches "gpt-5", while "gpt-4o" matches no family.
    const auto slash = modelId.find_last_of ('/');
    const auto name = AgentModelSupport::lowerCaseAscii (slash == std::string::npos ? modelId : modelId.substr (slash + 1));

    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const auto* family : { "o1", "o3", "o4", "gpt-5" })
        if (name.rfind (family, 0) == 0)
            return true;
    return name.find ("-terra") != std::string::npos;
}

// The OpenAI Responses API: the history as input items, streamed POSTs to
// <base URL>/responses, and the server-sent events of the answer. The conversation is not
// stored by the provider; reasoning comes back encrypted and travels with the next requests.
class OpenAIModel : public OpenAIBackend
{
public:
    using OpenAIBackend::OpenAIBackend;

    // Outputs are items of their own without a role, matched to their call by call_id. The image
    // URL is a plain string here, not a nested object.
    void addToolResults (const std::vector<ToolResult>& results) override
    {
        appendToolResults (results, { [] (const std::string& callId, const std::string& output)
                                      {
                                          return nlohmann::json { { "type", "function_call_output" }, { "call_id", callId }, { "output", output } };
                                      },
                                      { { "type", "input_text" }, { "text", imageIntro } },
                                      [] (const std::string& dataUrl)
                                      {
                                          return nlohmann::json { { "type", "input_image" }, { "image_url", dataUrl } };
                                      } });
    }

    void closeCancelledTurn() override
    {
        if (history.empty())
            return;
        // A function output has no role, so it is recognised by its type. This reference points
        // into history and must not be used after the push_back, which may move the elements.
        const auto& last = history.back();
        if (stringMember (last, "role") == "user" || stringMember (last, "type") == "function_call_output")
            history.push_back (assistantText ("[stopped]"));
    }

    // Stays in force across turns, as beginTurn does not clear it. An empty effort leaves the
    // choice to the provider.
    void setReasoningEffort (const std::string& effort) override { reasoningEffort = effort; }

    // Output indexes start at 0 again with each response, so slots left from the last one would
    // mix with the new answer.
    void beginTurn() override
    {
        resetStream();
        items.clear();
    }

    Transport::Request buildRequest (const std::string& systemPrompt, const std::string& fileContext,
                                     const nlohmann::json& tools, const std::string& modelId,
                                     const std::string& apiKey, int /*maxOutputTokens*/) override
    {
        nlohmann::json body = nlohmann::json::object();
        body["model"] = modelId;
        body["stream"] = true;
        body["store"] = false;
        if (isReasoningModel (modelId))
        {
            // With storing off, the provider has no copy of its reasoning to refer back to. This
            // makes it return the encrypted form that finishReasoning keeps for replay.
            body["include"] = nlohmann::json::array ({ "reasoning.encrypted_content" });
            if (! reasoningEffort.empty())
                body["reasoning"] = { { "effort", reasoningEffort } };
        }
        body["instructions"] = systemText (systemPrompt, fileContext);
        body["input"] = history;

        // Without "strict": false the provider would make every optional argument mandatory.
        auto functions = functionTools (tools, [] (const std::string& name, const std::string& description, const nlohmann::json& schema)
                                        { return nlohmann::json { { "type", "function" }, { "name", name }, { "description", description }, { "parameters", schema }, { "strict", false } }; });
        if (! functions.empty())
            body["tools"] = std::move (functions);

        return request ("/responses", apiKey, body);
    }

    // Commits the slots in output order, which keeps reasoning ahead of the item it led to. If
    // slot 0 is reasoning and slot 1 a blank message, the reasoning is appended, the message
    // skipped and the reasoning taken off again, so history ends as it began.
    std::vector<ToolInvocation> finishTurn (std::string& stopReason) override
    {
        std::vector<ToolInvocation> invocations;
        // Marks where this answer starts, so the clean-up below cannot reach items of earlier
        // turns.
        const auto committed = history.size();
        for (const auto& [index, item] : items)
        {
            if (item.type == "reasoning")
            {
                // Still null when the stream ended before the item's done event; there is then
                // nothing to replay.
                if (! item.item.is_null())
                    history.push_back (item.item);
            }
            else if (item.type == "message")
            {
                if (AgentModelSupport::hasVisibleText (item.text))
                    history.push_back (assistantText (item.text));
            }
            else if (item.type == "function_call")
            {
                // The raw argument string goes back to the provider as it came, and the parsed
                // form goes to the tool. Both carry the call_id that the output must name.
                history.push_back ({ { "type", "function_call" }, { "call_id", item.callId }, { "name", item.name }, { "arguments", item.arguments } });
                invocations.push_back ({ item.callId, item.name, AgentModelSupport::parseToolInput (item.arguments) });
            }
        }

        // A reasoning item must be followed by the item it led to; the API refuses one at the
        // end, so reasoning whose answer came out empty goes with it.
        while (history.size() > committed && stringMember (history.back(), "type") == "reasoning")
            history.erase (history.end() - 1);

        // Judged by the calls gathered, not by a reason in the stream.
        stopReason = invocations.empty() ? "end_turn" : "tool_use";
        return invocations;
    }

    void compact() override
    {
        constexpr size_t keptWhole = 4;
        if (history.size() <= keptWhole)
            return;

        // Built as a new array because items are dropped on the way; erasing them one by one would
        // shift the rest each time.
        auto compacted = nlohmann::json::array();
        // With seven items this is 3: items 0 to 2 are dropped or shrunk, 3 to 6 stay as they are.
        // The early return above keeps the subtraction from wrapping.
        const auto firstKept = history.size() - keptWhole;
        for (size_t i = 0; i < history.size(); ++i)
        {
            auto& item = history[i];
            if (i < firstKept)
            {
                // Old reasoning is only worth its size while the model is still working on it.
                if (stringMember (item, "type") == "reasoning")
                    continue;
                compactOlderItem (item);
            }
            // Moving leaves a null behind in history, so the array is unusable until it is
            // replaced after the loop.
            compacted.push_back (std::move (item));
        }
        history = std::move (compacted);
    }

private:
    // One output slot of the streamed answer. The type decides which of the other fields
    // finishTurn reads.
    struct OutItem
    {
        std::string type;      // "message", "function_call" or "reasoning"
        std::string text;      // of a message
        std::string callId;    // of a function call
        std::string name;      // of a function call
        std::string arguments; // of a function call, raw
        nlohmann::json item;   // the finished reasoning item, null until it is done
    };

    // Shortens the content but keeps the item and its call_id, so every call still has its output.
    // Function calls and assistant messages pass unchanged.
    static void compactOlderItem (nlohmann::json& item)
    {
        if (stringMember (item, "type") == "function_call_output")
        {
            if (auto output = item.find ("output"); output != item.end() && output->is_string())
                *output = AgentModelSupport::truncateToolText (output->get<std::string>());
            return;
        }

        const auto content = item.find ("content");
        if (stringMember (item, "role") != "user" || content == item.end() || ! content->is_array())
            return;
        for (auto& part : *content)
            if (stringMember (part, "type") == "input_image")
                part = { { "type", "input_text" }, { "text", imageOmitted } };
    }

    // Creates the slot on first use, so a delta finds its place even when no event announced the
    // item.
    OutItem& itemAt (const nlohmann::json& event)
    {
        return items[AgentModelSupport::indexMember (event, "output_index")];
    }

    void handlePayload (const nlohmann::json& event, const StreamCallbacks& callbacks) override
    {
        // Event types not listed here are ignored. That matters for events that repeat the
        // finished text, which would otherwise be added to the deltas a second time.
        const auto type = stringMember (event, "type");
        if (type == "response.output_text.delta")
        {
            auto& item = itemAt (event);
            const auto delta = stringMember (event, "delta");
            item.type = "message";
            item.text += delta;
            if (callbacks.onText)
                callbacks.onText (delta);
        }
        else if (type == "response.output_item.added")
        {
            startItem (event, callbacks);
        }
        else if (type == "response.function_call_arguments.delta")
        {
            auto& item = itemAt (event);
            item.type = "function_call";
            item.arguments += stringMember (event, "delta");
        }
        else if (type == "response.output_item.done")
        {
            // Only reasoning is taken from the finished item; text and arguments have already been
            // gathered from their deltas.
            finishReasoning (event);
        }
        else if (type == "response.completed" || type == "response.incomplete")
        {
            // An incomplete response, for example one cut off at the token limit, reports its
            // usage in the same place.
            const auto* response = member (event, "response");
            const auto* usage = response != nullptr ? member (*response, "usage") : nullptr;
            if (usage != nullptr && usage->is_object())
                inputTokenCount = AgentModelSupport::integerMember (*usage, "input_tokens", inputTokenCount);
        }
        else if (type == "response.failed")
        {
            const auto* response = member (event, "response");
            const auto* error = response != nullptr ? member (*response, "error") : nullptr;
            errorMessage = AgentModelSupport::streamErrorMessage (error);
            errorCode = AgentModelSupport::streamErrorCode (error);
        }
        else if (type == "error")
        {
            const auto* error = member (event, "error");
            // The details may sit in a nested error object or directly in the event, so the event
            // itself serves as the fallback.
            const auto* described = error != nullptr && error->is_object() ? error : &event;
            errorMessage = AgentModelSupport::streamErrorMessage (described);
            errorCode = AgentModelSupport::streamErrorCode (described);
        }
    }

    void startItem (const nlohmann::json& event, const StreamCallbacks& callbacks)
    {
        const auto* added = member (event, "item");
        // A missing item gives an empty type, which matches neither branch, so the pointer is
        // never followed when null.
        const auto type = added != nullptr ? stringMember (*added, "type") : std::string();
        if (type == "function_call")
        {
            auto& item = itemAt (event);
            item.type = type;
            // The argument deltas are read only for their text, so the call's id and name have to
            // be taken here.
            item.callId = stringMember (*added, "call_id");
            item.name = stringMember (*added, "name");
            if (callbacks.onToolStart)
                callbacks.onToolStart (item.name);
        }
        else if (type == "message" || type == "reasoning")
        {
            itemAt (event).type = type;
        }
    }

    void finishReasoning (const nlohmann::json& event)
    {
        const auto* done = member (event, "item");
        if (done == nullptr || stringMember (*done, "type") != "reasoning")
            return;

        auto& item = itemAt (event);
        item.type = "reasoning";
        // Rebuilt from the type and three chosen keys, each only if present, so other fields of
        // the finished item are not sent back as input.
        item.item = { { "type", "reasoning" } };
        for (const auto* key : { "id", "summary", "encrypted_content" })
            if (const auto* value = member (*done, key))
                item.item[key] = *value;
    }

    std::string reasoningEffort;
    // Keyed by output index; finishTurn relies on the sorted order.
    std::map<int, OutItem> items;
};
}

// Gives other code access to the class, which is local to this translation unit.
std::unique_ptr<AgentModel> createOpenAIModel (const std::string& baseUrl)
{
    return std::make_unique<OpenAIModel> (baseUrl);
}
