#pragma once

#include "document/Selection.h"
#include "document/SourceAudio.h"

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
// channels meanwhile is adapted again. Message thread only, except what the worker touches.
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
        // when the document closes first.
        std::function<void (Selection)> done;
    };

    explicit ClipAdaptations (AudioDocument& document);
    ~ClipAdaptations();

    void add (Request request);
    bool isPending() const noexcept { return ! queue.empty(); }
    // Abandons every insertion asked, telling none, and waits for the worker, which gives up at
    // its next stop check.
    void stop();

private:
    struct Target
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        bool operator== (const Target& other) const noexcept { return numChannels == other.numChannels && sampleRate == other.sampleRate; }
    };

    void beginNext();
    void finished (juce::uint64 attempt, Target target, SourceAudio::SharedVersion adapted);
    void joinWorker();

    AudioDocument& document;
    std::deque<Request> queue;
    bool running = false;
    // Raised with every launch and every stop: a posted result of another number is stale.
    juce::uint64 attempts = 0;
    std::thread worker;
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ClipAdaptations)
    JUCE_DECLARE_NON_COPYABLE (ClipAdaptations)
};
