#pragma once

#include "document/ExactPcmWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

// A FLAC writer with the encoder settings of JUCE's own, so the files are the same byte for
// byte, that also takes samples already aligned to its bit depth: the exact conversion hands
// them over directly instead of shifting them into the top bits for JUCE's writer to shift
// back on a copy of its own, a pass over every sample of a long export.
class FlacFileWriter : public juce::AudioFormatWriter, public ExactPcmWriter::AlignedIntWriter
{
public:
    // The stream must be able to seek back: the stream information goes in front once the
    // encoder is finished. quality 1 to 8 sets the compression level; 0 keeps libFLAC's own.
    // verify decodes every frame as it is coded and fails the write that made a frame that
    // does not decode to its samples.
    FlacFileWriter (juce::OutputStream* stream, double sampleRate, unsigned int numChannels, int bitsPerSample, int quality,
                    bool verify = false);
    ~FlacFileWriter() override;

    bool isOpen() const noexcept { return encoder != nullptr && ok; }

    // Codes what is still buffered and writes the stream information in front; false when
    // that or any write before failed. The destructor does it when nobody did.
    bool finish();

    // Samples in the top bits of each int, as every JUCE writer takes them.
    bool write (const int** samples, int numSamples) override;
    // Samples aligned to the writer's bit depth.
    bool writeAligned (const int* const* samples, int numSamples) override;

private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder;
    bool ok = false;
    bool finished = false, finishedWell = false;
    juce::int64 streamStart = 0;
    std::vector<int> shifted;
    std::vector<const int*> shiftedChannels;

    JUCE_DECLARE_NON_COPYABLE (FlacFileWriter)
};

// JUCE's FLAC format with FlacFileWriter as its writer.
class FlacFileFormat : public juce::FlacAudioFormat
{
public:
    using juce::FlacAudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                              int bitsPerSample, const juce::StringPairArray& metadata, int quality) override;
};
