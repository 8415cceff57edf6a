#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/ContentSizedWindow.h"
#include "ui/look/ThemeManager.h"

#include <utility>

namespace
{
class ModalDialogWindow : public juce::DialogWindow
{
public:
    explicit ModalDialogWindow (const juce::String& title)
        : juce::DialogWindow (title, ThemeManager::getInstance().palette.surface, true, false)
    {
    }

    // The close button and Escape dismiss the dialog as Cancel does.
    void closeButtonPressed() override { exitModalState (0); }
};

// Every dialog window launched here that may still be open; message thread only.
juce::Array<juce::Component::SafePointer<juce::DialogWindow>>& launched()
{
    static juce::Array<juce::Component::SafePointer<juce::DialogWindow>> windows;
    return windows;
}
} // namespace

namespace dialoglauncher
{
juce::DialogWindow* launch (juce::Component* content, const juce::String& title)
{
    // Built by hand rather than through DialogWindow::LaunchOptions, which sizes the window to
    // the content with the framework's own title bar and switches to the native one only
    // afterwards, leaving the content 2 px wider and 28 px taller than it asked to be.
    auto* window = new ModalDialogWindow (title);
    contentsizedwindow::show (*window, content);
    window->enterModalState (true, nullptr, true);
    auto& windows = launched();
    windows.removeIf ([] (const auto& open)
                      { return open == nullptr; });
    windows.add (window);
    return window;
}

void close (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void closeAll()
{
    const auto windows = std::exchange (launched(), {});
    for (const auto& window : windows)
        delete window.getComponent();
}

juce::DialogWindow* findOpen (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (window->getName() == title)
                return window;
    return nullptr;
}
} // namespace dialoglauncher
