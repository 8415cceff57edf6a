#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Replaces small files (the settings) at once, and leaves the wait for the disk to a thread of
// its own. An fsync waits for the filesystem's journal, and while a render or a decode writes
// gigabytes of a long recording to the audio's disk cache that wait grows with the recording:
// seconds, which the window must not spend. The new text is in place when replace returns
// (written whole to a sibling, then renamed over the file, so a reader sees the old file or the
// new one, never half of one); the thread here then makes it durable, the file and its folder.
// Nor does the caller free the version replaced: a rename over a file makes ext4 push the new
// file's blocks out first, queued behind the other writes, and the old file's blocks go with its
// last name (discarded at once on a disk mounted with discard). The two files' names are swapped
// instead, and the old version, under the sibling's name, is removed on the thread here once the
// new one is durable.
class QuietFileReplace
{
public:
    QuietFileReplace() = default;
    // Waits for the files replaced so far to reach the disk.
    ~QuietFileReplace();

    // Writes text over target as above; false, target untouched, when the folder cannot be made
    // or the text cannot be written.
    bool replace (const juce::File& target, const juce::String& text);

    // Returns once every file replaced so far has reached the disk (as far as fsync tells).
    void waitForDisk();

private:
    struct Pending
    {
        std::string target;
        std::string replaced; // the old version's name now, or empty
    };
    void askForSync (const juce::File& target, const std::string& replaced);
    void syncAll();

    std::mutex mutex;
    std::condition_variable wake, synced;
    std::vector<Pending> pending; // guarded by mutex
    int syncing = 0;              // guarded by mutex
    bool stopping = false;        // guarded by mutex
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (QuietFileReplace)
};
