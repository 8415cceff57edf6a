/*
 * Writes a buffer through JUCE's WAV writer at 32 bits, replacing whatever the file held, and
 * reports failure as an empty juce::File.
 */
#include "tests/support/FloatFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace testsignals
{
juce::File writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // An output stream on an existing file would append to it.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return {};
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return {};
    // The writer owns the stream from here on; until it exists, the unique_ptr frees the stream on
    // failure.
    stream.release();
    const bool written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer completes the header and closes the file before the caller reads it.
    writer.reset();
    return written ? file : juce::File();
}
}
