#include "app/SnippetsPanel.h"
#include "ui/look/ThemeManager.h"

SnippetsPanel::SnippetsPanel (SnippetLibrary& lib)
    : library (lib)
{
}

SnippetsPanel::~SnippetsPanel() = default;

void SnippetsPanel::beginRename (int) {}

void SnippetsPanel::paint (juce::Graphics& g)
{
    // The dock paints only its tab strip; the pane fills the rest.
    g.fillAll (ThemeManager::getInstance().palette.surface);
}
