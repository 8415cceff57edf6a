/*
 * Runs a conversation with a language model on a background thread. sendUserMessage adds the text
 * to the back-end's history and starts the thread, and runTurn then loops over request, streamed
 * answer and tool calls until the turn ends. The lock guards the settings shared with the owner's
 * thread, but is not held during transfers or tool calls. The back-end can be used without it
 * there because it is replaced, or its history cleared, only while the thread is stopped. Settings
 * are copied afresh for each request, and the history may be trimmed after an answer or a context
 * overflow.
 */
#include "agent/AgentClient.h"
#include "agent/AgentModelSupport.h"
#include "agent/tools/ToolRegistry.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int destructorWaitMs = 10000;
constexpr int64_t defaultContextWindow = 200000;
constexpr double trimThreshold = 0.7; // of the window, in input tokens
constexpr double charactersPerToken = 4.0;
constexpr double budgetAfterAnswer = 0.7;
// Lower than the share after an answer, because a refusal shows that the size estimate was too
// generous for this conversation.
constexpr double budgetAfterOverflow = 0.5;
constexpr size_t overflowBudgetWithoutWindow = 400000;

const char* const trimNotice = "Trimmed older history to stay within the context window.";
const char* const tooLongError = "The conversation is too long for the model's context window, even after "
                                 "trimming older history. Please start a new conversation.";
// The 16 is written out in the text, so it has to change together with maxRequestsPerTurn.
const char* const requestLimitError = "The assistant stopped after 16 requests without finishing. "
                                      "Send another message to let it go on.";

size_t historyBudget (int64_t window, double factor)
{
    return (size_t) std::floor ((double) window * charactersPerToken * factor);
}

// The owner may leave callbacks empty, and calling an empty std::function throws.
template <typename Callback, typename... Args>
void invoke (const Callback& callback, Args&&... args)
{
    if (callback)
        callback (std::forward<Args> (args)...);
}
}

// A snapshot of the settings taken under the lock, so that one request is built from a consistent
// set while the owner stays free to change them during the transfer.
struct AgentClient::RequestSettings
{
    std::string apiKey, modelId, fileContext, effort;
    nlohmann::json inventory;
    // Borrowed from the client, which owns it; it stays valid for the whole turn because
    // reconcileModel runs only while the thread is stopped.
    AgentModel* backend = nullptr;
};

AgentClient::AgentClient (std::string key, Callbacks callbacksToUse, std::string model,
                          ProviderRegistry::ApiFormat formatToUse, std::string url)
    : juce::Thread ("AgentClient"), callbacks (std::move (callbacksToUse)), apiKey (std::move (key)), format (formatToUse)
{
    if (! model.empty())
        modelId = std::move (model);
    if (! url.empty())
        baseUrl = std::move (url);
}

AgentClient::~AgentClient()
{
    // Cancelling makes the transfer and the owner's tool hand-off give up at once, so the
    // thread ends long before the wait runs out; it is never killed while it uses this object.
    closing = true;
    // closing has to be set before this flag: runTurn looks at closing once it has seen the
    // cancel, and in the other order it could still call onCancelled on an owner that is being
    // destroyed.
    cancelRequested = true;
    signalThreadShouldExit();
    if (! waitForThreadToExit (destructorWaitMs))
    {
        DBG ("AgentClient: the agent thread outlived its stop wait; waiting for it to end");
        waitForThreadToExit (-1);
    }
}

//==================================================================================================
void AgentClient::setFileContext (const std::string& context)
{
    const juce::ScopedLock sl (lock);
    fileContext = context;
}

void AgentClient::setModel (const std::string& model)
{
    const juce::ScopedLock sl (lock);
    if (! model.empty())
        modelId = model;
}

void AgentClient::setApiKey (const std::string& key)
{
    const juce::ScopedLock sl (lock);
    apiKey = key;
}

