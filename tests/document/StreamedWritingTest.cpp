// A project save and an audio export read the audio a block at a time and send what they code
// to the file as it is coded: what they hold beside the audio does not grow with its length.
#include "document/AudioCodec.h"
#include "document/AudioDocument.h"
#include "document/AudioExport.h"
#include "document/AudioFileReading.h"
#include "document/DocumentIO.h"
#include "document/PlatformAudioFormat.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr size_t mebibyte = 1 << 20;

AudioStorage::Buffer readBack (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio audio;
    juce::String error;
    EXPECT_TRUE (AudioFileReading::readFile (formats, file, audio, error)) << error;
    return audio.samples;
}

void expectSameSamples (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected, int compared)
{
    ASSERT_EQ (actual.getNumChannels(), expected.getNumChannels());
    for (int c = 0; c < expected.getNumChannels(); ++c)
        for (int i = 0; i < compared; ++i)
            if (actual.getSample (c, i) != expected.getSample (c, i))
                FAIL() << "channel " << c << ", sample " << i << ": " << actual.getSample (c, i) << " for " << expected.getSample (c, i);
}

// A version in three pieces, as edits leave a long source.
SourceAudio::SharedVersion inPieces (juce::AudioBuffer<float> audio)
{
    SourceAudio source;
    const auto length = audio.getNumSamples();
    source.replace (std::move (audio));
    juce::AudioBuffer<float> insertion (source.getNumChannels(), 777);
    insertion.clear();
    source.splice (length / 3, 1000, insertion);
    return source.share();
}

class StreamedWriting : public ::testing::Test
{
protected:
    void SetUp() override { folder = testsignals::makeTempFolder ("dorez-streamed-writing"); }
    void TearDown() override { folder.deleteRecursively(); }
    juce::File folder;
};
} // namespace

TEST_F (StreamedWriting, AProjectSaveHoldsTheSameForALongerDocumentAndKeepsEverySample)
{
    if (! documenttest::HeapPeak().available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    const auto target = folder.getChildFile ("long.qel");
    for (const bool exact24 : { true, false })
    {
        for (const int frames : { 1 << 18, 1 << 22 })
        {
            SCOPED_TRACE (juce::String (exact24 ? "24-bit" : "float") + ", frames " + juce::String (frames));
            AudioDocument doc;
            doc.setAudio (exact24 ? testsignals::gridNoise (2, frames) : testsignals::noise (2, frames, 0.9f), 48000.0, 24);
            doc.deleteSelection ({ frames / 3, frames / 3 + 1000 }); // the source in two pieces

            juce::String error;
            long long held = 0;
            {
                const documenttest::HeapPeak peak;
                ASSERT_TRUE (DocumentIO::saveDocument (doc, target, {}, error)) << error;
                held = peak.bytes();
            }
            // The audio is 2 or 32 MiB; the save holds blocks of 128 KiB a channel, the coder's
            // and the archive's buffers (1.3 MiB in all), whatever the length.
            EXPECT_LT (held, (long long) (2 * mebibyte));

            juce::ZipFile zip (target);
            const auto* entry = zip.getEntry (exact24 ? "audio.flac" : "audio.f32.wav");
            ASSERT_NE (entry, nullptr);
            juce::MemoryBlock coded;
            std::unique_ptr<juce::InputStream> (zip.createStreamForEntry (*entry))->readIntoMemoryBlock (coded);
            AudioStorage::Buffer decoded;
            double rate = 0.0;
            ASSERT_TRUE (AudioCodec::decodeAudio (coded, decoded, rate));
            ASSERT_EQ (decoded->getNumSamples(), doc.getLength());
            expectSameSamples (*decoded, doc.copyRange (0, doc.getLength()), decoded->getNumSamples());
        }
    }
}

TEST_F (StreamedWriting, AnExportHoldsTheSameForLongerAudioAndConvertsItsChannelsBlockByBlock)
{
    if (! documenttest::HeapPeak().available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    for (const int frames : { 1 << 18, 1 << 22 })
    {
        const auto audio = inPieces (testsignals::noise (2, frames, 0.9f));
        AudioExport::ExportOptions options;
        options.numChannels = 1;
        options.layout = juce::AudioChannelSet::stereo();
        options.bitsPerSample = 32;
        for (const auto* name : { "mono.wav", "mono.mp3" })
        {
            SCOPED_TRACE (juce::String (name) + ", frames " + juce::String (frames));
            const auto target = folder.getChildFile (name);
            juce::String error;
            long long held = 0;
            {
                const documenttest::HeapPeak peak;
                ASSERT_TRUE (AudioExport::exportToFile (*audio, 48000.0, 24, target, options, error)) << error;
                held = peak.bytes();
            }
            // The audio is 2 or 32 MiB, its mono fold 1 or 16 MiB; the export holds blocks of
            // 128 KiB a channel, the file's 1 MiB buffer and the coder's own.
            EXPECT_LE (held, (long long) (2 * mebibyte));
        }

        const auto expected = AudioConvert::convertChannels (audio->toBuffer(), 1, options.layout);
        const auto written = readBack (folder.getChildFile ("mono.wav"));
        ASSERT_EQ (written->getNumSamples(), expected.getNumSamples());
        expectSameSamples (*written, expected, expected.getNumSamples());
    }
}

// A rate conversion long enough to be converted in stretches gives what the conversion of the
// whole buffer gives.
TEST_F (StreamedWriting, AnExportConvertsTheRateInStretchesAsTheWholeConversionDoes)
{
    const auto audio = inPieces (testsignals::noise (1, (1 << 23) + 54321, 0.5f));
    AudioExport::ExportOptions options;
    options.sampleRate = 44100.0;
    options.bitsPerSample = 32;
    const auto target = folder.getChildFile ("resampled.wav");
    juce::String error;
    ASSERT_TRUE (AudioExport::exportToFile (*audio, 48000.0, 24, target, options, error)) << error;

    const auto expected = AudioConvert::resample (audio->toBuffer(), 48000.0, 44100.0);
    const auto written = readBack (target);
    ASSERT_EQ (written->getNumSamples(), expected.getNumSamples());
    // The whole conversion may leave its very last sample unwritten.
    expectSameSamples (*written, expected, expected.getNumSamples() - 1);
}
