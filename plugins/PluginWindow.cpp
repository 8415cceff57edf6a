#include "plugins/PluginWindow.h"

#include <algorithm>

namespace
{
juce::Colour backgroundFor (bool dark)
{
    return dark ? juce::Colour (0xff1e1e1e) : juce::Colour (0xffd3d3d3);
}

std::unique_ptr<juce::AudioProcessorEditor> makeEditor (juce::AudioPluginInstance& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    // An editor the plug-in already shows belongs to whoever made it (JUCE hands out the same
    // one again): this window then shows the generic editor rather than take it over.
    if (instance.hasEditor() && instance.getActiveEditor() == nullptr)
        editor.reset (instance.createEditorIfNeeded());
    if (editor == nullptr)
        editor = std::make_unique<juce::GenericAudioProcessorEditor> (instance);
    return editor;
}
}

PluginWindow::PluginWindow (juce::AudioPluginInstance& instanceToShow, const juce::String& title, bool dark)
    : juce::DocumentWindow (title, backgroundFor (dark), juce::DocumentWindow::closeButton, true),
      instance (instanceToShow), editor (makeEditor (instanceToShow))
{
    setUsingNativeTitleBar (true);
    setContentNonOwned (editor.get(), true);
    setResizable (editor->isResizable(), false);
    centreWithSize (std::max (minimumWidth, editor->getWidth()), std::max (minimumHeight, editor->getHeight()));
    setVisible (true);
    input.onInput = [this]
    {
        if (onInput)
            onInput();
    };
}

PluginWindow::~PluginWindow()
{
    stopTimer();
    clearContentComponent();
    instance.editorBeingDeleted (editor.get());
    editor.reset();
}

void PluginWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}

void PluginWindow::takeEditsWhileOpen (std::function<void()> takeEdits)
{
    editTaker = std::move (takeEdits);
    if (editTaker)
        startTimer (editTakingIntervalMs);
    else
        stopTimer();
}

void PluginWindow::timerCallback()
{
    // A press under way belongs to the look about to be made, even between two polls.
    input.pollNow();
    if (editTaker)
        editTaker();
}
