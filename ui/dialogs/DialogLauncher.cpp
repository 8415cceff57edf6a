#include "ui/dialogs/DialogLauncher.h"
#include "ui/look/ThemeManager.h"

namespace dialoglauncher
{
juce::DialogWindow* launch (juce::Component* content, const juce::String& title)
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = ThemeManager::getInstance().palette.surface;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    return options.launchAsync();
}

void close (juce::Component& component)
{
    if (auto* window = component.findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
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
