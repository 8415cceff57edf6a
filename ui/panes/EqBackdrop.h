#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The faint spectrum behind the equaliser's curve: ERB band levels of up to eight seconds of
// the rendered audio, measured on a worker so a long region at a high rate never holds up the
// message thread. Each request supersedes the previous one; a result that arrives after a newer
// request is dropped.
class EqBackdrop : private juce::AsyncUpdater
{
public:
    struct Levels
    {
        std::vector<float> centres; // Hz
        std::vector<float> levels;  // dB
        float bottom = -60.0f;      // the display range, dB
        float top = 12.0f;
    };

    static constexpr int numBands = 48;
    static constexpr double longestSeconds = 8.0;

    EqBackdrop();
    ~EqBackdrop() override;

    // Called on the message thread with each result that is still wanted.
    std::function<void (const Levels&)> onResult;

    // The levels of range (cut to its first eight seconds) of audio, measured at once. The
    // display range follows the loudest band when there is one. The worker passes shouldStop,
    // asked between runs of frames.
    static Levels measure (const juce::AudioBuffer<float>& audio, juce::Range<juce::int64> range, double sampleRate,
                           const std::function<bool()>& shouldStop = {});

    // Starts measuring on the worker; returns the request's generation.
    int request (std::shared_ptr<const juce::AudioBuffer<float>> audio, juce::Range<juce::int64> range, double sampleRate);
    // The same for audio held in pieces: only the part measured is copied out.
    int request (const SourceAudio::Version& audio, juce::Range<juce::int64> range, double sampleRate);
    // Drops whatever is pending or running.
    void cancel();

    // Hands a finished measurement over; false (and nothing delivered) when a newer request or
    // a cancel came since its generation.
    bool accept (int generation, Levels levels);

    int currentGeneration() const noexcept { return generation.load(); }

private:
    class Job;

    void deliverFromWorker (int fromGeneration, Levels levels);
    void handleAsyncUpdate() override;

    std::atomic<int> generation { 0 };
    std::mutex pendingMutex;
    Levels pending;
    int pendingGeneration = -1;
    juce::ThreadPool pool { 1 };
};
