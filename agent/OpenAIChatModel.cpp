/*
 * Keeps a conversation as chat messages and folds each streamed answer back into it. For one
 * answer, beginTurn empties the gathered state, buildRequest copies history into a request body,
 * handlePayload and readDelta collect text, tool calls and the finish reason, and finishTurn
 * commits the result to history as a single assistant message. Tool results follow through
 * addToolResults, so the next request carries the calls and then their outputs. The history, token
 * count and error fields are inherited; text, toolCalls and finishReason belong to one answer.
 */
#include "agent/AgentModelSupport.h"
#include "agent/OpenAIBackend.h"

#include <map>

namespace
{
using AgentModelSupport::member;
using AgentModelSupport::stringMember;

// The OpenAI Chat Completions API: the history as chat messages, the system prompt as a
// first message made anew for every request, streamed POSTs to <base URL>/chat/completions
// and the chunks of the answer. Reasoning effort is never sent.
class OpenAIChatModel : public OpenAIBackend
{
public:
    using OpenAIBackend::OpenAIBackend;

    // Supplies only the Chat Completions shapes: a message of role "tool" tied to its call by
    // tool_call_id, and for images a text part plus parts whose URL sits in a nested object.
    void addToolResults (const std::vector<ToolResult>& results) override
    {
        appendToolResults (results, { [] (const std::string& callId, const std::string& output)
                                      {
                                          return nlohmann::json { { "role", "tool" }, { "tool_call_id", callId }, { "content", output } };
                                      },
                                      { { "type", "text" }, { "text", imageIntro } },
                                      [] (const std::string& dataUrl)
                                      {
                                          return nlohmann::json { { "type", "image_url" }, { "image_url", { { "url", dataUrl } } } };
                                      } });
    }

    // Answers a user or tool message that a cancel left hanging, so the next user message does not
    // follow it directly. A second call adds nothing, because the history then ends with an
    // assistant message.
    void closeCancelledTurn() override
    {
        if (history.empty())
            return;
        const auto role = stringMember (history.back(), "role");
        if (role == "user" || role == "tool")
            history.push_back ({ { "role", "assistant" }, { "content", "[stopped]" } });
    }

    // Has to run before each new answer: readDelta appends to text and arguments, and finishTurn
    // leaves them filled, so leftovers would run into the next answer.
    void beginTurn() override
    {
        resetStream();
        text.clear();
        toolCalls.clear();
        finishReason.clear();
    }

    Transport::Request buildRequest (const std::string& systemPrompt, const std::string& fileContext,
                                     const nlohmann::json& tools, const std::string& modelId,
                                     const std::string& apiKey, int /*maxOutputTokens*/) override
    {
        // The system message goes only into this copy. History stays unchanged, so the same
        // request can be built again after a failure.
        auto messages = nlohmann::json::array ({ { { "role", "system" }, { "content", systemText (systemPrompt, fileContext) } } });
        messages.insert (messages.end(), history.begin(), history.end());

        nlohmann::json body = nlohmann::json::object();
        body["model"] = modelId;
        body["stream"] = true;
        // Asks for a closing chunk that carries the token usage, which handlePayload reads into
        // inputTokenCount.
        body["stream_options"] = { { "include_usage", true } };
        body["messages"] = std::move (messages);

        auto functions = functionTools (tools, [] (const std::string& name, const std::string& description, const nlohmann::json& schema)
                                        { return nlohmann::json { { "type", "function" },
                                                                  { "function", { { "name", name }, { "description", description }, { "parameters", schema } } } }; });
        if (! functions.empty())
            body["tools"] = std::move (functions);

        return request ("/chat/completions", apiKey, body);
    }

    // Turns the gathered state into one assistant message and the list of calls to run. The map is
    // sorted by index, so the calls keep the model's order in both.
    std::vector<ToolInvocation> finishTurn (std::string& stopReason) override
    {
        const bool saysSomething = AgentModelSupport::hasVisibleText (text);
        // An answer that only calls tools has no visible text and gets a null content. The
        // explicit json types give both branches of the conditional the same type.
        nlohmann::json answer = { { "role", "assistant" }, { "content", saysSomething ? nlohmann::json (text) : nlohmann::json() } };

        std::vector<ToolInvocation> invocations;
        if (! toolCalls.empty())
        {
            auto& calls = answer["tool_calls"] = nlohmann::json::array();
            for (const auto& [index, call] : toolCalls)
            {
                // History keeps the arguments as the raw string the model wrote, while the
                // invocation gets them parsed. The shared id is what a later tool message refers
                // to.
                calls.push_back ({ { "id", call.id }, { "type", "function" }, { "function", { { "name", call.name }, { "arguments", call.arguments } } } });
                invocations.push_back ({ call.id, call.name, AgentModelSupport::parseToolInput (call.arguments) });
            }
        }

        // A null content without tool calls is refused in every later request.
        if (saysSomething || ! toolCalls.empty())
            history.push_back (std::move (answer));
        // Any other finish reason, such as "stop", "length" or none received, is reported as
        // "end_turn".
        stopReason = finishReason == "tool_calls" ? "tool_use" : "end_turn";
        return invocations;
    }

