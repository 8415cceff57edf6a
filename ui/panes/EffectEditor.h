#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioDocument;
class AudioEngine;
class SnippetLibrary;
struct EffectInstance;

// A graphical editor shown above an effect's controls in the "Effect" pane. It holds the
// document and the effect id and looks the instance up on every use: undo may replace it.
class EffectEditor : public juce::Component
{
public:
    ~EffectEditor() override = default;

    // Called when the preferred height changes, so the inspector lays out again.
    std::function<void()> onPreferredHeightChanged;

    virtual int getPreferredHeight() const = 0;
    virtual void documentChanged() {}
    // False when the inspector adds its generic controls below the editor.
    virtual bool showsAllParameters() const { return true; }
};

// The editor for an instance's effect, or none. The overdub editor needs the library and engine.
std::unique_ptr<EffectEditor> makeEffectEditor (const EffectInstance&, AudioDocument&, SnippetLibrary*, AudioEngine*);
