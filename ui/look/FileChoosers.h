#pragma once

#include "ui/look/ScopedReplacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Every file chooser of the program starts here: native, asynchronous, with no parent window,
// file packages treated as files. Tests answer choosers here, without any window.
namespace FileChoosers
{
struct Request
{
    bool saving = false; // false: open an existing file
    juce::String title;
    juce::File initialFile;    // empty for none
    juce::String patterns;     // e.g. "*.wav;*.flac"
    bool warnIfExists = false; // save only: ask before overwriting
};

// Deletes a chooser launched here; an answer still on its way from a ScopedResponder goes with
// it, as a real chooser's does.
struct ChooserDeleter
{
    void operator() (juce::FileChooser* chooser) const;
};
using Chooser = std::unique_ptr<juce::FileChooser, ChooserDeleter>;

// Launches the chooser and returns it: the caller keeps it until the next one replaces it,
// and deleting it drops a pending answer (an owner whose requests may come while its chooser
// is open asks through a ChooserQueue instead, which answers every one in turn). onResult later
// receives the chosen file, or an empty File when the user cancelled. Choosers of different
// owners may be open at once: each kept is answered. Message thread only.
Chooser launch (const Request& request, std::function<void (const juce::File& chosen)> onResult);

// Answers a chooser in place of the user: the chosen file, or an empty File for a cancel.
using Responder = std::function<juce::File (const Request& request)>;

// While alive, every chooser goes to the responder instead of the screen; the answer is
// delivered later on the message thread, as a real chooser's would be.
class ScopedResponder : private ScopedReplacement<Responder>
{
public:
    explicit ScopedResponder (Responder responder);
};
} // namespace FileChoosers
