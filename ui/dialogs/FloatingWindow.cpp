/*
 * Keeps self-owning windows in a shared registry, which each joins on construction and leaves on
 * destruction, so they can be closed singly, by owner or all together.
 */
#include "ui/dialogs/FloatingWindow.h"
#include "ui/dialogs/ContentSizedWindow.h"

FloatingWindow::FloatingWindow (const juce::String& title, juce::Colour background, juce::Component* content,
                                const void* windowOwner)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::closeButton, false),
      owner (windowOwner)
{
    contentsizedwindow::show (*this, content);
    registry().add (this);
}

FloatingWindow::~FloatingWindow()
{
    auto& windows = registry();
    for (int i = windows.size(); --i >= 0;)
        if (windows.getUnchecked (i) == this)
            windows.remove (i);
}

void FloatingWindow::closeButtonPressed()
{
    delete this;
}

juce::Array<FloatingWindow*>& FloatingWindow::registry()
{
    static juce::Array<FloatingWindow*> windows;
    return windows;
}

void FloatingWindow::closeFor (juce::Component* component)
{
    if (component == nullptr)
        return;
    auto* window = component->findParentComponentOfClass<FloatingWindow>();
    if (window == nullptr)
        return;
    // Deletion is put off because the caller may be inside this window. If the window goes first,
    // the pointer is null and the delete does nothing.
    juce::Component::SafePointer<FloatingWindow> weak (window);
    juce::MessageManager::callAsync ([weak]
                                     { delete weak.getComponent(); });
}

void FloatingWindow::closeAllOwnedBy (const void* windowOwner)
{
    if (windowOwner == nullptr)
        return;
    // Iterates over a copy, since each deleted window removes itself from the registry.
    const auto windows = registry();
    for (auto* window : windows)
        if (window->owner == windowOwner)
            delete window;
}

void FloatingWindow::closeAll()
{
    // Copied for the same reason as in closeAllOwnedBy.
    const auto windows = registry();
    for (auto* window : windows)
        delete window;
}
