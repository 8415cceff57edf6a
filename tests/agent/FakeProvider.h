#pragma once

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// A scripted stand-in for the model providers on 127.0.0.1. POST /v1/messages (Anthropic),
// /v1/responses and /v1/chat/completions (OpenAI) answer with the next scripted reply (streamed
// in pieces, or stalled after its head); GET /v1/models lists the configured models, a page at a
// time when asked the Anthropic way, whole when asked the OpenAI way; GET /v1/models/<id> answers
// with the configured context window. Anthropic requests without "x-api-key: test-key" and
// "anthropic-version: 2023-06-01", and OpenAI requests without "authorization: Bearer test-key",
// get that provider's 401. Whatever precedes "/v1/" in a path is ignored, so a base URL may
// carry a host name in its path. Every request is recorded.
class FakeProvider : private juce::Thread
{
public:
    struct Reply
    {
        int status = 200;
        std::vector<std::string> pieces; // the body, sent piece by piece
        int pauseMs = 0;                 // before each piece after the first
        bool stallAfterHead = false;     // head sent, then silence until the client goes away
    };

    struct Request
    {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;

        nlohmann::json json() const { return nlohmann::json::parse (body, nullptr, false); }
    };

    static constexpr const char* apiKey = "test-key";

    FakeProvider();
    ~FakeProvider() override;

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string (port) + "/v1"; }

    void script (Reply reply);
    // Answers every message request once the script has run out.
    void repeat (Reply reply);
    // "max_input_tokens" of every model record; without it model records are not found.
    void setContextWindow (int64_t tokens);
    // Model records answer with a head and then silence.
    void stallModelRecords();
    // Model records answer with this reply instead.
    void setModelRecordReply (Reply reply);
    // The entries of the model list: objects with an "id" and a name field.
    void setModels (nlohmann::json models);
    // The `nth` request for the model list (counted from 1) gets this reply instead.
    void overrideModelListRequest (int nth, Reply reply);

    std::vector<Request> requests() const;
    std::vector<Request> messageRequests() const;
    // Waits until `count` message requests have arrived.
    bool waitForMessageRequests (size_t count, int timeoutMs = 5000) const;

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    Reply answer (const Request& request);

    juce::StreamingSocket listener;
    int port = 0;

    mutable std::mutex lock;
    mutable std::condition_variable arrived;
    std::deque<Reply> scripted;
    std::unique_ptr<Reply> repeated;
    Reply modelList (const std::string& query, bool anthropicPages);

    int64_t contextWindow = 0;
    bool modelRecordsStall = false;
    std::unique_ptr<Reply> modelRecordReply;
    nlohmann::json models = nlohmann::json::array();
    std::map<int, Reply> modelListOverrides;
    int modelListRequests = 0;
    std::vector<Request> served;
};

// The server-sent events of the Messages API, as the stream carries them.
namespace sse
{
std::string event (const nlohmann::json& data);
std::string messageStart (int64_t inputTokens);
std::string textStart (int index);
std::string textDelta (int index, const std::string& text);
std::string toolStart (int index, const std::string& id, const std::string& name);
std::string inputDelta (int index, const std::string& partialJson);
std::string blockStop (int index);
std::string messageDelta (const std::string& stopReason);
std::string messageStop();
std::string ping();
std::string error (const std::string& type, const std::string& message);

// A whole answer of one text block streamed in these deltas, one piece per event.
FakeProvider::Reply textAnswer (const std::vector<std::string>& deltas, const std::string& stopReason = "end_turn",
                                int64_t inputTokens = 100);
// One tool call whose input arrives in two fragments.
FakeProvider::Reply toolAnswer (const std::string& id, const std::string& name, const nlohmann::json& input,
                                const std::string& stopReason = "tool_use", int64_t inputTokens = 100);
// A refused request with the provider's error body.
FakeProvider::Reply errorReply (int status, const std::string& message, const std::string& type = "api_error");
}

namespace openai
{
// A refused request with OpenAI's error body; the code is null when empty.
FakeProvider::Reply errorReply (int status, const std::string& message, const std::string& code = {});
}
