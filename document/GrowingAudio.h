#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Audio that grows at its end, as a recording does. Capacity doubles, so appending a long
// take costs linear time; every view handed out keeps the storage it refers to alive and
// never changes, because appends only write past the end of every earlier view.
class GrowingAudio
{
public:
    void reset (int numChannels);

    // A mono block fills every channel; channels beyond ours are ignored.
    void append (const juce::AudioBuffer<float>& block);

    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLength() const noexcept { return length; }

    // The frames appended so far, as a buffer that stays valid and unchanged.
    std::shared_ptr<juce::AudioBuffer<float>> view() const;

private:
    void reserve (juce::int64 frames);

    int numChannels = 0;
    juce::int64 length = 0;
    std::shared_ptr<juce::AudioBuffer<float>> store;
};
