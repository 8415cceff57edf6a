#pragma once

#include "storage/AudioStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Reads the compressed formats (MP3, FLAC, Ogg, M4A, AAC, MP4, CAF) through
// libavformat/libavcodec, which probe a stream before trusting it and decode damaged data
// without running away. Read-only: the whole audio stream is decoded when the reader is created,
// a stretch at a time into the budgeted storage (AudioStorage: memory within the budget, else
// the disk cache; AudioStorage::NoRoom leaves createReaderFor when neither has room), so its
// length is what the data holds (encoder delay and padding removed), never what a header claims; a header that claims more frames than a document holds
// (AudioFileReading::maxFrames) is refused before decoding, and a stream without a count stops at
// that limit, or sooner where its length projected from the bytes decoded so far is clearly past
// it. Either way the reader then holds no samples and its length is beyond the limit.
class PlatformAudioFormat : public juce::AudioFormat
{
public:
    static constexpr const char* formatName = "Platform audio";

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

// True when reader came from PlatformAudioFormat and decoded fewer frames than its container
// declared exactly (a cut-off file).
bool platformReaderEndedEarly (const juce::AudioFormatReader& reader);

// True when reader came from PlatformAudioFormat and stands for a stream that went on past the
// most frames a document holds without counting its frames: its length says only that it is
// longer.
bool platformReaderStoppedAtLimit (const juce::AudioFormatReader& reader);

// When reader came from PlatformAudioFormat: everything it decoded, as it lies in the budgeted
// storage, without a copy; the reader is empty afterwards. Null for any other reader.
AudioStorage::Buffer takePlatformReaderSamples (juce::AudioFormatReader& reader);

// Registers the formats every place that reads audio opens: WAV and AIFF through JUCE behind
// a header check, everything else through PlatformAudioFormat. JUCE's own MP3, FLAC and Ogg
// readers are left out: they believe header lengths and JUCE's MP3 reader accepts noise.
void registerAudioFormats (juce::AudioFormatManager& manager);
