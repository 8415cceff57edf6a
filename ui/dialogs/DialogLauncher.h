#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The modal dialogs open the same way: in a window of their own on the theme's surface, with
// the native title bar, a fixed size and Escape closing them. Nothing waits for them: the
// window enters its modal state and show returns at once.
namespace dialoglauncher
{
// Opens content (owned by the window from now on) and returns the window.
juce::DialogWindow* launch (juce::Component* content, const juce::String& title);

// Ends the modal state of the dialog window holding component, which then deletes itself and
// its content after the current event. Nothing when no dialog window holds it.
void close (juce::Component& component);

// Deletes every dialog window still open, at once: the main component calls it as it goes,
// so no dialog outlives what it works on (the feedback dialog's account client).
void closeAll();

// The open dialog window with this title, or null (tests find their dialogs this way).
juce::DialogWindow* findOpen (const juce::String& title);
} // namespace dialoglauncher
