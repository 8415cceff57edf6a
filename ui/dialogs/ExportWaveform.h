#pragma once

#include "storage/SourceAudio.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// The export dialog's strip of the document's audio: min/max buckets per channel, a playhead,
// and a seek by clicking or dragging.
class ExportWaveform : public juce::Component
{
public:
    ExportWaveform();
    ~ExportWaveform() override;

    // At most maxBuckets buckets per channel, whatever the length. A null or empty buffer, or a
    // rate of 0, shows nothing. Short audio is measured at once; longer audio on a thread of
    // its own, since reading an hour of it would hold the window for a second: its buckets show
    // once they arrive, and the length and seeking are there at once.
    void setBuffer (SourceAudio::SharedVersion audio, double sampleRate);
    void setBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate);
    // Whether buckets of the last buffer set are still being measured.
    bool isMeasuring() const noexcept { return measuring; }
    void setPlayhead (double seconds);

    double getPlayhead() const noexcept { return playheadSeconds; }
    double getLengthSeconds() const noexcept { return lengthSeconds; }
    juce::int64 getSamplesPerBucket() const noexcept { return samplesPerBucket; }
    int getNumBuckets() const noexcept { return mins.empty() ? 0 : (int) mins.front().size(); }
    float getBucketMin (int channel, int bucket) const { return mins[(size_t) channel][(size_t) bucket]; }
    float getBucketMax (int channel, int bucket) const { return maxs[(size_t) channel][(size_t) bucket]; }

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    static constexpr int maxBuckets = 4000;
    // Samples (all channels together) measured at once; longer audio goes to the thread.
    static constexpr juce::int64 samplesMeasuredAtOnce = 1 << 22;

    // Called with a time in seconds when the user clicks or drags.
    std::function<void (double)> onSeek;

private:
    struct Buckets
    {
        std::vector<std::vector<float>> mins, maxs;
    };
    // Null when stop was set before the end.
    static std::shared_ptr<Buckets> measure (const SourceAudio::Version& audio, juce::int64 samplesPerBucket,
                                             const std::atomic<bool>& stop);
    void show (SourceAudio::SharedVersion audio, double sampleRate, bool silent);
    void measureElsewhere (SourceAudio::SharedVersion audio);
    void measured (juce::uint64 ticket, std::shared_ptr<Buckets> buckets);
    // Returns once the thread, which looks for the stop between buckets, has ended.
    void stopMeasuring();
    void seekTo (float x);
    void paintChannel (juce::Graphics&, int channel, float centre, float laneHeight) const;

    std::vector<std::vector<float>> mins, maxs;
    juce::int64 samplesPerBucket = 1;
    int numChannels = 0;
    double lengthSeconds = 0.0;
    double playheadSeconds = 0.0;
    std::thread measurer;
    std::atomic<bool> stopMeasurer { false };
    juce::uint64 measureTicket = 0;
    bool measuring = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportWaveform)
};
