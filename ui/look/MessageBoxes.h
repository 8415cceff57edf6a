#pragma once

#include "ui/look/ScopedReplacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Every message box of the program goes through here. Boxes are asynchronous: show returns at
// once and the answer arrives later, on the message thread, as the zero-based index of the
// chosen button in the order the box lists them. JUCE's Linux boxes report 1, 0 for two buttons
// and 1, 2, 0 for three; this is the one place that turns those back into indices. Tests answer
// boxes here too, without any window.
namespace MessageBoxes
{
struct Box
{
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
    juce::String title;
    juce::String message;
    juce::StringArray buttons;                      // empty: the platform's single "OK"
    juce::Component* associatedComponent = nullptr; // the box is shown over it when set
};

// Shows the box; onResult (may be empty) later receives the chosen button's index. A box
// that reports something unexpected answers with its last button, the one that consents to
// nothing in every box with a choice.
void show (const Box& box, std::function<void (int buttonIndex)> onResult = {});

// One-button boxes with nothing to answer.
void showWarning (const juce::String& title, const juce::String& message,
                  juce::Component* associatedComponent = nullptr);
void showInformation (const juce::String& title, const juce::String& message,
                      juce::Component* associatedComponent = nullptr);

// Deletes every box still on the screen, at once: the main component calls it as it goes.
// Each answers later, as if its last button had been chosen.
void closeAll();

// The zero-based index for what JUCE's Linux box reported for a box of numButtons buttons.
int indexFromNativeResult (int nativeResult, int numButtons);

// Answers a box in place of the user: the index of a button, or a negative number to leave
// the box unanswered (its callback then never runs).
using Responder = std::function<int (const Box& box)>;

// While alive, every box goes to the responder instead of the screen; the answer is still
// delivered later on the message thread, as a real box's would be. Message thread only.
class ScopedResponder : private ScopedReplacement<Responder>
{
public:
    explicit ScopedResponder (Responder responder);
};
} // namespace MessageBoxes
