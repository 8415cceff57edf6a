#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The export dialog's strip of the document's audio: min/max buckets per channel, a playhead,
// and a seek by clicking or dragging.
class ExportWaveform : public juce::Component
{
public:
    ExportWaveform();

    // At most maxBuckets buckets per channel, whatever the length. A null or empty buffer, or a
    // rate of 0, shows nothing.
    void setBuffer (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate);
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

    // Called with a time in seconds when the user clicks or drags.
    std::function<void (double)> onSeek;

private:
    void seekTo (float x);
    void paintChannel (juce::Graphics&, int channel, float centre, float laneHeight) const;

    std::vector<std::vector<float>> mins, maxs;
    juce::int64 samplesPerBucket = 1;
    int numChannels = 0;
    double lengthSeconds = 0.0;
    double playheadSeconds = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportWaveform)
};
