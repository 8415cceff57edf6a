#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a dialog's window comes up: with the native title bar, at its content's size, centred.
namespace contentsizedwindow
{
// Gives window (made without a place on the desktop) content, owned from now on, and then puts
// it on the desktop and shows it. Everything is settled before the desktop sees the window: a
// window already there is shown by JUCE the moment its title bar or resizability changes, at
// the 128 x 128 of its resize limits, and its content's size then reaches the window manager as
// a request about a window it may already have framed and placed, which it is free to refuse.
void show (juce::ResizableWindow& window, juce::Component* content);
} // namespace contentsizedwindow
