#pragma once

#include "agent/AgentModel.h"
#include "services/ProviderRegistry.h"

#include <juce_core/juce_core.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

/** The conversation with the language model. One typed message is one turn, run on this thread:
    a streamed request, the tool calls it asks for handed to the owner, their results sent back,
    until the model answers without tools, an error ends the turn, the user cancels or the
    request limit is reached. Between requests the history is kept within the context window.

    The owner calls everything from the message thread; every callback runs on the agent thread.
*/
class AgentClient : public juce::Thread
{
public:
    /** Each member may be empty. Exactly one of onDone, onError and onCancelled ends a turn. */
    struct Callbacks
    {
        Callbacks() = default;
        Callbacks (Callbacks&&) = default;
        Callbacks (const Callbacks&) = delete;
        Callbacks& operator= (const Callbacks&) = delete;
        ~Callbacks() = default;

        std::function<void (const std::string& delta)> onText;
        std::function<void (const std::string& toolName)> onToolStart;
        /** Blocks until the tool has run; returns the result as the back-end stores it (a JSON
            string or an array of content blocks). Must return promptly once the client's cancel
            flag is set.
        */
        std::function<nlohmann::json (const std::string& toolName, const nlohmann::json& input)> onToolCall;
        std::function<void()> onDone;
        std::function<void (const std::string& message)> onError;
        std::function<void (const std::string& message)> onNotice;
        std::function<void()> onCancelled;
    };

    static constexpr int maxOutputTokens = 8192;
    static constexpr int maxRequestsPerTurn = 16;
    static constexpr int maxOverflowRetries = 3;

    /** The model id and base URL are taken only when not empty. */
    AgentClient (std::string apiKey, Callbacks callbacks, std::string modelId,
                 ProviderRegistry::ApiFormat format, std::string baseUrl);

    /** Stops a running turn without reporting it: its transfer or tool call is cancelled, so the
        thread ends well within the wait.
    */
    ~AgentClient() override;

    /** Settings, taking effect at the next request. */
    void setFileContext (const std::string& context);
    void setModel (const std::string& modelId);
    void setApiKey (const std::string& key);
    void setReasoningEffort (const std::string& effort);
    void setProvider (ProviderRegistry::ApiFormat format, const std::string& baseUrl);
    void setPluginInventory (const nlohmann::json& inventory);

    /** Ignored while a turn runs. */
    void clearConversation();
    void sendUserMessage (const std::string& text);

    /** Stops the running turn (if any) without waiting; safe from any thread. */
    void cancel();

    /** Read by the owner's tool hand-off, which gives up waiting once it is set. */
    std::atomic<bool> cancelRequested { false };

private:
    void run() override;
    void runTurn();
    void reconcileModel();
    void refreshContextWindowIfNeeded();
    void finishCancelled();

    struct RequestSettings;
    bool copyRequestSettings (RequestSettings& settings);
    void runTools (const std::vector<AgentModel::ToolInvocation>& invocations);
    void answerUnrunToolCalls (const std::vector<AgentModel::ToolInvocation>& invocations, const std::string& stopReason);
    bool trimAfterAnswer();
    bool trimAfterOverflow();
    void notifyTrimmed();

    Callbacks callbacks;

    juce::CriticalSection lock;
    std::unique_ptr<AgentModel> backend;
    ProviderRegistry::ApiFormat builtFormat = ProviderRegistry::anthropicMessages;
    std::string builtBaseUrl;
    std::string builtModelId;
    std::string apiKey;
    std::string modelId = "claude-sonnet-4-6";
    ProviderRegistry::ApiFormat format;
    std::string baseUrl = "https://api.anthropic.com/v1";
    std::string fileContext;
    std::string reasoningEffort;
    nlohmann::json pluginInventory = nlohmann::json::array();
    int64_t lastInputTokens = 0;
    int64_t contextWindow = 200000;
    std::string contextWindowModelId;

    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> turnEnded { true };

    JUCE_DECLARE_NON_COPYABLE (AgentClient)
};
