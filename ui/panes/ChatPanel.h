#pragma once

#include "agent/tools/ToolExecutor.h"
#include "document/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

class AppSettings;
class AudioDocument;
class PluginManager;
class SnippetLibrary;

// The "Agent" side pane, through which the user talks to the assistant. It owns the tool
// executor that carries out the assistant's tool calls on the open documents; its owner sets
// the executor's display callbacks and tells the pane about the current document.
class ChatPanel : public juce::Component
{
public:
    using Transcript = std::vector<std::pair<juce::String, juce::String>>; // role, text

    ChatPanel (AppSettings& settings, std::function<Selection()> selectionProvider,
               std::function<std::vector<OpenDoc>()> openDocumentsProvider);
    ~ChatPanel() override;

    // An answer was rated "up" or "down".
    std::function<void (const juce::String& rating, const juce::String& conversationId, const Transcript& transcript)>
        onAgentFeedback;

    AppSettings& settings;
    juce::String conversationId;
    AudioDocument* document = nullptr;
    juce::String documentName;
    std::function<Selection()> selectionProvider;
    std::function<std::vector<OpenDoc>()> openDocumentsProvider;
    ToolExecutor executor;
    PluginManager* pluginManager = nullptr;

    void setPluginManager (PluginManager&);
    void setSnippetLibrary (SnippetLibrary&);
    // The current document (none when no tab is open) and its display name.
    void setDocument (AudioDocument*, const juce::String& name);
    void refreshFilesContext();
    void sendCurrentInput();
    void cancelProcessing();
    void clearConversation();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatPanel)
};
