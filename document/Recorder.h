#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

// Captures device input into a lock-free FIFO on the audio thread; the message thread drains
// it with pull. A block that does not fit is dropped whole and flagged, never overwriting
// unread frames.
class Recorder : public juce::AudioIODeviceCallback
{
public:
    static constexpr int fifoFrames = 384000;

    // Message thread, before the callback is added.
    void prepare (int numChannels);

    // Message thread: moves every ready frame into out (resized to channels x frames) and
    // returns the frame count; 0 leaves out untouched.
    int pull (juce::AudioBuffer<float>& out);

    int getNumChannels() const noexcept { return numChannels; }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                           float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    std::atomic<bool> armed { false };
    std::atomic<bool> overflow { false };
    std::atomic<juce::int64> recordedFrames { 0 };
    std::atomic<float> inputPeak { 0.0f };

private:
    void trackPeak (const float* const* inputs, int numInputs, int numSamples) noexcept;
    void writeBlock (const float* const* inputs, int numInputs, int numSamples) noexcept;

    int numChannels = 0;
    juce::AbstractFifo fifo { fifoFrames };
    juce::AudioBuffer<float> ring;
};
