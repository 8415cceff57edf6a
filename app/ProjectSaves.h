#pragma once

#include "document/DocumentIO.h"

#include <juce_events/juce_events.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// Project saves off the message thread: each prepared save is coded and written on one worker,
// in the order started (so a later save of a file is never overtaken by an earlier one), and
// its result is told on the message thread. DocumentIO::writeSave replaces a file only once
// the new one is complete; a save cannot stop part-way, so destroying this waits for the saves
// still queued to end rather than abandoning them.
class ProjectSaves
{
public:
    using Done = std::function<void (bool saved, const juce::String& error)>;

    ProjectSaves();
    ~ProjectSaves();

    // Message thread.
    void start (std::shared_ptr<DocumentIO::PreparedSave> save, Done done);
    // Whether a save has started and not yet told its result.
    bool isRunning() const noexcept { return unfinished > 0; }

private:
    struct Job
    {
        std::shared_ptr<DocumentIO::PreparedSave> save;
        Done done;
    };

    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> queue; // guarded by mutex
    bool stopping = false; // guarded by mutex
    int unfinished = 0;    // message thread
    std::thread worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectSaves)
    JUCE_DECLARE_NON_COPYABLE (ProjectSaves)
};
