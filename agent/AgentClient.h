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

        /** Another piece of the answer's text, as it streams in. */
        std::function<void (const std::string& delta)> onText;

        /** The model began asking for a tool; its input is still streaming. */
        std::function<void (const std::string& toolName)> onToolStart;
        /** Blocks until the tool has run; returns the result as the back-end stores it (a JSON
            string or an array of content blocks). Must return promptly once the client's cancel
            flag is set, unless the tool has already started (ToolHandOff::call does both).
        */
        std::function<nlohmann::json (const std::string& toolName, const nlohmann::json& input)> onToolCall;
        /** The turn ended with the model's answer. */
        std::function<void()> onDone;

        /** The turn ended with an error, in words for the user. */
        std::function<void (const std::string& message)> onError;

        /** Something the user should know that does not end the turn (older history was trimmed). */
        std::function<void (const std::string& message)> onNotice;

        /** The turn ended because cancel was called. */
        std::function<void()> onCancelled;
    };

    static constexpr int maxOutputTokens = 8192;  /**< The longest answer one request may get. */
    static constexpr int maxRequestsPerTurn = 16; /**< Tool rounds end the turn after this many requests. */
    static constexpr int maxOverflowRetries = 3;  /**< Times a request that overflows the context is trimmed and sent again. */

    /** The model id and base URL are taken only when not empty. */
    AgentClient (std::string apiKey, Callbacks callbacks, std::string modelId,
                 ProviderRegistry::ApiFormat format, std::string baseUrl);

    /** Stops a running turn without reporting it: its transfer or tool call is cancelled, so the
        thread ends well within the wait.
    */
    ~AgentClient() override;

    /** Settings, taking effect at the next request. */
    void setFileContext (const std::string& context);

    /** See setFileContext; another model starts a fresh conversation. */
    void setModel (const std::string& modelId);

    /** See setFileContext. */
    void setApiKey (const std::string& key);

    /** See setFileContext; empty for the model's own default. */
    void setReasoningEffort (const std::string& effort);

    /** See setFileContext; another format or base URL starts a fresh back-end, and with it a
        fresh conversation. An empty base URL keeps the current one.
    */
    void setProvider (ProviderRegistry::ApiFormat format, const std::string& baseUrl);

    /** The installed plug-ins the tools may offer; anything but an array counts as none. */
    void setPluginInventory (const nlohmann::json& inventory);

    /** Starts a fresh conversation; while a turn runs, once it has ended. */
    void clearConversation();
    /** Adds the user's message and starts a turn on the client's thread; ignored while a turn
        runs.
    */
    void sendUserMessage (const std::string& text);

    /** Stops the running turn (if any) without waiting; safe from any thread. */
    void cancel();

    /** Read by the owner's tool hand-off, which gives up waiting once it is set. */
    std::atomic<bool> cancelRequested { false };

    /** Set as the client is destroyed, never by cancel: read by the owner's tool hand-off, which
        then gives up even the wait for a call that has run, in time for the thread's bounded
        stop.
    */
    std::atomic<bool> closing { false };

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
    // Trims and asks to send the request again, or reports that the conversation is too long.
    bool retryAfterOverflow (int& overflowRetries);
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
    bool clearWhenTurnEnds = false;

    std::atomic<bool> turnEnded { true };

    JUCE_DECLARE_NON_COPYABLE (AgentClient)
};
