#pragma once

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Saves off the message thread, project saves and audio exports alike: each prepared write
// (one that holds everything its file will hold and needs nothing else) runs on one worker, in
// the order started (so a later save of a file is never overtaken by an earlier one), and its
// result is told on the message thread. The writes replace a file only once the new one is
// complete; a write cannot stop part-way, so destroying this waits for the writes still queued
// to end rather than abandoning them.
class FileSaves
{
public:
    // Runs on the worker: true once the file is written, else false with error set. What it
    // holds is released there too, once it has run.
    using Write = std::function<bool (juce::String& error)>;
    using Done = std::function<void (bool saved, const juce::String& error)>;

    FileSaves();
    ~FileSaves();

    // Message thread.
    void start (Write write, Done done);
    // Whether a write has started and not yet told its result.
    bool isRunning() const noexcept { return unfinished > 0; }

private:
    struct Job
    {
        Write write;
        Done done;
    };

    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue; // guarded by mutex
    bool stopping = false; // guarded by mutex
    int unfinished = 0;    // message thread
    std::thread worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FileSaves)
    JUCE_DECLARE_NON_COPYABLE (FileSaves)
};