void AgentClient::setReasoningEffort (const std::string& effort)
{
    const juce::ScopedLock sl (lock);
    reasoningEffort = effort;
}

void AgentClient::setProvider (ProviderRegistry::ApiFormat newFormat, const std::string& url)
{
    const juce::ScopedLock sl (lock);
    format = newFormat;
    if (! url.empty())
        baseUrl = url;
}

void AgentClient::setPluginInventory (const nlohmann::json& inventory)
{
    const juce::ScopedLock sl (lock);
    pluginInventory = inventory.is_array() ? inventory : nlohmann::json::array();
}

void AgentClient::clearConversation()
{
    const juce::ScopedLock sl (lock);
    // A running turn still writes its answers and tool results: the next message clears.
    clearWhenTurnEnds = isThreadRunning();
    if (! clearWhenTurnEnds && backend != nullptr)
        backend->clearHistory();
}

void AgentClient::sendUserMessage (const std::string& text)
{
    // A turn that has already reported its end is only moments from leaving the thread; a
    // message sent in reply to that report must not be lost to the gap.
    if (isThreadRunning() && ! (turnEnded && waitForThreadToExit (1000)))
        return;

    {
        // The thread has stopped by now, so the back-end may be replaced or cleared.
        // reconcileModel comes first because it guarantees that a back-end exists for the calls
        // after it.
        const juce::ScopedLock sl (lock);
        reconcileModel();
        if (std::exchange (clearWhenTurnEnds, false))
            backend->clearHistory();
        backend->addUserMessage (text);
    }
    // Both flags are reset before the thread starts. A cancel left over from the last turn would
    // end the new one at once, and a stale turnEnded would make a message sent during the turn
    // wait up to a second before being ignored.
    cancelRequested = false;
    turnEnded = false;
    startThread();
}

void AgentClient::cancel()
{
    // Set before the exit signal: runTurn leaves its loop on either, but reports onCancelled only
    // when this flag is set, so the other order could end a turn without any report.
    cancelRequested = true;
    signalThreadShouldExit();
}

// Brings the back-end in line with the settings before a message is added. The caller holds the
// lock and has made sure that the thread is not running.
void AgentClient::reconcileModel()
{
    if (backend != nullptr && builtFormat == format && builtBaseUrl == baseUrl)
    {
        if (builtModelId == modelId)
            return;
        // The history lives in the back-end, so a change of model alone keeps the object and
        // empties it, while a change of format or URL gets a new one that starts empty.
        backend->clearHistory();
    }
    else
    {
        backend = makeAgentModel (format, baseUrl);
        builtFormat = format;
        builtBaseUrl = baseUrl;
    }

    builtModelId = modelId;
    // Forces a new look-up of the window, even for the same model id, since another provider may
    // report a different size for it.
    contextWindowModelId.clear();
}

void AgentClient::refreshContextWindowIfNeeded()
{
    std::string key, model;
    AgentModel* backendCopy = nullptr;
    {
        const juce::ScopedLock sl (lock);
        if (contextWindowModelId == modelId)
            return;
        key = apiKey;
        model = modelId;
        backendCopy = backend.get();
    }

    // Nothing is recorded here, so a later turn tries again once a key has been set.
    if (backendCopy == nullptr || key.empty() || model.empty())
        return;

    // Runs without the lock because it may block on the network, and a setter called meanwhile
    // from the message thread would otherwise hang until it returned.
    const auto window = backendCopy->fetchContextWindow (key, model);

    // A fetch cut short by a cancel says nothing about the model: the next turn asks again.
    if (window < 1 && threadShouldExit())
        return;

    const juce::ScopedLock sl (lock);
    // Records the model that was asked about, not the current modelId, which may have changed
    // during the fetch. It is recorded after a failed fetch too, so that the request is not
    // repeated every turn; contextWindow then keeps its value.
    contextWindowModelId = model;
    if (window >= 1)
        contextWindow = window;
}

