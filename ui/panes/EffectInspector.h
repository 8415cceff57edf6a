#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioDocument;
class AudioEngine;
class SnippetLibrary;

// The "Effect" side pane: edits the one effect instance selected in a document's effect lane.
// It listens to the inspected document, so its owner clears it before that document goes.
class EffectInspector : public juce::Component,
                        public juce::ChangeListener
{
public:
    EffectInspector();
    ~EffectInspector() override;

    std::function<void (int effectId)> onOpenPluginEditor;
    std::function<void (int effectId)> onRescanPlugin;

    // Set by the owner after construction.
    SnippetLibrary* snippetLibrary = nullptr;
    AudioEngine* audioEngine = nullptr;

    // Inspects an effect of a document (none for null), listening to that document.
    void setTarget (AudioDocument* doc, int effectId);
    // Inspects another effect of the same document.
    void show (int effectId);
    // Forgets the document and shows the empty state.
    void clear();

    AudioDocument* getDocument() const noexcept { return document; }
    int getEffectId() const noexcept { return effectId; }

    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void rebuildControls();

    AudioDocument* document = nullptr;
    int effectId = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectInspector)
};
