#pragma once

#include "FakeProvider.h"
#include "agent/AgentModel.h"
#include "services/ProviderRegistry.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

// The events of the OpenAI Responses API, as the stream carries them.
namespace responses
{
std::string itemAdded (int outputIndex, const nlohmann::json& item);
std::string itemDone (int outputIndex, const nlohmann::json& item);
std::string textDelta (int outputIndex, const std::string& text);
std::string argumentsDelta (int outputIndex, const std::string& text);
// "response.completed", or "response.incomplete" when `complete` is false.
std::string finished (int64_t inputTokens, bool complete = true);
std::string failed (const std::string& message, const std::string& code = "server_error");

nlohmann::json messageItem();
nlohmann::json functionCallItem (const std::string& callId, const std::string& name, const std::string& arguments = {});
nlohmann::json reasoningItem (const std::string& id, const std::string& encryptedContent = {});
}

// The chunks of the OpenAI Chat Completions API, as the stream carries them.
namespace chat
{
std::string chunk (const nlohmann::json& delta, const nlohmann::json& finishReason = nullptr);
std::string text (const std::string& content);
// A tool-call delta; the id and name only when not empty.
std::string toolCall (int index, const std::string& id, const std::string& name, const std::string& arguments);
std::string finish (const std::string& reason);
std::string usage (int64_t promptTokens);
std::string done();
}

// One API format as the fake provider speaks it and as a test reads the requests it received.
// Stop reasons are given in the Messages API's words ("end_turn", "tool_use", "max_tokens") and
// become each format's own.
class WireFormat
{
public:
    virtual ~WireFormat() = default;

    virtual ProviderRegistry::ApiFormat format() const = 0;
    virtual const char* name() const = 0;
    virtual std::string modelId() const = 0;
    virtual std::string keyRefusal() const = 0; // the provider's message for a wrong key

    virtual FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason = "end_turn",
                                            int64_t inputTokens = 100) const = 0;
    // One tool call whose arguments arrive in two fragments (after an encrypted reasoning item
    // where the format has them).
    virtual FakeProvider::Reply toolAnswer (const std::string& id, const std::string& name, const nlohmann::json& input,
                                            const std::string& stopReason = "tool_use", int64_t inputTokens = 100) const = 0;
    // Several tool calls in one answer, as a model that asks for steps in a row answers.
    struct ToolCall
    {
        std::string id, name;
        nlohmann::json input;
    };
    virtual FakeProvider::Reply toolCallsAnswer (const std::vector<ToolCall>& calls) const = 0;
    // The same call after a text, as a model that says something first answers.
    virtual FakeProvider::Reply toolAnswerAfterText (const std::string& text, const std::string& id, const std::string& name,
                                                     const nlohmann::json& input) const = 0;
    // An answer that starts with `text` and then fails inside its 200 stream.
    virtual FakeProvider::Reply brokenAnswer (const std::string& text, const std::string& message) const = 0;
    virtual FakeProvider::Reply errorReply (int status, const std::string& message) const = 0;
    // Every way the provider says that the conversation overflows the model's context window,
    // in its own words.
    virtual std::vector<FakeProvider::Reply> overflowReplies() const = 0;
    // Every form of an answer that says nothing.
    virtual std::vector<FakeProvider::Reply> emptyAnswers() const = 0;

    // The conversation a request carried, without the system prompt.
    virtual nlohmann::json history (const nlohmann::json& body) const = 0;
    virtual std::string systemText (const nlohmann::json& body) const = 0;
    virtual std::vector<std::string> toolNames (const nlohmann::json& body) const = 0;
    // (call id, output text) of every tool result in the conversation.
    virtual std::vector<std::pair<std::string, std::string>> toolResults (const nlohmann::json& body) const = 0;
    virtual nlohmann::json stoppedMarker() const = 0;

    // The typed user messages of the conversation.
    std::vector<std::string> userTexts (const nlohmann::json& body) const;
};

const WireFormat& wireFormat (ProviderRegistry::ApiFormat format);

// What a back-end reports while it parses a stream.
struct StreamRecorder
{
    std::vector<std::string> texts, tools;

    AgentModel::StreamCallbacks callbacks();
};

std::string join (const std::vector<std::string>& pieces);

// Feeds `stream` to the back-end in pieces of 1 to 40 bytes, cut where a generator seeded with
// `seed` says: inside lines and characters too.
void feedInPieces (AgentModel& model, const std::string& stream, StreamRecorder& recorder, unsigned seed);
