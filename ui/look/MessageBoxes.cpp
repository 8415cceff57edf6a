#include "ui/look/MessageBoxes.h"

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

    int numButtons (const Box& box)
    {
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
    if (nativeResult == 0)
        return last;
    if (nativeResult >= 1 && nativeResult <= last)
        return nativeResult - 1;
    return last;
}

void show (const Box& box, std::function<void (int buttonIndex)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const int buttons = numButtons (box);

    if (auto& responder = currentResponder())
    {
        const int answer = responder (box);
        if (answer < 0)
            return;

        const int index = juce::jlimit (0, buttons - 1, answer);
        juce::MessageManager::callAsync ([index, callback = std::move (onResult)]
                                         {
                                             if (callback)
                                                 callback (index); });
        return;
    }

    juce::NativeMessageBox::showAsync (optionsFor (box), [buttons, callback = std::move (onResult)] (int result)
                                       {
                                           if (callback)
                                               callback (indexFromNativeResult (result, buttons)); });
}

void showWarning (const juce::String& title, const juce::String& message, juce::Component* associatedComponent)
{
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
