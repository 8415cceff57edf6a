#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Reads M4A, AAC, MP4 and CAF audio through libavformat/libavcodec, the compressed formats that
// JUCE's own set cannot open on Linux. Read-only: the whole audio stream is decoded into memory
// when the reader is created, which gives an exact length (encoder priming already removed).
class PlatformAudioFormat : public juce::AudioFormat
{
public:
    PlatformAudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Writing goes through the encoders; this format never writes.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }

    using juce::AudioFormat::createWriterFor;
};

// Registers JUCE's basic formats (WAV, AIFF, FLAC, Ogg Vorbis, MP3) and then PlatformAudioFormat,
// so that every place reading audio files opens the same set.
void registerAudioFormats (juce::AudioFormatManager& manager);
