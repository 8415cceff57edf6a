#pragma once

#include "plugins/WheelSteps.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/**
    Tells when the user's input reaches a plug-in's editor window: a press, a drag or a wheel
    inside it, or a key while it is active. Editors made of JUCE components report through
    the window's own events; a native editor embedded in it (an LV2 or VST3 editor on X11)
    takes its events itself, so the mouse's buttons are also polled where the pointer is over
    the window, or over a window of no component of ours (the editor's own dialogs) while the
    plug-in's window was the last of ours to be active; so are the wheel's steps (WheelSteps),
    over the window alone. Once the program loses the focus to a
    window of no component of ours, that holds only when the window had input just before (a
    dialog the editor opened); otherwise another application has the focus, and presses in it
    are not the editor's. Message thread.
*/
class PluginWindowInput : private juce::MouseListener,
                          private juce::KeyListener,
                          private juce::Timer
{
public:
    /** Watches window, which must outlive this. */
    explicit PluginWindowInput (juce::TopLevelWindow& window);

    ~PluginWindowInput() override;

    /** Called on the message thread whenever input reached the window. */
    std::function<void()> onInput;

    /** Looks at the mouse's buttons and the wheel now (as the poll does), so a look made at once
        sees a press under way or a wheel step just made.
    */
    void pollNow();

    /** How often the mouse's buttons are polled. */
    static constexpr int pollIntervalMs = 20;

    /** How soon after input inside the window the focus must go to a window of no component of
        ours for that window to count as the editor's dialog.
    */
    static constexpr int dialogOpeningMs = 2000;

private:
    juce::TopLevelWindow& window;
    bool lastActiveOfOurs = false;
    bool programHadFocus = false;
    // When input last reached the window itself (juce::Time::getMillisecondCounter).
    std::optional<juce::uint32> lastInputInsideMs;
    WheelSteps wheel;

    void noteInput();
    void noteInputInside();
    void noteWhereTheFocusIs();
    bool hadInputInsideJustNow() const;

    void mouseDown (const juce::MouseEvent&) override { noteInputInside(); }
    void mouseDrag (const juce::MouseEvent&) override { noteInputInside(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { noteInputInside(); }
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool isKeyDown, juce::Component*) override;
    void timerCallback() override { pollNow(); }
};
