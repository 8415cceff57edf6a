#include "ui/panes/ChatPanel.h"
#include "ui/look/ThemeManager.h"

ChatPanel::ChatPanel (AppSettings& s, std::function<Selection()> selection, std::function<std::vector<OpenDoc>()> openDocuments)
    : settings (s),
      conversationId (juce::Uuid().toDashedString()),
      selectionProvider (std::move (selection)),
      openDocumentsProvider (std::move (openDocuments)),
      executor (selectionProvider)
{
    executor.openDocumentsProvider = openDocumentsProvider;
}

ChatPanel::~ChatPanel() = default;

void ChatPanel::setPluginManager (PluginManager& manager)
{
    pluginManager = &manager;
    executor.pluginManager = &manager;
}

void ChatPanel::setSnippetLibrary (SnippetLibrary& library)
{
    executor.snippetLibrary = &library;
}

void ChatPanel::setDocument (AudioDocument* doc, const juce::String& name)
{
    executor.activeDocument = doc;
    documentName = name;
    if (doc != document)
    {
        document = doc;
        repaint();
    }
    refreshFilesContext();
}

void ChatPanel::refreshFilesContext() {}

void ChatPanel::sendCurrentInput() {}

void ChatPanel::cancelProcessing() {}

void ChatPanel::clearConversation()
{
    conversationId = juce::Uuid().toDashedString();
}

void ChatPanel::paint (juce::Graphics& g)
{
    // The dock paints only its tab strip; the pane fills the rest.
    g.fillAll (ThemeManager::getInstance().palette.surface);
}
