#pragma once

#include "document/SnippetLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioEngine;

// The "Snippets" side pane: the user's saved audio clips and effect chains. Everything that
// touches a document goes to the main component through the two callbacks.
class SnippetsPanel : public juce::Component
{
public:
    explicit SnippetsPanel (SnippetLibrary& library);
    ~SnippetsPanel() override;

    // Capture the current selection as a new snippet.
    std::function<void()> onCaptureSelection;
    // Insert this audio clip into the current document.
    std::function<void (const Snippet&)> onInsert;

    SnippetLibrary& library;
    // Plays previews; set by the owner after construction.
    AudioEngine* audioEngine = nullptr;

    // Starts editing the name of the snippet at this index in place.
    void beginRename (int snippetIndex);

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnippetsPanel)
};
