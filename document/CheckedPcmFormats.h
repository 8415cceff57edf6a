#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// JUCE's WAV and AIFF readers parse every chunk of a header while they open it and believe
// its lengths: metadata chunks sized beyond the file make them allocate gigabytes, spin for
// ever, recurse through nested XML or read past their buffers. These formats walk the chunk
// layout first, refuse a header JUCE cannot open safely, and show JUCE's parser only the
// chunks that describe and hold the audio (the rest read as padding, which it skips).
// Nothing here reads metadata, so nothing is lost.
class CheckedWavAudioFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

class CheckedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};
