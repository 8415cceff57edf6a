#pragma once

#include <juce_events/juce_events.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** Reads the audio for the assistant's measurements on a thread of its own, one reading after
    another, so that a long selection never holds up the window. A reading holds shares of the
    audio it reads, never the document, so a tab that closes meanwhile leaves it nothing
    dangling.

    Message thread, except the readings themselves.
*/
class ReadingWorker
{
public:
    /** On the worker: the reading's answer, or nothing once shouldStop has answered true. */
    using Reading = std::function<std::optional<nlohmann::json> (const std::function<bool()>& shouldStop)>;
    /** On the message thread: the answer, or nothing for a reading stopped or never run. */
    using Delivery = std::function<void (std::optional<nlohmann::json>)>;
    /** Set to stop one reading: it ends at its next look and delivers nothing. */
    using StopFlag = std::shared_ptr<std::atomic<bool>>;

    ReadingWorker() = default;
    /** Stops the running reading and drops those queued, each delivering nothing later, and
        waits for the reading to end: one that reads a copy or a slow measurement looks at the
        stop every block, the quick measurements run to their end.
    */
    ~ReadingWorker();

    StopFlag start (Reading reading, Delivery delivery);

private:
    class Job;
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE (ReadingWorker)
};