    void compact() override
    {
        constexpr size_t keptWhole = 4;
        // Also guards the unsigned subtraction below, which would wrap around for fewer than four
        // messages. With ten messages, 0 to 5 are compacted and 6 to 9 stay whole.
        if (history.size() <= keptWhole)
            return;

        for (size_t i = 0; i < history.size() - keptWhole; ++i)
            compactOlderMessage (history[i]);
    }

private:
    // One call put together from its fragments, which share an index in the stream.
    struct ToolCall
    {
        std::string id;
        std::string name;
        std::string arguments; // every fragment in arrival order
        // Set when the name is first known, so later fragments do not report the same call again.
        bool announced = false;
    };

    // Shrinks the message in place and never removes it, so tool messages stay paired with their
    // calls. Assistant messages and user messages with plain string content pass unchanged.
    static void compactOlderMessage (nlohmann::json& message)
    {
        const auto role = stringMember (message, "role");
        const auto content = message.find ("content");
        if (content == message.end())
            return;

        if (role == "tool" && content->is_string())
        {
            *content = AgentModelSupport::truncateToolText (content->get<std::string>());
        }
        else if (role == "user" && content->is_array())
        {
            for (auto& part : *content)
                if (stringMember (part, "type") == "image_url")
                    part = { { "type", "text" }, { "text", imageOmitted } };
        }
    }

    void handlePayload (const nlohmann::json& chunk, const StreamCallbacks& callbacks) override
    {
        // Read before the choices are checked, because the usage chunk comes with an empty choices
        // list and would be skipped. A chunk without a count keeps the earlier one.
        if (const auto* usage = member (chunk, "usage"); usage != nullptr && usage->is_object())
            inputTokenCount = AgentModelSupport::integerMember (*usage, "prompt_tokens", inputTokenCount);

        // A provider that fails after its 200 says so in a chunk of its own.
        if (const auto* error = member (chunk, "error"); error != nullptr && ! error->is_null())
        {
            errorMessage = AgentModelSupport::streamErrorMessage (error);
            errorCode = AgentModelSupport::streamErrorCode (error);
        }

        const auto* choices = member (chunk, "choices");
        if (choices == nullptr || ! choices->is_array() || choices->empty() || ! choices->front().is_object())
            return;

        const auto& choice = choices->front();
        // Null until the answer ends, so only a string replaces the stored reason.
        if (const auto* reason = member (choice, "finish_reason"); reason != nullptr && reason->is_string())
            finishReason = reason->get<std::string>();

        if (const auto* delta = member (choice, "delta"); delta != nullptr && delta->is_object())
            readDelta (*delta, callbacks);
    }

    void readDelta (const nlohmann::json& delta, const StreamCallbacks& callbacks)
    {
        if (const auto* content = member (delta, "content"); content != nullptr && content->is_string())
        {
            // The first chunk of an answer usually carries an empty content.
            const auto piece = content->get<std::string>();
            text += piece;
            if (callbacks.onText && ! piece.empty())
                callbacks.onText (piece);
        }

        const auto* calls = member (delta, "tool_calls");
        if (calls == nullptr || ! calls->is_array())
            return;

        for (const auto& fragment : *calls)
        {
            if (! fragment.is_object())
                continue;

            // The first fragment of an index creates the entry. Id and name usually come only
            // there, so they are replaced only when present, while arguments are appended: {"pa
            // and th":"a"} at index 0 become {"path":"a"}.
            auto& call = toolCalls[AgentModelSupport::indexMember (fragment, "index")];
            if (const auto* id = member (fragment, "id"); id != nullptr && id->is_string())
                call.id = id->get<std::string>();

            if (const auto* function = member (fragment, "function"); function != nullptr && function->is_object())
            {
                if (const auto* name = member (*function, "name"); name != nullptr && name->is_string())
                    call.name = name->get<std::string>();
                call.arguments += stringMember (*function, "arguments");
            }

            if (! call.announced && ! call.name.empty())
            {
                call.announced = true;
                if (callbacks.onToolStart)
                    callbacks.onToolStart (call.name);
            }
        }
    }

    std::string text;
    // Keyed by the call's index in the stream; the sorted order is the order finishTurn commits.
    std::map<int, ToolCall> toolCalls;
    std::string finishReason;
};
}

// The class is local to this translation unit, so other code creates it through this function.
std::unique_ptr<AgentModel> createOpenAIChatModel (const std::string& baseUrl)
{
    return std::make_unique<OpenAIChatModel> (baseUrl);
}
