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
    /** Called when the user asks to close the window; the owner deletes it. */
    std::function<void()> onClose;

    /** Opens a window titled title on the instance's editor, in the dark or light look. */
    PluginWindow (juce::AudioPluginInstance& instance, const juce::String& title, bool dark);

    /** Deletes the editor before the window, as the instance expects. */
    ~PluginWindow() override;

    /** Calls onClose. */
    void closeButtonPressed() override;

    static constexpr int minimumWidth = 320;  /**< The narrowest the window gets. */
    static constexpr int minimumHeight = 200; /**< The lowest the window gets. */

private:
    juce::AudioPluginInstance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
