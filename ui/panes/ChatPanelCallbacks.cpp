// The agent thread's side of the chat pane: its callbacks post everything to the message thread,
// and each tool call waits there for the executor.

#include "agent/AgentModelSupport.h"
#include "agent/ToolHandOff.h"
#include "agent/tools/DeferredAnswer.h"
#include "ui/panes/ChatPanel.h"
#include "ui/panes/ChatToolEntries.h"

namespace
{
// The length is given in bytes, not in characters.
juce::String fromUtf8 (const std::string& text) { return juce::String::fromUTF8 (text.c_str(), (int) text.size()); }

// A value of another type gives the fallback as well, where a direct get would throw.
std::string stringOr (const nlohmann::json& object, const char* key, const char* fallback)
{
    const auto it = object.find (key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string (fallback);
}

// What the model is told of a result: the serialised object, or for a rendered image a text
// block and the image itself.
nlohmann::json handBackValue (const nlohmann::json& result)
{
    // Anything without image data, including results that are not objects, goes back as serialised
    // text. An object holding only image_png_base64 yields the text "Rendered image." and the type
    // image/png.
    if (! (result.is_object() && result.contains ("image_png_base64")))
        return AgentModelSupport::serialise (result);

    return nlohmann::json::array ({
        { { "type", "text" }, { "text", stringOr (result, "note", "Rendered image.") } },
        { { "type", "image" },
          { "source", { { "type", "base64" }, { "media_type", stringOr (result, "media_type", "image/png") }, { "data", result["image_png_base64"] } } } },
    });
}
}

// Returns false on the message thread without touching the work, so the caller must then act
// itself. The ui methods post a call to themselves, which takes that direct path when it arrives.
template <typename Work>
bool ChatPanel::postIfNotMessageThread (Work&& work)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return false;
    queueForMessageThread ({ {}, std::forward<Work> (work) });
    return true;
}

// Suppose "He", "llo", a tool card and " ok" arrive before the message thread gets round to them:
// the queue holds "Hello", the card and " ok", and one message was posted for all three.
void ChatPanel::queueForMessageThread (PendingUpdate update)
{
    bool firstInQueue = false;
    {
        const juce::ScopedLock lock (pendingLock);
        firstInQueue = pendingUpdates.empty();
        // Text joins only an entry that is last and is itself text; merging past a piece of work
        // would move it ahead of that work.
        if (update.work == nullptr && ! firstInQueue && pendingUpdates.back().work == nullptr)
            pendingUpdates.back().text += update.text;
        else
            pendingUpdates.push_back (std::move (update));
    }
    if (firstInQueue)
        juce::MessageManager::callAsync ([safe = self]
                                         {
                                             if (auto* pane = safe.getComponent())
                                                 pane->runPendingUpdates(); });
}

void ChatPanel::runPendingUpdates()
{
    std::vector<PendingUpdate> updates;
    {
        const juce::ScopedLock lock (pendingLock);
        // The swap empties the queue under the lock, so the next update posts a new message. The
        // work then runs unlocked and cannot hold up the agent thread.
        updates.swap (pendingUpdates);
    }
    // A local copy, because self is a member and would go with the pane if one of the updates
    // destroyed it. That is also why it is tested before each update.
    const auto safe = self;
    for (auto& update : updates)
    {
        if (safe == nullptr)
            return;
        if (update.work != nullptr)
            update.work (*this);
        else
            transcript.appendAssistant (update.text);
    }
}

void ChatPanel::uiAppendAssistant (const juce::String& text)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        transcript.appendAssistant (text);
    else
        queueForMessageThread ({ text, {} });
}

void ChatPanel::uiAddTool (const ToolEntry& entry)
{
    if (! postIfNotMessageThread ([entry] (ChatPanel& pane)
                                  { pane.uiAddTool (entry); }))
        transcript.addTool (entry);
}

void ChatPanel::uiNotice (const juce::String& text)
{
    if (! postIfNotMessageThread ([text] (ChatPanel& pane)
                                  { pane.uiNotice (text); }))
        transcript.addNotice (text);
}

