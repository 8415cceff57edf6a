#pragma once

#include "document/Selection.h"
#include "storage/SourceAudio.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

class AudioDocument;

// The background form of a paste or insert whose clip has another sample rate or channel
// count than the document: the clip is adapted on a worker, so the window stays free however
// long the clip, and inserted on the message thread once adapted, as the one undo step the
// synchronous insertion makes. Until then the document is exactly as it was. Insertions asked
// one after another land in the order asked, each after the edits made before it lands, at
// its position as far as the document then reaches; one whose document has changed its rate or
// channels meanwhile is adapted again. One withdrawn before it lands leaves the document as it
// is. One whose adapted clip finds no room in memory or on disk leaves the document as it is and
// says why (AudioDocument's storageFailure). Message thread only, except what the worker touches.
class ClipAdaptations
{
public:
    struct Request
    {
        juce::int64 position = 0;
        Selection selection;
        SourceAudio::SharedVersion clip;
        double clipRate = 0.0;
        juce::String name;
        // Message thread, once: the range the clip took, empty when it no longer fits. Not told
        // when the document closes first, nor when the adapted clip has no room.
        std::function<void (Selection)> done;
        // Message thread, once, in place of done when the document closes first (may be empty).
        std::function<void()> closed;
        // Message thread, once, in place of done when the adapted clip found no room in memory
        // or on disk, with AudioStorage's words; the document is as it was and holds them in its
        // storageFailure (may be empty).
        std::function<void (const juce::String& why)> noRoom;
    };

    explicit ClipAdaptations (AudioDocument& document);
    ~ClipAdaptations();

    // Returns the request's number, for withdraw.
    juce::uint64 add (Request request);
    // Drops the request of that number unless it has landed; true when it was dropped.
    bool withdraw (juce::uint64 ticket);
    bool isPending() const noexcept { return ! queue.empty(); }
    // Abandons every insertion asked, telling only their closed, and waits for the worker, which
    // gives up at its next stop check.
    void stop();

private:
    struct Target
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        bool operator== (const Target& other) const noexcept { return numChannels == other.numChannels && sampleRate == other.sampleRate; }
    };

    struct Queued
    {
        Request request;
        juce::uint64 ticket = 0;
    };

    void beginNext();
    // Gives up the running adaptation: its result, when it lands, is stale.
    void abandonRunning();
    void finished (juce::uint64 attempt, Target target, SourceAudio::SharedVersion adapted);
    // The running adaptation had no room for its result: the request is dropped, the document
    // stays as it is and the next one begins.
    void failed (juce::uint64 attempt, const juce::String& why);
    void joinWorker();

    AudioDocument& document;
    std::deque<Queued> queue;
    bool running = false;
    // Raised with every launch and every stop: a posted result of another number is stale.
    juce::uint64 attempts = 0;
    juce::uint64 tickets = 0;
    std::thread worker;
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClipAdaptations)
    JUCE_DECLARE_NON_COPYABLE (ClipAdaptations)
};