//==================================================================================================
void AgentClient::run()
{
    runTurn();
    // Set here rather than in runTurn, so that each of its early returns is covered.
    turnEnded = true;
}

void AgentClient::runTurn()
{
    refreshContextWindowIfNeeded();

    int requests = 0;
    // Counts over the whole turn: an answer that succeeds in between does not reset it.
    int overflowRetries = 0;

    for (;;)
    {
        if (requests >= maxRequestsPerTurn || threadShouldExit() || cancelRequested)
            break;

        RequestSettings settings;
        if (! copyRequestSettings (settings))
            return;

        auto* model = settings.backend;
        const auto systemPrompt = ToolRegistry::systemPrompt (settings.inventory);
        const auto tools = ToolRegistry::toolsJson (settings.inventory);
        model->setReasoningEffort (settings.effort);
        // Called for every request, including one sent again after an overflow, and not once per
        // typed message.
        model->beginTurn();
        const auto request = model->buildRequest (systemPrompt, settings.fileContext, tools,
                                                  settings.modelId, settings.apiKey, maxOutputTokens);

        const AgentModel::StreamCallbacks streamCallbacks { callbacks.onText, callbacks.onToolStart };
        const auto response = Transport::streamRequest (
            request,
            [model, &streamCallbacks] (const char* data, size_t size)
            { model->consume (data, size, streamCallbacks); },
            [this]
            { return cancelRequested.load(); });

        if (response.curlCode != 0)
        {
            // A transfer that fails after a cancel counts as the cancel, not as a network error.
            if (cancelRequested)
                break;
            invoke (callbacks.onError, "Network error: " + Transport::errorText (response.curlCode));
            return;
        }

        if (response.httpStatus >= 200 && response.httpStatus <= 299)
        {
            // Checked before finishTurn, which would commit the broken answer to the history.
            if (const auto streamError = model->streamError(); ! streamError.empty())
            {
                // The Responses API can refuse an overflowing conversation after its 200.
                if (model->streamErrorIsOverflow())
                {
                    if (retryAfterOverflow (overflowRetries))
                        continue;
                    return;
                }
                invoke (callbacks.onError, "API error: " + streamError);
                return;
            }

            std::string stopReason;
            const auto invocations = model->finishTurn (stopReason);
            if (trimAfterAnswer())
                notifyTrimmed();

            if (stopReason != "tool_use")
            {
                answerUnrunToolCalls (invocations, stopReason);
                invoke (callbacks.onDone);
                return;
            }

            runTools (invocations);
            // Only completed tool rounds count, so a request repeated after an overflow uses up
            // none of the 16. After the last round its results are already in the history, ready
            // for the user's next message.
            ++requests;
            continue;
        }

        if (model->classifyError (response.httpStatus, response.body) == 1)
        {
            if (retryAfterOverflow (overflowRetries))
                continue;
            return;
        }

        const auto message = model->parseErrorMessage (response.body);
        invoke (callbacks.onError, "API error (" + std::to_string (response.httpStatus) + ")" + (message.empty() ? std::string() : ": " + message));
        return;
    }

    // Tested ahead of the request limit, so that a cancel during the sixteenth tool round gives
    // one ending, not two.
    if (cancelRequested)
    {
        // The owner of a client being destroyed is going away and is told nothing.
        if (! closing)
            finishCancelled();
        return;
    }

    // The request limit: the owner still needs one of the three endings to leave its busy state.
    if (requests >= maxRequestsPerTurn)
        invoke (callbacks.onError, requestLimitError);
}

bool AgentClient::copyRequestSettings (RequestSettings& settings)
{
    const juce::ScopedLock sl (lock);
    settings.apiKey = apiKey;
    settings.modelId = modelId;
    settings.fileContext = fileContext;
    settings.inventory = pluginInventory;
    settings.effort = reasoningEffort;
    settings.backend = backend.get();
    return settings.backend != nullptr;
}

