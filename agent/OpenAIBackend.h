#pragma once

#include "agent/AgentModel.h"
#include "agent/AgentModelSupport.h"
#include "agent/SseReader.h"

#include <functional>
#include <string>
#include <vector>

// What the OpenAI back-ends (Responses and Chat Completions) share: the history as an array of
// the API's items, typed user messages, bearer-token requests, JSON payloads of the stream, tool
// results flattened to one output text with their images gathered into one user message, and no
// word on the model's context window.
class OpenAIBackend : public AgentModel
{
public:
    explicit OpenAIBackend (std::string baseUrl);

    void addUserMessage (const std::string& text) override;
    void clearHistory() override;

    void consume (const char* data, size_t size, const StreamCallbacks& callbacks) override;
    int64_t inputTokens() const override { return inputTokenCount; }
    std::string streamError() const override { return errorMessage; }

    std::string parseErrorMessage (const std::string& body) const override;
    int classifyError (long httpStatus, const std::string& body) const override;
    bool streamErrorIsOverflow() const override { return errorCode == AgentModelSupport::contextOverflowCode; }
    // Neither API says how large a model's window is.
    int64_t fetchContextWindow (const std::string&, const std::string&) override { return 0; }

    int dropOldestRounds (size_t budget) override;

protected:
    // The shapes of one API.
    struct ToolResultForms
    {
        std::function<nlohmann::json (const std::string& callId, const std::string& output)> output;
        nlohmann::json imageIntro;                                        // the first part of the image message
        std::function<nlohmann::json (const std::string& dataUrl)> image; // each image part after it
    };

    // The text that introduces the images of a batch of tool results, and what stands in an
    // older message for an image the model has already seen.
    static const char* const imageIntro;
    static const char* const imageOmitted;

    // One stream payload that is a JSON object.
    virtual void handlePayload (const nlohmann::json& payload, const StreamCallbacks& callbacks) = 0;

    // Empties the line buffer, the input-token count and the stream error.
    void resetStream();

    // One output per result, in order: a string result as it is, the text blocks of a block array
    // joined, "(done)" when nothing is left. The images of the whole batch follow in one user
    // message.
    void appendToolResults (const std::vector<ToolResult>& results, const ToolResultForms& forms);

    // Every tool of the catalogue's list that has an input schema, in list order, in the API's
    // `shape`. The provider's tool-search entry has none and is left out; every other tool goes
    // in full.
    static nlohmann::json functionTools (const nlohmann::json& tools,
                                         const std::function<nlohmann::json (const std::string& name, const std::string& description,
                                                                             const nlohmann::json& schema)>& shape);

    // The system prompt, followed by the open-files context when there is one.
    static std::string systemText (const std::string& systemPrompt, const std::string& fileContext);

    // A streamed POST of `body` to the base URL + `path`, with the key as a bearer token.
    Transport::Request request (const std::string& path, const std::string& apiKey, const nlohmann::json& body) const;

    std::string baseUrl;
    nlohmann::json history = nlohmann::json::array();
    int64_t inputTokenCount = 0;
    std::string errorMessage;
    std::string errorCode; // of errorMessage

private:
    static void readResultBlock (const nlohmann::json& block, const ToolResultForms& forms, std::string& text,
                                 nlohmann::json& images);

    SseReader lineBuffer;
};
