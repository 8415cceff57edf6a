#pragma once

#include "ui/look/IconButton.h"
#include "ui/panes/EffectEditor.h"
#include "ui/panes/ParamKnob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AudioDocument;
class AudioEngine;
class GestureRecorder;
class SnippetLibrary;
struct EffectInstance;

// The "Effect" side pane: edits the one effect instance selected in a document's effect lane.
// It listens to the inspected document, so its owner clears it before that document goes.
class EffectInspector : public juce::Component,
                        public juce::ChangeListener
{
public:
    // One generic control: a knob for a number, a label and a choice box for a choice.
    struct ParamCtl
    {
        juce::String paramId;
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<ParamKnob> knob;
        std::unique_ptr<juce::ComboBox> choiceBox;
        float value = 0.0f;
    };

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

    const EffectInstance* current() const;
    juce::String regionLabel (const EffectInstance&) const;

    AudioDocument* getDocument() const noexcept { return document; }
    int getEffectId() const noexcept { return effectId; }

    // What the pane shows, for its owner and tests.
    const std::vector<ParamCtl>& getControls() const noexcept { return controls; }
    EffectEditor* getEditor() const noexcept { return editor.get(); }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    const juce::Label& getNoteLabel() const noexcept { return noteLabel; }
    juce::ComboBox& getChannelBox() noexcept { return channelBox; }
    juce::Button& getOpenEditorButton() noexcept { return openEditorButton; }
    juce::Button& getRescanButton() noexcept { return rescanButton; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Component& getContent() noexcept { return content; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    void rebuildControls();
    void rebuildChannelBox();
    void selectChannelItem (const EffectInstance&);
    void updateValues();
    void applyThemeColours();
    void layoutContent();

    void showUnavailable (const EffectInstance&);
    void addEditorAndControls (const EffectInstance&);
    ParamCtl makeControl (const Effect::Param&);
    void knobLive (const juce::String& paramId, float value);
    void knobCommit (const juce::String& paramId, float value, float old);
    void choiceCommit (ParamCtl&);
    void channelChanged();
    void endKnobGesture();
    std::optional<float> currentValue (const juce::String& paramId) const;
    // Puts the document's value back on a knob that kept the hand's value while it was held.
    void showDocumentValue (const juce::String& paramId);

    AudioDocument* document = nullptr;
    int effectId = -1;
    bool rebuilding = false;
    juce::Label titleLabel;
    juce::ComboBox channelBox;
    IconButton openEditorButton;
    juce::Label noteLabel;
    juce::TextButton rescanButton { "Rescan" };
    bool livePlugin = false;
    bool unavailable = false;
    juce::Viewport viewport;
    juce::Component content;
    std::vector<ParamCtl> controls;
    std::unique_ptr<EffectEditor> editor;
    bool multichannel = false;
    juce::AudioChannelSet shownLayout;
    // The knob drag under way: live values without history, one undo step when it ends.
    std::unique_ptr<GestureRecorder> knobGesture;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectInspector)
};