void ChatPanel::uiError (const juce::String& text)
{
    if (! postIfNotMessageThread ([text] (ChatPanel& pane)
                                  { pane.uiError (text); }))
        transcript.addError (text);
}

// Capturing this is sound because the pane owns the client and destroys it before its own members
// go. Work bound for the message thread holds a safe pointer instead, as it can arrive after the
// pane has gone.
AgentClient::Callbacks ChatPanel::makeCallbacks()
{
    AgentClient::Callbacks callbacks;
    callbacks.onText = [this] (const std::string& delta)
    {
        uiAppendAssistant (fromUtf8 (delta));
    };
    // Nothing is shown at the start of a call; its card is added once there is a result.
    callbacks.onToolStart = [] (const std::string&) {
    };
    callbacks.onToolCall = [this] (const std::string& name, const nlohmann::json& toolInput) -> nlohmann::json
    {
        // The inner pointer is the slot runToolCall fills. The outer one shares that slot between
        // this thread and the closure, so it stays valid whichever lets go first.
        auto deferred = std::make_shared<std::shared_ptr<DeferredAnswer>>();
        auto value = ToolHandOff::call ([safe = self, name, toolInput, deferred]() -> nlohmann::json
                                        {
                                      if (auto* pane = safe.getComponent())
                                          return pane->runToolCall (name, toolInput, *deferred);
                                      return AgentModelSupport::serialise (ToolExecutor::errorResult ("not run: the chat pane is closed")); },
                                        *clientCancelFlag);
        // A render the call needs is waited for here, so the message thread stays free and Stop
        // gives the wait up.
        if (*deferred != nullptr)
            return ToolHandOff::await (*deferred, *clientCancelFlag, *clientClosingFlag);
        return value;
    };
    callbacks.onDone = [this]
    {
        // On the message thread this would do nothing, so the client has to report the end of a
        // turn from its own thread.
        postIfNotMessageThread ([] (ChatPanel& pane)
                                { pane.finishRequest (true, false); });
    };
    callbacks.onError = [this] (const std::string& message)
    {
        // Queued ahead of finishRequest, so the error is in the transcript before the turn is
        // closed.
        uiError (fromUtf8 (message));
        postIfNotMessageThread ([] (ChatPanel& pane)
                                { pane.finishRequest (false, false); });
    };
    callbacks.onNotice = [this] (const std::string& message)
    {
        uiNotice (fromUtf8 (message));
    };
    callbacks.onCancelled = [this]
    {
        postIfNotMessageThread ([] (ChatPanel& pane)
                                { pane.finishRequest (false, true); });
    };
    return callbacks;
}

nlohmann::json ChatPanel::runToolCall (const std::string& name, const nlohmann::json& toolInput,
                                       std::shared_ptr<DeferredAnswer>& deferred)
{
    const auto result = executor.execute (name, toolInput);
    // Taken straight after execute, so the answer belongs to this call. When there is one, result
    // is not used.
    if (auto pending = executor.takeDeferredAnswer())
    {
        // Runs once the answer has settled, and on the message thread, since it adds to the
        // transcript. With the pane gone the card is dropped, but the agent still gets its value.
        pending->handOn = [safe = self, name] (const nlohmann::json& answer)
        {
            if (auto* pane = safe.getComponent())
                pane->transcript.addTool (makeToolEntry (name, answer));
            return handBackValue (answer);
        };
        deferred = std::move (pending);
        // A placeholder: onToolCall sees that deferred is set and waits for that answer instead.
        return {};
    }
    auto value = handBackValue (result);

    // Housekeeping tools (listings, selections, undo) tell the model something but show nothing.
    const bool unknown = result.is_object() && result.contains ("unknown_tool");
    if (! ToolExecutor::isTransientTool (name) && ! unknown)
        transcript.addTool (makeToolEntry (name, result));
    return value;
}

// A completed turn passes complete, a cancelled one stopped, and a failed one neither, as its
// error has already been shown.
void ChatPanel::finishRequest (bool complete, bool stopped)
{
    executor.endRequest();
    setProcessing (false);
    // Catches up with document changes that setDocument held back during the turn.
    refreshFilesContext();
    if (complete)
        transcript.markComplete();
    if (stopped)
        transcript.addNotice ("Stopped.");
}
