#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
class DocumentSaveTest : public ::testing::Test
{
protected:
    void TearDown() override { folder.deleteRecursively(); }

    static std::unique_ptr<juce::AudioFormatReader> open (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    static juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> audio ((int) reader.numChannels, (int) reader.lengthInSamples);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    std::unique_ptr<juce::AudioFormatReader> saveAndOpen (const AudioDocument& doc, const juce::String& name,
                                                          const AudioExport::ExportOptions& options) const
    {
        const auto target = folder.getChildFile (name);
        juce::String error;
        EXPECT_TRUE (doc.save (target, options, error)) << name << ": " << error;
        return open (target);
    }

    juce::File folder = testsignals::makeTempFolder ("dorez-document-save-test");
};
}

TEST_F (DocumentSaveTest, WritesTheRenderedAudio)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 1000, 0.5f), 48000.0, 16);
    documenttest::ProbeEffect probe (0.5f);
    doc.applyEffect (probe, {}, {});

    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    auto reader = saveAndOpen (doc, "take.wav", options);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->bitsPerSample, 24);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_TRUE (testsignals::bitIdentical (readAll (*reader), testsignals::constant (2, 1000, 0.25f)));

    // The short form: a target rate, a depth and an Ogg quality, everything else as exported by default.
    const auto flac = folder.getChildFile ("half-rate.flac");
    ASSERT_TRUE (doc.save (flac, 24000.0, 16, 6));
    reader = open (flac);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 24000.0);
    EXPECT_EQ ((int) reader->bitsPerSample, 16);
    EXPECT_EQ (reader->lengthInSamples, 500);

    juce::String error;
    EXPECT_FALSE (doc.save (folder.getChildFile ("take.opus"), options, error));
    EXPECT_EQ (error, "Unsupported export format: .opus");
    EXPECT_FALSE (doc.save (folder.getChildFile ("take.opus"), 0.0, 16, 6));
    EXPECT_TRUE (doc.dirty); // saving an audio file is an export: the document is not clean
}

TEST_F (DocumentSaveTest, TakesTheLayoutAndDownmixFromTheDocument)
{
    AudioDocument doc;
    AudioDocument::DocumentState state;
    state.audio = testsignals::channelsOf ({ 0.5f, -0.25f, 0.125f, 0.0625f, -0.5f, 0.375f, 0.75f, -0.75f }, 100);
    state.sampleRate = 44100.0;
    state.channelLayout = juce::AudioChannelSet::create7point1SDDS();
    doc.loadState (std::move (state));

    // Whatever layout and map the caller passes, the document's own are used.
    AudioExport::ExportOptions options;
    options.layout = juce::AudioChannelSet::create7point1();
    options.bitsPerSample = 32;
    auto reader = saveAndOpen (doc, "surround.wav", options);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getChannelLayout(), juce::AudioChannelSet::create7point1SDDS());

    AudioConvert::DownmixMap map (8, AudioConvert::DownmixChannel { -100.0f, 0.0f });
    map[0] = { 0.0f, -1.0f };
    map[6] = { -6.0f, 0.5f };
    doc.setDownmixMap (map);
    options.numChannels = 2;
    options.downmix = {};
    reader = saveAndOpen (doc, "stereo.wav", options);
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (testsignals::bitIdentical (readAll (*reader),
                                            AudioConvert::downmixToStereo (doc.getRendered().toBuffer(), map, juce::AudioChannelSet::create7point1SDDS())));
}

// An export taken apart for the save worker: prepared here, written on another thread after
// the document has changed, it holds the audio of the moment it was prepared, byte for byte
// the file the export made at that moment writes.
TEST_F (DocumentSaveTest, APreparedExportWrittenElsewhereMatchesTheExportOfItsMoment)
{
    AudioDocument doc;
    doc.setAudio (testsignals::noise (2, 24000, 0.5f), 48000.0, 16);
    documenttest::ProbeEffect probe (0.5f);
    doc.applyEffect (probe, {}, {});

    struct Case
    {
        const char* name;
        double rate;
        int bits;
    };
    for (const auto& c : { Case { "take.wav", 0.0, 24 }, Case { "take.flac", 44100.0, 16 }, Case { "take.mp3", 0.0, 16 } })
    {
        SCOPED_TRACE (c.name);
        AudioExport::ExportOptions options;
        options.sampleRate = c.rate;
        options.bitsPerSample = c.bits;
        const auto direct = folder.getChildFile (juce::String ("direct-") + c.name);
        juce::String error;
        ASSERT_TRUE (doc.save (direct, options, error)) << error;

        const auto target = folder.getChildFile (c.name);
        auto prepared = doc.prepareExport (target, options, error);
        ASSERT_TRUE (prepared.has_value()) << error;
        doc.undo(); // the probe goes: the prepared export keeps the audio it shares
        EXPECT_FALSE (target.exists());

        bool written = false;
        juce::String writeError;
        std::thread writer ([&]
                            { written = AudioExport::writePrepared (*prepared, writeError); });
        writer.join();
        ASSERT_TRUE (written) << writeError;
        juce::MemoryBlock expected, actual;
        ASSERT_TRUE (direct.loadFileAsData (expected));
        ASSERT_TRUE (target.loadFileAsData (actual));
        EXPECT_TRUE (expected == actual);
        doc.redo();
    }
}

// The checks that refuse an export refuse it before anything goes to another thread, in the
// same words as the export made at once; a write that fails there says why, as it would here.
TEST_F (DocumentSaveTest, APreparedExportIsRefusedAndFailsInTheExportsOwnWords)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (2, 1000, 0.5f), 48000.0, 16);
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    auto shared = std::make_shared<documenttest::ProbeShared>();
    shared->closeGate();
    documenttest::ProbeEffect probe (0.5f, shared);
    doc.applyEffect (probe, {}, {});
    ASSERT_FALSE (doc.isRenderCurrent());

    const auto target = folder.getChildFile ("take.wav");
    const juce::String stillRendering ("The effects are still rendering: export again once the render indicator stops.");
    juce::String error;
    EXPECT_FALSE (doc.prepareExport (target, {}, error).has_value());
    EXPECT_EQ (error, stillRendering);
    error.clear();
    EXPECT_FALSE (doc.save (target, {}, error));
    EXPECT_EQ (error, stillRendering);
    shared->openGate();
    ASSERT_TRUE (documenttest::runUntil ([&]
                                         { return doc.isRenderCurrent(); }));

    // A folder where the file should go: the writer's own words from the worker.
    ASSERT_TRUE (target.createDirectory());
    auto prepared = doc.prepareExport (target, {}, error);
    ASSERT_TRUE (prepared.has_value()) << error;
    juce::String writeError;
    std::thread writer ([&]
                        { EXPECT_FALSE (AudioExport::writePrepared (*prepared, writeError)); });
    writer.join();
    EXPECT_EQ (writeError, "Could not write to a folder: " + target.getFullPathName());
    EXPECT_TRUE (target.isDirectory());
}
