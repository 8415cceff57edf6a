#pragma once

#include "plugins/PluginWindowInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** A desktop window showing a hosted plug-in's own editor, or a generic parameter editor when
    it has none. It never closes itself: its close button calls onClose, and the owner deletes
    the window. The instance must outlive the window.
*/
class PluginWindow : public juce::DocumentWindow,
                     private juce::Timer
{
public:
    /** Called when the user asks to close the window; the owner deletes it. */
    std::function<void()> onClose;

    /** Called whenever the user's input reached the window (PluginWindowInput tells when):
        what the plug-in changes after it is the user's edit.
    */
    std::function<void()> onInput;

    /** Opens a window titled title on the instance's editor, in the dark or light look. */
    PluginWindow (juce::AudioPluginInstance& instance, const juce::String& title, bool dark);

    /** Deletes the editor before the window, as the instance expects. */
    ~PluginWindow() override;

    /** Calls onClose. */
    void closeButtonPressed() override;

    /** Calls takeEdits ten times a second for as long as the window is open: for plug-ins whose
        editor's edits wait for the plug-in's next block.
    */
    void takeEditsWhileOpen (std::function<void()> takeEdits);

    /** Looks for input under way now rather than at the next poll (PluginWindowInput). */
    void pollInput() { input.pollNow(); }

    /** The instance whose editor the window shows. */
    const juce::AudioPluginInstance& getInstance() const noexcept { return instance; }

    static constexpr int editTakingIntervalMs = 100; /**< How often takeEdits runs. */

    static constexpr int minimumWidth = 320;  /**< The narrowest the window gets. */
    static constexpr int minimumHeight = 200; /**< The lowest the window gets. */

private:
    juce::AudioPluginInstance& instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::function<void()> editTaker;
    PluginWindowInput input { *this };

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
