#pragma once

#include "document/SourceConversion.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <thread>

class AudioDocument;

// The background form of a document's whole-document conversions (to another channel count,
// to another sample rate), so that the window keeps answering while an hour of audio converts.
// The new source is computed on a worker from the version the source has when the conversion
// begins; the document then adopts it on the message thread as the one undo step the
// synchronous conversion makes, which keeps that version as it was (its pieces, no copy).
// Conversions asked one after another run and apply in the order asked, each from the source
// the one before left, except that an assistant's conversion goes ahead of the user's still to
// apply (those wait for the assistant's request to end, which waits for it). When the source,
// its rate or its layout changed while one ran (an edit, an undo), its result is thrown away and
// it begins again from the document as it then is, so no change made meanwhile is lost; a
// user's result that lands while an assistant's request gathers its edits into one step waits
// for that step to end, and an assistant's joins it. Until a conversion applies, the document
// is exactly as it was: a save or an export meanwhile takes it as it is.
// Message thread only, except what the worker is documented to touch.
class FormatConversions : private juce::Timer
{
public:
    // What became of a request, as its done callback is told.
    enum class Outcome
    {
        applied,
        // By its turn it would not have changed the document.
        unchanged,
        // Every conversion was abandoned (the document closes).
        abandoned,
        // Its result found no room in memory or on disk, or would be longer than a document
        // holds: the document stays as it was, and its storageFailure holds why when this is told.
        noRoom
    };

    // A channel conversion when numChannels is above 0, else a resample to sampleRate.
    struct Request
    {
        int numChannels = 0;
        double sampleRate = 0.0;
        // An assistant's conversion: adopted within the history's open step (the request's "AI
        // edits"), not after it.
        bool withinOpenStep = false;
        // Message thread, once: what became of it (not told once withdrawn).
        std::function<void (Outcome)> done;
    };

    explicit FormatConversions (AudioDocument& document);
    // Abandons whatever was asked (see stop).
    ~FormatConversions() override;

    // Returns the request's number, for withdraw. One that would not change the document is
    // told so at once, before this returns.
    juce::uint64 add (Request request);
    // Drops the request of that number unless it has applied already; true when it was dropped.
    bool withdraw (juce::uint64 ticket);
    // Whether a conversion was asked and has not applied yet.
    bool isPending() const noexcept { return ! queue.empty(); }
    // Abandons every conversion asked and waits for the worker, which gives up within a few
    // milliseconds of its stop check; results already posted find nothing to apply to.
    void stop();

private:
    // What the running computation started from: the document must still be so to adopt it.
    struct Origin
    {
        SourceAudio::SharedVersion source;
        double sampleRate = 0.0;
        juce::AudioChannelSet layout;
    };

    struct Queued
    {
        Request request;
        juce::uint64 ticket = 0;
    };

    // One computation, which the worker owns.
    struct Job
    {
        Request request;
        juce::uint64 attempt = 0;
        Origin origin;
    };

    // Starts the first conversion asked that would change the document, dropping those that
    // would not.
    void beginNext();
    bool changesDocument (const Request& request) const;
    void launch (const Request& request);
    // Gives up the running computation (its result, when it lands, is stale).
    void abandonRunning();
    // Worker: the job's new source, posted to finished; stop is asked between blocks.
    static void compute (Job job, const std::atomic<bool>& stop, juce::WeakReference<FormatConversions> self);
    // Message thread: the result of computation number attempt (null when it gave up).
    void finished (juce::uint64 attempt, SourceAudio::SharedVersion from, SourceConversion::Storage result);
    // Message thread: computation number attempt had no room for its result (AudioStorage's
    // words in why). The request is dropped as without room, the document stays as it is and
    // holds why in its storageFailure; the next request begins.
    void failed (juce::uint64 attempt, SourceAudio::SharedVersion from, const juce::String& why);
    // Adopts the computed result, begins again when the document changed meanwhile, or waits
    // while the history gathers a request's edits.
    void settle();
    void timerCallback() override;
    bool documentStillAt (const Origin& origin) const;
    bool waitsForOpenStep() const;
    void adopt (const Request& request, SourceConversion::Storage result);
    void joinWorker();

    AudioDocument& document;
    std::deque<Queued> queue;
    Origin origin;
    // From a launch until its result is adopted or dropped, waits included.
    bool running = false;
    // A result waiting for the history's open step to end.
    SourceConversion::Storage computed;
    static constexpr int transactionPollMs = 100;
    // Raised with every launch and every stop: a posted result of another number is stale.
    juce::uint64 attempts = 0;
    juce::uint64 tickets = 0;
    std::thread worker;
    // The worker's stop check; the worker is joined before this goes.
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FormatConversions)
    JUCE_DECLARE_NON_COPYABLE (FormatConversions)
};
