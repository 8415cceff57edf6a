#include "app/SnippetsPanel.h"

SnippetsPanel::SnippetsPanel (SnippetLibrary& lib)
    : library (lib)
{
}

SnippetsPanel::~SnippetsPanel() = default;

void SnippetsPanel::beginRename (int) {}

void SnippetsPanel::paint (juce::Graphics&) {}
