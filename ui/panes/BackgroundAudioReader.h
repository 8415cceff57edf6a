#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// Reads one audio file at a time on a thread of its own, through the checked reading every
// file that enters the program takes (every format the program opens, the same bounds), so a
// long file never holds up the window. A new read supersedes the running one; a result that
// arrives after a newer read or a cancel is dropped.
class BackgroundAudioReader : private juce::Thread,
                              private juce::AsyncUpdater
{
public:
    struct Result
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio; // null when the file cannot be used
        double sampleRate = 0.0;
        juce::File file;
        juce::String error; // in the program's words, when audio is null
    };

    BackgroundAudioReader();
    ~BackgroundAudioReader() override;

    // Called on the message thread with each result that is still wanted.
    std::function<void (Result)> onRead;

    // Starts reading the file, dropping any read still running.
    void read (const juce::File& file);
    // Drops whatever is running or waiting to be delivered.
    void cancel();
    bool isReading() const noexcept { return reading.load(); }

    // The patterns of every format the reader opens, for a file chooser.
    juce::String wildcard() const;

    // Reads the file at once on the calling thread: a file that holds no frames is refused too.
    static Result readNow (juce::AudioFormatManager& formats, const juce::File& file);

private:
    void run() override;
    void handleAsyncUpdate() override;
    void stopReading();

    juce::AudioFormatManager formats;
    juce::File pendingFile;
    std::atomic<int> generation { 0 };
    std::atomic<bool> reading { false };
    std::mutex resultMutex;
    Result finished;
    int finishedGeneration = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundAudioReader)
};
