#pragma once

#include "agent/AgentModel.h"
#include "agent/SseReader.h"

#include <map>

/** The Anthropic Messages API: the history as a "messages" array, streamed POSTs to
    <base URL>/messages and the server-sent events of the answer.
*/
class AnthropicModel : public AgentModel
{
public:
    /** Talks to the Messages API at baseUrl (".../v1"). */
    explicit AnthropicModel (std::string baseUrl);

    void addUserMessage (const std::string& text) override;
    void addToolResults (const std::vector<ToolResult>& results) override;
    void clearHistory() override;
    void closeCancelledTurn() override;

    void beginTurn() override;
    Transport::Request buildRequest (const std::string& systemPrompt, const std::string& fileContext,
                                     const nlohmann::json& tools, const std::string& modelId,
                                     const std::string& apiKey, int maxOutputTokens) override;
    void consume (const char* data, size_t size, const StreamCallbacks& callbacks) override;
    std::vector<ToolInvocation> finishTurn (std::string& stopReason) override;
    int64_t inputTokens() const override { return inputTokenCount; }
    std::string streamError() const override { return errorMessage; }

    std::string parseErrorMessage (const std::string& body) const override;
    int classifyError (long httpStatus, const std::string& body) const override;
    int64_t fetchContextWindow (const std::string& apiKey, const std::string& modelId) override;

    void compact() override;
    int dropOldestRounds (size_t budget) override;

    /** The conversation as the API's messages array. */
    const nlohmann::json& getHistory() const { return history; }

    /** One content block of the answer being streamed. */
    struct Block
    {
        std::string type;        /**< "text" or "tool_use" */
        std::string text;        /**< concatenated text deltas */
        std::string id;          /**< of a "tool_use" block */
        std::string name;        /**< of a "tool_use" block */
        std::string partialJson; /**< concatenated input fragments */
    };

private:
    void handleEvent (const nlohmann::json& event, const StreamCallbacks& callbacks);
    void startBlock (const nlohmann::json& event, const StreamCallbacks& callbacks);
    void appendDelta (const nlohmann::json& event, const StreamCallbacks& callbacks);

    std::string baseUrl;
    nlohmann::json history = nlohmann::json::array();
    SseReader lineBuffer;
    std::map<int, Block> blocks;
    std::string stopReason;
    int64_t inputTokenCount = 0;
    std::string errorMessage;
};
