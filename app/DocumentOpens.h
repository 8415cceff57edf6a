#pragma once

#include "document/AudioFileReading.h"
#include "document/DocumentIO.h"

#include <juce_events/juce_events.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Opening files off the message thread: each file asked for is read on one worker (an audio
// file decoded whole, a project's archive read and its audio decoded), in the order asked, and
// its result is told on the message thread in that order, where the caller makes the document
// of it. Destroying this asks a read under way to give up (the readers stop between blocks),
// waits for it and drops every result not yet told.
class DocumentOpens : private juce::Thread
{
public:
    enum class Kind
    {
        audioFile,
        project
    };

    // What a read gives: the audio file's audio or the prepared project, or else an error.
    struct Read
    {
        juce::File file;
        Kind kind = Kind::audioFile;
        std::shared_ptr<AudioFileReading::Audio> audio;
        std::shared_ptr<DocumentIO::PreparedLoad> project;
        juce::String error;

        bool succeeded() const noexcept { return audio != nullptr || project != nullptr; }
    };

    // Runs on the worker; tests put one of their own in place of the program's.
    using Reader = std::function<Read (const juce::File&, Kind)>;
    using Done = std::function<void (Read&)>;

    explicit DocumentOpens (Reader reader = readFile);
    ~DocumentOpens() override;

    // Message thread.
    void start (const juce::File& file, Kind kind, Done done);
    // Whether an open has started and not yet told its result.
    bool isRunning() const noexcept { return ! unfinished.empty(); }
    // The file whose result is told next; none when nothing runs.
    juce::File getOpening() const;

    // The program's read: the file's audio through the formats every reader registers, or the
    // project's first part of loading.
    static Read readFile (const juce::File& file, Kind kind);

private:
    struct Job
    {
        juce::File file;
        Kind kind = Kind::audioFile;
        Done done;
    };

    void run() override;
    bool takeNext (Job& job);
    void tell (Read& read, const Done& done);

    Reader reader;
    std::mutex mutex;
    std::deque<Job> queue;             // guarded by mutex
    std::deque<juce::File> unfinished; // message thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (DocumentOpens)
    JUCE_DECLARE_NON_COPYABLE (DocumentOpens)
};
