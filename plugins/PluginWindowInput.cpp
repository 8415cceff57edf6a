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

void PluginWindowInput::noteInputInside()
{
    lastInputInsideMs = juce::Time::getMillisecondCounter();
    noteInput();
}

bool PluginWindowInput::keyPressed (const juce::KeyPress&, juce::Component*)
{
    noteInputInside();
    return false;
}

bool PluginWindowInput::keyStateChanged (bool isKeyDown, juce::Component*)
{
    if (isKeyDown && window.isActiveWindow())
        noteInputInside();
    return false;
}

void PluginWindowInput::pollNow()
{
    noteWhereTheFocusIs();
    // Asked at every poll, so a step is told once, where the pointer is when it comes.
    const auto wheelTurned = wheel.turnedSinceLastAsked();
    const auto pressed = juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
    if (! wheelTurned && ! pressed)
        return;

    const auto pointer = juce::Desktop::getMousePosition();
    if (auto* under = juce::Desktop::getInstance().findComponentAt (pointer))
    {
        // JUCE's order of our windows misses the window manager's raises (a press in a native
        // editor reaches no event of ours): the active window is the one the press went to.
        const auto activeUnderPointer = window.isActiveWindow() && window.getScreenBounds().contains (pointer);
        if (under == &window || window.isParentOf (under) || activeUnderPointer)
            noteInputInside();
    }
    else if (lastActiveOfOurs && pressed)
    {
        // Only a press: the wheel turns whatever window is under the pointer without taking
        // the focus, another application's too.
        noteInput();
    }
}

void PluginWindowInput::noteWhereTheFocusIs()
{
    const auto programHasFocus = juce::Process::isForegroundProcess();
    if (programHasFocus)
    {
        if (window.isActiveWindow())
            lastActiveOfOurs = true;
        else if (juce::TopLevelWindow::getActiveTopLevelWindow() != nullptr)
            lastActiveOfOurs = false;
    }
    else if (programHadFocus)
    {
        // The focus just went to a window of no component of ours (the window's activity
        // follows a moment later): a dialog the editor opened on its input, or another
        // application.
        lastActiveOfOurs = (lastActiveOfOurs || window.isActiveWindow()) && hadInputInsideJustNow();
    }
    programHadFocus = programHasFocus;
}

bool PluginWindowInput::hadInputInsideJustNow() const
{
    return lastInputInsideMs.has_value() && juce::Time::getMillisecondCounter() - *lastInputInsideMs < (juce::uint32) dialogOpeningMs;
}
