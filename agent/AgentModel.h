#pragma once

#include "agent/Transport.h"
#include "services/ProviderRegistry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

/** One language-model provider as the agent client sees it: the conversation history in the
    provider's JSON form, the request for it, the parser of the streamed answer and the
    shrinking of the history for the context window.

    Not thread-safe: the agent client serialises every call. Nothing here throws to the caller.
*/
class AgentModel
{
public:
    /** A tool call the model asked for. */
    struct ToolInvocation
    {
        std::string id;       /**< The call's id, which its result must name. */
        std::string name;     /**< The tool's name. */
        nlohmann::json input; /**< an empty object when the arguments were empty or not JSON */
    };

    /** What a tool call gave back. */
    struct ToolResult
    {
        std::string id;        /**< The id of the call this answers. */
        nlohmann::json result; /**< a JSON string (an object's text) or an array of content blocks */
    };

    /** What consume reports while an answer streams in. */
    struct StreamCallbacks
    {
        std::function<void (const std::string&)> onText;      /**< A piece of text. */
        std::function<void (const std::string&)> onToolStart; /**< A tool call began (its name). */
    };

    /** Destructor. */
    virtual ~AgentModel() = default;

    /** History. */
    virtual void addUserMessage (const std::string& text) = 0;
    virtual void addToolResults (const std::vector<ToolResult>& results) = 0; /**< See addUserMessage. */
    virtual void clearHistory() = 0;                                          /**< See addUserMessage. */
    /** After a cancelled turn: ends the history with an assistant "[stopped]" message when it
        ended with the user's side.
    */
    virtual void closeCancelledTurn() = 0;

    /** For back-ends whose models take one; empty for the model's own default. */
    virtual void setReasoningEffort (const std::string& /*effort*/) {}

    /** One request and its streamed answer. */
    virtual void beginTurn() = 0;
    /** The request for the next answer, over the whole history. */
    virtual Transport::Request buildRequest (const std::string& systemPrompt, const std::string& fileContext,
                                             const nlohmann::json& tools, const std::string& modelId,
                                             const std::string& apiKey, int maxOutputTokens) = 0;
    /** Bytes as they arrive, split anywhere (inside a line or a character too). */
    virtual void consume (const char* data, size_t size, const StreamCallbacks& callbacks) = 0;
    /** Commits the answer to the history; the stop reason is "tool_use" when tools were asked for. */
    virtual std::vector<ToolInvocation> finishTurn (std::string& stopReason) = 0;
    /** The input tokens the last answer reported. */
    virtual int64_t inputTokens() const = 0;
    /** The message of an error event inside a successful response, empty when there was none.
        Such an answer is not committed: the turn ends with this error.
    */
    virtual std::string streamError() const { return {}; }

    /** Errors of a refused request: the readable message of its body, and its class (1 the
        conversation overflows the model's context window, 2 anything else), which each provider
        says in its own way.
    */
    virtual std::string parseErrorMessage (const std::string& body) const = 0;

    /** See parseErrorMessage. */
    virtual int classifyError (long httpStatus, const std::string& body) const = 0;

    /** True when the error inside a successful response (streamError) was a context overflow. */
    virtual bool streamErrorIsOverflow() const { return false; }

    /** The model's context window in tokens, 0 when it cannot be had. May block on the network. */
    virtual int64_t fetchContextWindow (const std::string& apiKey, const std::string& modelId) = 0;

    /** Shrinking, first step: older tool output is capped. */
    virtual void compact() = 0;

    /** Shrinking, second step: whole rounds dropped from the front until the serialised history
        fits `budget` bytes. Returns the number of entries removed.
    */
    virtual int dropOldestRounds (size_t budget) = 0;
};

/** The back-end for a provider's API format: the OpenAI Chat Completions and Responses APIs for
    their formats, the Anthropic Messages API for every other value.
*/
std::unique_ptr<AgentModel> makeAgentModel (ProviderRegistry::ApiFormat format, const std::string& baseUrl);

/** The Anthropic Messages back-end at baseUrl. */
std::unique_ptr<AgentModel> createAnthropicModel (const std::string& baseUrl);
std::unique_ptr<AgentModel> createOpenAIModel (const std::string& baseUrl);
std::unique_ptr<AgentModel> createOpenAIChatModel (const std::string& baseUrl);
