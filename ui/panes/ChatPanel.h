#pragma once

#include "agent/AgentClient.h"
#include "agent/tools/ToolExecutor.h"
#include "document/Selection.h"
#include "ui/look/IconButton.h"
#include "ui/panes/ChatTranscript.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class AppSettings;
class AudioDocument;
class PluginManager;
class SnippetLibrary;

// The "Agent" side pane, through which the user talks to the assistant. It owns the agent's
// conversation thread and the tool executor that carries out the assistant's tool calls on the
// open documents; its owner sets the executor's display callbacks and tells the pane about the
// current document. Message thread only: the agent thread reaches it through its callbacks,
// which post their work here.
class ChatPanel : public juce::Component,
                  public juce::ChangeListener,
                  public juce::Timer
{
public:
    using ToolEntry = ChatToolEntry;
    using Block = ChatBlock;
    using Msg = ChatMsg;
    using Transcript = ChatTranscript;
    using ExportedTranscript = ChatTranscript::Exported; // role word, text

    // A suggestion that fills the input box with its text.
    class Chip : public juce::Button
    {
    public:
        explicit Chip (const juce::String& chipText);
        juce::String text;

    protected:
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;
    };

    ChatPanel (AppSettings& settings, std::function<Selection()> selectionProvider,
               std::function<std::vector<OpenDoc>()> openDocumentsProvider);
    ~ChatPanel() override;

    AppSettings& settings;
    bool noKeyNoticeShown = false;
    // An answer was rated "up" or "down".
    std::function<void (const juce::String& rating, const juce::String& conversationId, const ExportedTranscript& transcript)>
        onAgentFeedback;
    juce::String conversationId;
    AudioDocument* document = nullptr;
    juce::String documentName;
    std::function<Selection()> selectionProvider;
    std::function<std::vector<OpenDoc>()> openDocumentsProvider;
    ToolExecutor executor;
    std::unique_ptr<AgentClient> client;
    juce::String clientProvider;
    juce::String clientModel;
    std::string clientBaseUrl;
    juce::String refusalShown; // the refused API address last reported
    PluginManager* pluginManager = nullptr;
    bool clientReady = false;
    IconButton newChatButton;
    juce::Viewport viewport;
    Transcript transcript;
    std::vector<std::unique_ptr<Chip>> chips;
    juce::TextEditor input;
    IconButton sendButton;
    bool processing = false;
    int workingPhase = 0;
    juce::String selectionHint;

    void setPluginManager (PluginManager&);
    void setSnippetLibrary (SnippetLibrary&);
    // The current document (none when no tab is open) and its display name.
    void setDocument (AudioDocument*, const juce::String& name);
    void refreshFilesContext();
    void sendCurrentInput();
    void setProcessing (bool busy);
    void cancelProcessing();
    void clearConversation();
    void ensureClient();
    // Send needs a usable key and address; Stop, the same button during a turn, does not.
    void updateControls();
    void pushPluginInventory();
    void updateSelectionHint();
    bool isViewNearBottom() const;
    void scrollToBottom();

    // The agent thread's way in: each runs at once on the message thread and posts itself
    // there from any other.
    void uiAppendAssistant (const juce::String& text);
    void uiAddTool (const ToolEntry& entry);
    void uiNotice (const juce::String& text);
    void uiError (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    AgentClient::Callbacks makeCallbacks();
    // Runs one tool call of the agent on the message thread: the executor's result as the
    // agent gets it, and the call's card in the transcript. A call that waits for its
    // document's render leaves its answer in deferred instead, to be awaited on the agent
    // thread; its card follows when it settles.
    nlohmann::json runToolCall (const std::string& name, const nlohmann::json& toolInput,
                                std::shared_ptr<DeferredAnswer>& deferred);
    // The end of a request, however it ended.
    void finishRequest (bool complete, bool stopped);
    void fillDemoConversation();
    void layoutChips (juce::Rectangle<int> row);
    void setInputColours();
    template <typename Work>
    bool postIfNotMessageThread (Work&& work);

    // What the agent thread hands to the message thread, in the order it happened: streamed text
    // (work empty) or a piece of work. Only an empty queue posts a message, and consecutive
    // deltas merge, so a stream faster than the transcript's layout never floods the message
    // queue: JUCE drains that queue before it reads the next mouse or key event.
    struct PendingUpdate
    {
        juce::String text;
        std::function<void (ChatPanel&)> work;
    };
    void queueForMessageThread (PendingUpdate update);
    void runPendingUpdates();
    juce::CriticalSection pendingLock;
    std::vector<PendingUpdate> pendingUpdates;

    // Made on the message thread, copied by the agent thread's posts.
    const juce::Component::SafePointer<ChatPanel> self { this };
    // The client's cancel and closing flags, fixed while the client lives; the agent thread's
    // tool wait reads them.
    const std::atomic<bool>* clientCancelFlag = nullptr;
    const std::atomic<bool>* clientClosingFlag = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatPanel)
};
