#pragma once

#include "effects/Effect.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Helpers for the document tests: generated WAV files, a message loop that runs until a
// condition holds, and an effect whose renders the tests can watch and hold up.
namespace documenttest
{
// Writes buffer as a WAV file; returns false when the writer cannot be made.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, int bitsPerSample);

// Audio whose every sample lies on the 24-bit grid, so 24-bit files and FLAC keep it exactly.
juce::AudioBuffer<float> gridAudio (int numChannels, int numSamples);

// The member names of a JSON object in their stored order.
juce::StringArray keysOf (const juce::var& object);

// Runs the message loop until done() or the timeout; returns done().
bool runUntil (const std::function<bool()>& done, int timeoutMs = 5000);

// Runs the message loop for a while, so queued callbacks and change messages arrive.
void runFor (int milliseconds);

// What every copy of one ProbeEffect shares.
struct ProbeShared
{
    std::mutex mutex;
    std::vector<float> appliedFactors; // in apply order, every thread
    std::vector<int> viewChannelCounts;
    juce::WaitableEvent gate { true }; // manual reset; background applies wait while closed
    bool gateClosed = false;
    int delayMs = 0; // per apply, off the message thread
    juce::WaitableEvent backgroundStarted { true };

    void closeGate();
    void openGate();
    std::vector<float> factors();
};

// Multiplies its range by factor. Every clone shares one ProbeShared.
class ProbeEffect : public Effect
{
public:
    explicit ProbeEffect (float factor = 0.5f, std::shared_ptr<ProbeShared> shared = std::make_shared<ProbeShared>());

    float factor;
    juce::int64 maxRegion = -1;
    std::shared_ptr<ProbeShared> shared;

    juce::String getName() const override { return "Probe"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<ProbeEffect> (*this); }
    void setParameter (const juce::String& id, float value) override;
    juce::int64 maxRegionSamples (double) const override { return maxRegion; }
};

// Counts change messages.
class ChangeCounter : public juce::ChangeListener
{
public:
    explicit ChangeCounter (juce::ChangeBroadcaster& b);
    ~ChangeCounter() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    // Delivers pending messages and returns how many arrived since the last call.
    int take();

    int count = 0;

private:
    juce::ChangeBroadcaster& broadcaster;
};
}
