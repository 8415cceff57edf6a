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
    void askForSync (const juce::File& target);
    void syncAll();

    std::mutex mutex;
    std::condition_variable wake, synced;
    std::vector<std::string> pending; // guarded by mutex
    int syncing = 0;                  // guarded by mutex
    bool stopping = false;            // guarded by mutex
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (QuietFileReplace)
};
