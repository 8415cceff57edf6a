#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** A desktop window showing a hosted plug-in's own editor, or a generic parameter editor when
    it has none. It never closes itself: its close button calls onClose, and the owner deletes
    the window. The instance must outlive the window.
*/
class PluginWindow : public juce::DocumentWindow
{
public:
    std::function<void()> onClose;

    PluginWindow (juce::AudioPluginInstance& instance, const juce::String& title, bool dark);
    ~PluginWindow() override;

    void closeButtonPressed() override;

    static constexpr int minimumWidth = 320;
    static constexpr int minimumHeight = 200;

private:
    juce::AudioPluginInstance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
