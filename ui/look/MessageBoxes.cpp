/*
 * Sends each box either to the installed responder or to JUCE's native box, and brings both
 * answers back as a button index through a later callback. Two static objects carry the shared
 * state: the current responder, and weak pointers to the boxes shown as JUCE windows, which
 * closeAll uses. Neither is locked, so everything here belongs on the message thread.
 */
#include "ui/look/MessageBoxes.h"

#include <utility>

namespace MessageBoxes
{
namespace
{
    // Message thread only, like the boxes themselves.
    Responder& currentResponder()
    {
        static Responder responder;
        return responder;
    }

    // The boxes on the screen that may still be open; message thread only.
    juce::Array<juce::Component::SafePointer<juce::Component>>& openBoxes()
    {
        static juce::Array<juce::Component::SafePointer<juce::Component>> boxes;
        return boxes;
    }

    void keepOpenBox (juce::Component& box)
    {
        // Boxes that were dismissed have left null pointers behind; clearing them on each addition
        // keeps the list from growing.
        auto& boxes = openBoxes();
        boxes.removeIf ([] (const auto& open)
                        { return open == nullptr; });
        boxes.add (&box);
    }

    int numButtons (const Box& box)
    {
        // An empty button list still counts as one button, the platform's own.
        return juce::jmax (1, box.buttons.size());
    }

    juce::MessageBoxOptions optionsFor (const Box& box)
    {
        auto options = juce::MessageBoxOptions()
                           .withIconType (box.icon)
                           .withTitle (box.title)
                           .withMessage (box.message)
                           .withAssociatedComponent (box.associatedComponent);
        for (const auto& text : box.buttons)
            options = options.withButton (text);
        return options;
    }
} // namespace

int indexFromNativeResult (int nativeResult, int buttons)
{
    const int last = juce::jmax (1, buttons) - 1;

    // JUCE's Linux boxes give the last button 0 and count the others from 1.
    if (last == 0 || buttons > 3)
        return 0;
    // With three buttons, 1 becomes 0, 2 becomes 1 and 0 becomes 2.
    if (nativeResult == 0)
        return last;
    if (nativeResult >= 1 && nativeResult <= last)
        return nativeResult - 1;
    // Anything outside the range, such as -1, counts as the last button.
    return last;
}

void show (const Box& box, std::function<void (int buttonIndex)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const int buttons = numButtons (box);

    if (auto& responder = currentResponder())
    {
        // The responder itself runs inside this call; only the callback is put off.
        const int answer = responder (box);
        if (answer < 0)
            return;

        // Too high an answer is clamped: 5 for a two-button box gives 1.
        const int index = juce::jlimit (0, buttons - 1, answer);
        juce::MessageManager::callAsync ([index, callback = std::move (onResult)]
                                         {
                                             if (callback)
                                                 callback (index); });
        return;
    }

    // The callback keeps the button count by value, as the caller's box may be gone when the
    // answer comes.
    juce::NativeMessageBox::showAsync (optionsFor (box), [buttons, callback = std::move (onResult)] (int result)
                                       {
                                           if (callback)
                                               callback (indexFromNativeResult (result, buttons)); });
    // JUCE's Linux box is the front modal window from here on.
    if (auto* shown = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
        keepOpenBox (*shown);
}

void closeAll()
{
    // A box deletes itself when dismissed; deleted here, it answers later with its last button.
    const auto boxes = std::exchange (openBoxes(), {});
    // The shared list was emptied first, so nothing that happens during a deletion can alter the
    // one being walked. A box already gone gives a null pointer, which delete ignores.
    for (const auto& box : boxes)
        delete box.getComponent();
}

void showWarning (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
    // The empty list asks for the single platform button, and with no callback the answer is
    // dropped.
    show ({ juce::MessageBoxIconType::WarningIcon, title, message, {}, associatedComponent });
}

void showInformation (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
    show ({ juce::MessageBoxIconType::InfoIcon, title, message, {}, associatedComponent });
}

ScopedResponder::ScopedResponder (Responder responder)
    : ScopedReplacement (currentResponder(), std::move (responder))
{
}
} // namespace MessageBoxes
