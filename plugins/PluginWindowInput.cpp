#include "plugins/PluginWindowInput.h"

PluginWindowInput::PluginWindowInput (juce::TopLevelWindow& windowToWatch) : window (windowToWatch)
{
    window.addMouseListener (this, true);
    window.addKeyListener (this);
    startTimer (pollIntervalMs);
}

PluginWindowInput::~PluginWindowInput()
{
    stopTimer();
    window.removeKeyListener (this);
    window.removeMouseListener (this);
}

void PluginWindowInput::noteInput()
{
    if (onInput)
        onInput();
}

bool PluginWindowInput::keyPressed (const juce::KeyPress&, juce::Component*)
{
    noteInput();
    return false;
}

bool PluginWindowInput::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (isKeyDown && window.isActiveWindow())
        noteInput();
    return false;
}

void PluginWindowInput::pollNow()
{
    if (window.isActiveWindow())
        lastActiveOfOurs = true;
    else if (juce::TopLevelWindow::getActiveTopLevelWindow() != nullptr)
        lastActiveOfOurs = false;

    if (juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown() && pointerOverWindowOrItsDialogs())
        noteInput();
}

bool PluginWindowInput::pointerOverWindowOrItsDialogs() const
{
    const auto pointer = juce::Desktop::getMousePosition();
    if (auto* under = juce::Desktop::getInstance().findComponentAt (pointer))
        return under == &window || window.isParentOf (under);
    return lastActiveOfOurs;
}
