#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A non-modal top-level window for a dialog that belongs to one document. It owns itself and its
// content; a registry of the open windows lets a closing document close its windows and the
// application close them all. Message thread only.
class FloatingWindow : public juce::DocumentWindow
{
public:
    // Takes ownership of content, sizes itself to it, centres and shows itself
    // (contentsizedwindow::show).
    FloatingWindow (const juce::String& title, juce::Colour background, juce::Component* content, const void* owner);
    ~FloatingWindow() override;

    void closeButtonPressed() override;

    // Closes, after the current event, the floating window holding component (searched from
    // its parent upwards). Nothing when none holds it.
    static void closeFor (juce::Component* component);
    // Deletes every window of this owner; a null owner does nothing.
    static void closeAllOwnedBy (const void* owner);
    static void closeAll();

    // Every live window in creation order.
    static juce::Array<FloatingWindow*>& registry();

    // Only compared with other pointers, never dereferenced.
    const void* owner = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloatingWindow)
};