// Gives every call a result, in the order asked. The lock is taken only after the tools have run:
// onToolCall blocks, and a message thread waiting for the lock in a setter could not serve it.
void AgentClient::runTools (const std::vector<AgentModel::ToolInvocation>& invocations)
{
    std::vector<AgentModel::ToolResult> results;
    for (const auto& invocation : invocations)
    {
        // The fallback is a JSON string that holds an object's text, not an object, as ToolResult
        // requires.
        auto result = callbacks.onToolCall ? callbacks.onToolCall (invocation.name, invocation.input)
                                           : nlohmann::json (R"({"error":"no executor"})");
        results.push_back ({ invocation.id, std::move (result) });
    }

    const juce::ScopedLock sl (lock);
    backend->addToolResults (results);
}

void AgentClient::answerUnrunToolCalls (const std::vector<AgentModel::ToolInvocation>& invocations,
                                        const std::string& stopReason)
{
    // An answer cut short (by its output limit, say) can hold tool calls that were never
    // asked to run. Left unanswered, they would make the provider refuse every later request.
    if (invocations.empty())
        return;

    const auto why = stopReason.empty() ? std::string ("the answer ended")
                                        : "the answer ended with stop reason \"" + stopReason + "\"";
    const auto result = AgentModelSupport::serialise ({ { "error", "not run: " + why + " before the call was made" } });

    std::vector<AgentModel::ToolResult> results;
    for (const auto& invocation : invocations)
        results.push_back ({ invocation.id, result });

    const juce::ScopedLock sl (lock);
    backend->addToolResults (results);
}

// Returns true only when rounds were dropped; the capping of older tool output by compact happens
// after every answer and is not announced.
bool AgentClient::trimAfterAnswer()
{
    const juce::ScopedLock sl (lock);
    lastInputTokens = backend->inputTokens();
    backend->compact();

    const auto window = contextWindow > 0 ? contextWindow : defaultContextWindow;
    // With a window of 200000 the limit is 140000 input tokens: 140000 leaves the rounds alone,
    // 140001 starts dropping them.
    if (! (trimThreshold * (double) window < (double) lastInputTokens))
        return false;
    return backend->dropOldestRounds (historyBudget (window, budgetAfterAnswer)) > 0;
}

bool AgentClient::trimAfterOverflow()
{
    const juce::ScopedLock sl (lock);
    backend->compact();
    auto budget = contextWindow > 0 ? historyBudget (contextWindow, budgetAfterOverflow)
                                    : overflowBudgetWithoutWindow;

    // Bytes only estimate the provider's tokens. A history that fits the estimate and was still
    // refused must lose older rounds all the same, so the budget tightens until some go.
    for (;; budget /= 2)
    {
        if (backend->dropOldestRounds (budget) > 0)
            return true;
        // Halving reaches 0 in the end, and a budget of 0 asks for everything that can go. If even
        // that removes nothing, sending the request again would be pointless. From 400000 the next
        // budgets are 200000, 100000 and so on.
        if (budget == 0)
            return false;
    }
}

// On false the error has already been reported, so the caller must end the turn without another
// callback. The fourth overflow in a turn fails without trimming.
bool AgentClient::retryAfterOverflow (int& overflowRetries)
{
    if (overflowRetries < maxOverflowRetries && trimAfterOverflow())
    {
        ++overflowRetries;
        notifyTrimmed();
        return true;
    }
    invoke (callbacks.onError, tooLongError);
    return false;
}

void AgentClient::notifyTrimmed()
{
    invoke (callbacks.onNotice, trimNotice);
}

void AgentClient::finishCancelled()
{
    {
        const juce::ScopedLock sl (lock);
        if (backend != nullptr)
            backend->closeCancelledTurn();
    }
    // Called after the lock is released, so that an owner whose callback waits for the message
    // thread cannot deadlock with a setter waiting there for the lock.
    invoke (callbacks.onCancelled);
}
