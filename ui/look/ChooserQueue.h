#pragma once

#include "ui/look/FileChoosers.h"

#include <deque>
#include <functional>
#include <memory>

// One owner's file choosers, one open at a time: a request made while another is open waits
// for that one's answer and opens after it, so no chooser replaces another and every request
// is answered in the order made. Destroying the queue drops the open chooser and the requests
// still waiting, unanswered. Message thread only.
class ChooserQueue
{
public:
    struct Ask
    {
        FileChoosers::Request request;
        // The chosen file, or an empty File when the user cancelled.
        std::function<void (const juce::File& chosen)> onResult;
        // Asked when the request's turn comes, if set: a request no longer wanted then (its
        // document closed meanwhile) opens no chooser, and onPassedBy tells the user instead.
        std::function<bool()> stillWanted;
        std::function<void()> onPassedBy;
    };

    ChooserQueue() = default;

    void ask (Ask next);

    // Whether a chooser of this queue is open, and how many requests wait behind it.
    bool isOpen() const noexcept { return open; }
    size_t getNumWaiting() const noexcept { return waiting.size(); }

private:
    void openNext();
    void answered (const std::function<void (const juce::File&)>& onResult, const juce::File& chosen);

    std::deque<Ask> waiting;
    FileChoosers::Chooser chooser;
    bool open = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ChooserQueue)
    JUCE_DECLARE_NON_COPYABLE (ChooserQueue)
};
