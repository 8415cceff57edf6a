// The export dialog's preview: every format really encoded and decoded again, the Original and
// Encoded buttons over the engine's preview voice, the waveform strip, and a worker that stops
// when the dialog goes.
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "storage/AudioRelease.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/dialogs/PreviewButtonLnf.h"

#include <cstdlib>
#include <ctime>
#include <limits>

namespace
{
using Row = ExportDialog::Row;

double rmsOf (const juce::AudioBuffer<float>& audio, int channel, int start, int count)
{
    return audio.getRMSLevel (channel, start, count);
}

// The CPU time all the process's threads have used: unlike the clock, it does not grow while a
// loaded machine keeps them waiting, so it tells work done from work waited for.
double processCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

double cpuMsSince (double start)
{
    return processCpuMs() - start;
}

// The CPU time converting audio to 192 kHz takes, the yardstick for a stop between blocks.
double wholeConversionCpuMs (const juce::AudioBuffer<float>& audio, double rate)
{
    const auto start = processCpuMs();
    const auto converted = AudioConvert::resample (audio, rate, 192000.0);
    return cpuMsSince (start);
}

// Points the temporary folder (TMPDIR) at a folder of its own while alive.
struct ScopedTemporaryFolder
{
    ScopedTemporaryFolder()
    {
        folder.getFile().createDirectory();
        if (const char* previous = std::getenv ("TMPDIR"))
            saved = previous;
        ::setenv ("TMPDIR", folder.getFile().getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedTemporaryFolder()
    {
        if (saved.isNotEmpty())
            ::setenv ("TMPDIR", saved.toRawUTF8(), 1);
        else
            ::unsetenv ("TMPDIR");
    }
    // Hidden ones too: that is how the exporter names a file it has not finished.
    int countFiles() const { return folder.getFile().getNumberOfChildFiles (juce::File::findFilesAndDirectories); }

    const juce::TemporaryFile folder;
    juce::String saved;
};

struct ExportPreviewTest : looktest::ThemedTest
{
    void TearDown() override
    {
        FloatingWindow::closeAll();
        looktest::ThemedTest::TearDown();
    }

    void load (double seconds, double rate = 44100.0)
    {
        document.setAudio (testsignals::sine (2, (int) (seconds * rate), rate, 1000.0, 0.5f), rate, 16);
        document.dispatchPendingMessages();
    }

    ExportDialog& open()
    {
        dialog = std::make_unique<ExportDialog> (document, engine, nullptr);
        return *dialog;
    }

    bool encodeDone (ExportDialog& d)
    {
        return looktest::runUntil ([&d]
                                   { return d.encodedPreviewButton().isEnabled(); },
                                   60000);
    }

    // As the user picks a format: the box's handlers run.
    static void pick (ExportDialog& d, int formatId) { d.box (Row::formatRow).setSelectedId (formatId, juce::sendNotificationSync); }

    static void pickRate (ExportDialog& d, int rate)
    {
        const int index = d.getRateChoices().indexOf (rate);
        ASSERT_GE (index, 0) << rate;
        d.box (Row::sampleRateRow).setSelectedId (index + 2, juce::sendNotificationSync);
    }

    static bool playingMark (juce::Component& button)
    {
        return (bool) button.getProperties().getWithDefault (PreviewButtonLnf::playingProperty, false);
    }

    AudioEngine engine;
    AudioDocument document;
    std::unique_ptr<ExportDialog> dialog;
};
} // namespace

TEST_F (ExportPreviewTest, EveryFormatRoundTripsAtItsLengthAndLevel)
{
    const double rate = 44100.0;
    const int length = 44100;
    const auto source = testsignals::sine (2, length, rate, 1000.0, 0.5f);
    const double sourceRms = rmsOf (source, 0, 0, length);

    struct Case
    {
        const char* format;
        int lengthTolerance; // lossy codecs may keep up to a frame of padding
        double levelToleranceDb;
    };
    for (const auto& c : { Case { "wav", 0, 0.01 }, Case { "aiff", 0, 0.01 }, Case { "flac", 0, 0.01 },
                           Case { "ogg", 2048, 0.5 }, Case { "mp3", 1152, 0.5 }, Case { "m4a", 1024, 0.5 } })
    {
        SCOPED_TRACE (c.format);
        AudioExport::ExportOptions options;
        options.layout = juce::AudioChannelSet::stereo();
        options.bitsPerSample = 16;
        AudioStorage::Buffer decoded;
        double decodedRate = 0.0;
        juce::int64 bytes = 0;
        juce::String error;
        ASSERT_TRUE (AudioExport::encodeForPreview (source, rate, 16, c.format, options, decoded, decodedRate, bytes, error)) << error;
        EXPECT_EQ (decodedRate, rate);
        EXPECT_EQ (decoded->getNumChannels(), 2);
        EXPECT_NEAR (decoded->getNumSamples(), length, c.lengthTolerance);
        EXPECT_GT (bytes, 0);
        // The level of the middle, away from the codecs' edges.
        const double decodedRms = rmsOf (*decoded, 1, length / 4, length / 2);
        EXPECT_NEAR (juce::Decibels::gainToDecibels (decodedRms / sourceRms), 0.0, c.levelToleranceDb);
    }

    // A rate change is heard at the new rate.
    AudioExport::ExportOptions low;
    low.sampleRate = 22050.0;
    low.mp3BitrateKbps = 128;
    AudioStorage::Buffer decoded;
    double decodedRate = 0.0;
    juce::int64 bytes = 0;
    juce::String error;
    ASSERT_TRUE (AudioExport::encodeForPreview (source, rate, 16, "mp3", low, decoded, decodedRate, bytes, error)) << error;
    EXPECT_EQ (decodedRate, 22050.0);
    EXPECT_NEAR (decoded->getNumSamples(), length / 2, 576);
}

TEST_F (ExportPreviewTest, EncodedFollowsOriginalAtItsPositionAndPausesWithoutEncodingAgain)
{
    load (4.0);
    auto& d = open();
    d.toggleOriginal();
    EXPECT_EQ (d.getPreviewMode(), 1);
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_EQ (d.getPreviewStatus(), "Playing original");
    d.timerCallback();
    EXPECT_TRUE (playingMark (d.originalButton()));
    EXPECT_FALSE (playingMark (d.encodedPreviewButton()));

    // A click on the strip while playing moves both the playhead and the audio.
    auto& wave = d.getWaveform();
    wave.mouseDown (looktest::mouseAt (wave, { (float) wave.getWidth() / 2.0f, 10.0f }));
    EXPECT_NEAR (wave.getPlayhead(), 2.0, 0.05);
    EXPECT_NEAR (engine.previewPosition.load() / engine.previewRate.load(), wave.getPlayhead(), 1e-6);

    pick (d, 5);
    d.toggleEncoded();
    EXPECT_TRUE (d.isEncoding() || ! d.encodedPreviewButton().isEnabled());
    EXPECT_FALSE (d.originalButton().isEnabled());
    EXPECT_EQ (d.getPreviewStatus(), juce::String (juce::CharPointer_UTF8 ("Encoding preview\xe2\x80\xa6")));
    EXPECT_TRUE (engine.previewPlaying.load()); // the original plays on meanwhile
    ASSERT_TRUE (encodeDone (d));
    EXPECT_EQ (d.getPreviewStatus(), "Playing encoded preview");
    EXPECT_EQ (d.getPreviewMode(), 2);
    EXPECT_FALSE (d.isPreviewStale());
    EXPECT_TRUE (d.getSizeText().endsWith (" (encoded)")) << d.getSizeText();
    EXPECT_NEAR (engine.previewPosition.load() / engine.previewRate.load(), 2.0, 0.05);
    d.timerCallback();
    EXPECT_TRUE (playingMark (d.encodedPreviewButton()));
    EXPECT_FALSE (playingMark (d.originalButton()));

    // Pause and resume the same encoded audio.
    d.toggleEncoded();
    EXPECT_FALSE (engine.previewPlaying.load());
    EXPECT_EQ (d.getPreviewStatus(), "Paused");
    EXPECT_FALSE (playingMark (d.encodedPreviewButton()));
    d.toggleEncoded();
    EXPECT_FALSE (d.isEncoding());
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_EQ (d.getPreviewStatus(), "Playing encoded preview");

    // An option change stops it, empties the status and brings the estimate back; the next
    // Encoded encodes again.
    d.box (Row::mp3BitrateRow).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_FALSE (engine.previewPlaying.load());
    EXPECT_EQ (d.getPreviewStatus(), "");
    EXPECT_FALSE (d.getSizeText().endsWith (" (encoded)"));
    EXPECT_TRUE (d.isPreviewStale());
    d.toggleEncoded();
    EXPECT_EQ (d.getPreviewStatus(), juce::String (juce::CharPointer_UTF8 ("Encoding preview\xe2\x80\xa6")));
    ASSERT_TRUE (encodeDone (d));
    EXPECT_EQ (d.getPreviewMode(), 2);
}

TEST_F (ExportPreviewTest, SeekingWhilePausedMovesOnlyTheStoredPosition)
{
    load (2.0);
    auto& d = open();
    d.toggleOriginal();
    d.toggleOriginal();
    EXPECT_EQ (d.getPreviewStatus(), "Paused");
    const double enginePosition = engine.previewPosition.load();
    auto& wave = d.getWaveform();
    wave.mouseDrag (looktest::mouseAt (wave, { (float) wave.getWidth() * 0.75f, 10.0f }, true));
    EXPECT_NEAR (d.getPreviewPosition(), 1.5, 0.02);
    EXPECT_EQ (engine.previewPosition.load(), enginePosition);
    // The next fresh start begins there.
    d.toggleEncoded();
    ASSERT_TRUE (encodeDone (d));
    EXPECT_NEAR (engine.previewPosition.load() / engine.previewRate.load(), 1.5, 0.02);
}

TEST_F (ExportPreviewTest, AFailedEncodeSaysWhyAndPlaysNothing)
{
    document.setAudio ({}, 44100.0, 16);
    document.dispatchPendingMessages();
    auto& d = open();
    d.toggleEncoded();
    ASSERT_TRUE (encodeDone (d));
    EXPECT_EQ (d.getPreviewStatus(), "No audio to encode.");
    EXPECT_TRUE (d.originalButton().isEnabled());
    EXPECT_EQ (d.getPreviewMode(), 0);
    EXPECT_FALSE (engine.previewPlaying.load());

    // The engine refuses an empty original: the status says so instead of claiming it plays.
    d.toggleOriginal();
    EXPECT_FALSE (engine.previewPlaying.load());
    EXPECT_EQ (d.getPreviewStatus(), "No audio to play.");
    d.timerCallback();
    EXPECT_FALSE (playingMark (d.originalButton()));
}

TEST_F (ExportPreviewTest, EachDialogActsOnlyOnThePreviewItStarted)
{
    load (2.0);
    auto& a = open();
    pick (a, 5);
    pickRate (a, 22050);
    a.toggleEncoded();
    ASSERT_TRUE (encodeDone (a));
    ASSERT_EQ (engine.previewRate.load(), 22050.0);

    // A second dialog plays its original over the first one's encoded audio.
    ExportDialog b (document, engine, nullptr);
    b.toggleOriginal();
    ASSERT_EQ (engine.previewRate.load(), 44100.0);
    a.timerCallback();
    EXPECT_EQ (a.getPreviewStatus(), "Paused");
    EXPECT_FALSE (playingMark (a.encodedPreviewButton()));

    // "Encoded" in the first plays its own encoded audio again instead of pausing the second's.
    a.toggleEncoded();
    EXPECT_FALSE (a.isEncoding());
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_EQ (engine.previewRate.load(), 22050.0);
    EXPECT_EQ (a.getPreviewStatus(), "Playing encoded preview");
    b.timerCallback();
    EXPECT_EQ (b.getPreviewStatus(), "Paused");
    EXPECT_FALSE (playingMark (b.originalButton()));

    // The second neither pauses nor seeks what it did not start, nor stops it when it goes.
    b.toggleOriginal(); // starts its own again
    ASSERT_EQ (engine.previewRate.load(), 44100.0);
    auto& strip = a.getWaveform();
    strip.mouseDown (looktest::mouseAt (strip, { (float) strip.getWidth() / 2.0f, 10.0f }));
    EXPECT_EQ (engine.previewPosition.load(), 0.0);
    dialog.reset();
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_EQ (b.getPreviewStatus(), "Playing original");
}

TEST_F (ExportPreviewTest, ClosingDuringAnEncodeStopsTheWorkerAndNothingPlays)
{
    load (120.0);
    ExportDialog::show (document, engine, {});
    auto* d = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getFirst()->getContentComponent());
    pick (*d, 5);
    d->toggleEncoded();
    ASSERT_TRUE (d->isEncoding());
    d->cancelButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([]
                                     { return FloatingWindow::registry().isEmpty(); }));
    testsupport::pumpMessages (100);
    EXPECT_FALSE (engine.previewPlaying.load());
}

TEST_F (ExportPreviewTest, ClosingDuringARateChangeEndsTheWorkerAtOnceAndLeavesNoFile)
{
    const ScopedTemporaryFolder temporary;
    load (90.0, 48000.0);
    const auto conversionMs = wholeConversionCpuMs (document.getRenderedShare()->toBuffer(), 48000.0);
    for (const int format : { 1, 3 }) // WAV and FLAC, which take 192 kHz
    {
        SCOPED_TRACE (format);
        auto& d = open();
        pick (d, format);
        pickRate (d, 192000);
        d.toggleEncoded();
        ASSERT_TRUE (d.isEncoding());
        juce::Thread::sleep (300); // well into the conversion
        const auto closing = processCpuMs();
        dialog.reset();
        // The worker stopped between blocks, not after converting the whole file: the close
        // (the worker's last block and its end, counted in CPU time) does far less work than a
        // conversion. Giving up the converted buffer still costs time under the sanitizers,
        // which the yardstick includes.
        EXPECT_LT (cpuMsSince (closing), conversionMs / 2.0) << "whole conversion " << conversionMs << " ms of CPU";
        testsupport::pumpMessages (50);
        EXPECT_EQ (temporary.countFiles(), 0);
        EXPECT_FALSE (engine.previewPlaying.load());
    }
}

// The encoded audio is as long as the document, and the dialog may hold its last share (the
// engine let go of it when the original played): the dialog lets go of it away from the window
// when it closes, when it encodes again, and when its encode lands after it has closed.
TEST_F (ExportPreviewTest, TheEncodedAudioGoesAwayFromTheWindow)
{
    // Stereo, a little more than is worth a thread of its own.
    const auto frames = (int) (AudioRelease::smallestReleasedAwayBytes / (2 * sizeof (float))) + 48'000;
    load (frames / 44100.0);
    const auto bigFree = (size_t) frames * sizeof (float) / 2;
    for (const juce::String way : { "closing", "encoding again", "landing after the close" })
    {
        SCOPED_TRACE (way.toStdString());
        auto& d = open();
        d.toggleEncoded();
        if (way == "landing after the close")
        {
            // The worker posts its result and ends; the dialog goes before the result is handled.
            while (d.isEncoding())
                juce::Thread::sleep (10);
            const documenttest::LargeFreesHere probe (bigFree);
            if (! probe.available())
                GTEST_SKIP() << "counts frees only under the address sanitizer";
            dialog.reset();
            testsupport::pumpMessages (100);
            EXPECT_EQ (probe.frees(), 0);
            continue;
        }
        ASSERT_TRUE (encodeDone (d));
        d.toggleOriginal(); // the engine's preview lets go of the encoded audio
        ASSERT_EQ (d.getPreviewStatus(), "Playing original");

        const documenttest::LargeFreesHere probe (bigFree);
        if (! probe.available())
            GTEST_SKIP() << "counts frees only under the address sanitizer";
        if (way == "closing")
        {
            dialog.reset();
        }
        else
        {
            d.toggleEncoded();
            ASSERT_TRUE (encodeDone (d));
            ASSERT_EQ (d.getPreviewStatus(), "Playing encoded preview");
        }
        EXPECT_EQ (probe.frees(), 0);
        dialog.reset();
    }
}

TEST_F (ExportPreviewTest, EncodersStopWhenTheirThreadIsAskedTo)
{
    const auto audio = testsignals::sine (2, 44100 * 5, 44100.0, 1000.0, 0.5f);
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    for (const auto* format : { "wav", "aiff", "flac", "ogg", "mp3", "m4a" })
    {
        SCOPED_TRACE (format);
        struct Encode : juce::Thread
        {
            Encode (const juce::AudioBuffer<float>& a, juce::File f) : juce::Thread ("Encode"), audio (a), file (std::move (f)) {}
            void run() override
            {
                AudioExport::ExportOptions options;
                options.bitsPerSample = 16;
                ok = AudioExport::exportToFile (audio, 44100.0, 16, file, options, error);
            }
            const juce::AudioBuffer<float>& audio;
            juce::File file;
            bool ok = true;
            juce::String error;
        };
        const auto target = folder.getFile().getChildFile (juce::String ("stopped.") + format);
        Encode encode (audio, target);
        // Asked before its first block: it ends at once, without the forced kill of a timeout.
        encode.startThread();
        encode.signalThreadShouldExit();
        ASSERT_TRUE (encode.waitForThreadToExit (20000));
        EXPECT_FALSE (encode.ok);
        EXPECT_FALSE (target.exists());
    }
}

TEST_F (ExportPreviewTest, TheStripKeepsAtMost4000BucketsAndSeeksByClickOrDrag)
{
    ExportWaveform wave;
    wave.setSize (400, 80);
    auto small = std::make_shared<const juce::AudioBuffer<float>> (testsignals::impulse (1, 1000, 10));
    wave.setBuffer (small, 1000.0);
    EXPECT_EQ (wave.getNumBuckets(), 1000);
    EXPECT_EQ (wave.getSamplesPerBucket(), 1);
    EXPECT_EQ (wave.getBucketMax (0, 10), 1.0f);
    EXPECT_EQ (wave.getBucketMax (0, 11), 0.0f);
    EXPECT_DOUBLE_EQ (wave.getLengthSeconds(), 1.0);

    auto large = std::make_shared<juce::AudioBuffer<float>> (1, 10000000);
    large->clear();
    wave.setBuffer (large, 48000.0);
    EXPECT_EQ (wave.getSamplesPerBucket(), 2500);
    EXPECT_EQ (wave.getNumBuckets(), 4000);
    EXPECT_EQ (wave.getBucketMin (0, 3999), 0.0f); // marked silent: zeros throughout

    large->setSample (0, 9999999, -0.5f); // written after the clear: no longer silent
    wave.setBuffer (large, 48000.0);
    ASSERT_TRUE (looktest::runUntil ([&wave]
                                     { return ! wave.isMeasuring(); }));
    EXPECT_EQ (wave.getBucketMin (0, 3999), -0.5f);

    std::vector<double> seeks;
    wave.onSeek = [&seeks] (double t)
    {
        seeks.push_back (t);
    };
    wave.mouseDown (looktest::mouseAt (wave, { 100.0f, 10.0f }));
    wave.mouseDrag (looktest::mouseAt (wave, { 900.0f, 10.0f }, true));
    ASSERT_EQ (seeks.size(), 2u);
    EXPECT_NEAR (seeks[0], wave.getLengthSeconds() / 4.0, 1e-9);
    EXPECT_NEAR (seeks[1], wave.getLengthSeconds(), 1e-9);

    // Nothing to seek in an empty strip.
    wave.setBuffer (SourceAudio::SharedVersion(), 48000.0);
    wave.mouseDown (looktest::mouseAt (wave, { 100.0f, 10.0f }));
    EXPECT_EQ (seeks.size(), 2u);
    EXPECT_EQ (wave.getNumBuckets(), 0);
}

// Long audio is read on the strip's own thread, not within setBuffer: the length and seeking
// are there at once, the buckets once measured, as setBuffer measures short audio. A newer
// buffer replaces one still being measured, and a strip that goes stops its thread.
TEST_F (ExportPreviewTest, TheStripMeasuresLongAudioOffTheMessageThread)
{
    const int frames = (int) (ExportWaveform::samplesMeasuredAtOnce / 2) + 4000;
    auto audio = std::make_shared<juce::AudioBuffer<float>> (testsignals::noise (2, frames, 0.25f));
    audio->setSample (1, frames - 1, -0.75f);
    audio->setSample (0, frames / 2, std::numeric_limits<float>::quiet_NaN());

    ExportWaveform wave;
    wave.setSize (400, 80);
    wave.setBuffer (audio, 48000.0);
    EXPECT_TRUE (wave.isMeasuring());
    EXPECT_EQ (wave.getNumBuckets(), 0);
    EXPECT_DOUBLE_EQ (wave.getLengthSeconds(), frames / 48000.0);
    looktest::snapshot (wave, "export-strip-measuring"); // nothing drawn yet, nothing read
    ASSERT_TRUE (looktest::runUntil ([&wave]
                                     { return ! wave.isMeasuring(); }));
    const auto perBucket = wave.getSamplesPerBucket();
    const int last = (int) ((frames + perBucket - 1) / perBucket) - 1;
    ASSERT_EQ (wave.getNumBuckets(), last + 1);
    EXPECT_LE (wave.getNumBuckets(), ExportWaveform::maxBuckets);

    // The same buckets as a strip measuring the audio in pieces short enough to be read at once.
    for (int b : { 0, 1, (int) (frames / 2 / perBucket), last })
        for (int c = 0; c < 2; ++c)
        {
            const auto start = (int) (b * perBucket);
            const auto count = std::min ((int) perBucket, frames - start);
            auto piece = std::make_shared<juce::AudioBuffer<float>> (2, count);
            for (int ch = 0; ch < 2; ++ch)
                piece->copyFrom (ch, 0, *audio, ch, start, count);
            ExportWaveform pieceStrip;
            pieceStrip.setBuffer (piece, 48000.0);
            ASSERT_FALSE (pieceStrip.isMeasuring());
            float lo = 0.0f, hi = 0.0f;
            for (int k = 0; k < pieceStrip.getNumBuckets(); ++k)
            {
                lo = std::min (lo, pieceStrip.getBucketMin (c, k));
                hi = std::max (hi, pieceStrip.getBucketMax (c, k));
            }
            EXPECT_EQ (wave.getBucketMin (c, b), lo) << b << " " << c;
            EXPECT_EQ (wave.getBucketMax (c, b), hi) << b << " " << c;
        }
    EXPECT_EQ (wave.getBucketMin (1, last), -0.75f);
    EXPECT_EQ (wave.getBucketMax (0, (int) (frames / 2 / perBucket)), 1.0f);

    // A newer buffer while the first is measured: only the newer one's buckets arrive.
    auto quiet = std::make_shared<juce::AudioBuffer<float>> (testsignals::noise (2, frames, 0.125f));
    wave.setBuffer (audio, 48000.0);
    wave.setBuffer (quiet, 48000.0);
    ASSERT_TRUE (looktest::runUntil ([&wave]
                                     { return ! wave.isMeasuring(); }));
    looktest::runUntil ([]
                        { return false; },
                        100);
    for (int b = 0; b < wave.getNumBuckets(); ++b)
        ASSERT_LE (wave.getBucketMax (0, b), 0.125f) << b;

    // Gone while measuring: its thread ends and the result finds nothing.
    {
        ExportWaveform going;
        going.setBuffer (audio, 48000.0);
        EXPECT_TRUE (going.isMeasuring());
    }
    looktest::runUntil ([]
                        { return false; },
                        100);
}

// A float file's NaN and infinities stand at full scale in the strip and are drawn there;
// their coordinates used to reach JUCE's edge table as they were.
TEST_F (ExportPreviewTest, TheStripDrawsNonFiniteSamplesAtFullScale)
{
    ExportWaveform wave;
    wave.setSize (400, 80);
    // 100 frames of NaN, +inf and -inf, then one far past full scale.
    auto audio = testsignals::nonFinite (1, 101);
    audio.setSample (0, 100, 1.0e30f);
    wave.setBuffer (std::make_shared<const juce::AudioBuffer<float>> (std::move (audio)), 1000.0);
    ASSERT_EQ (wave.getNumBuckets(), 101);
    const std::pair<float, float> expected[] = { { -1.0f, 1.0f }, { 1.0f, 1.0f }, { -1.0f, -1.0f } };
    for (int b = 0; b < 3; ++b)
    {
        EXPECT_EQ (wave.getBucketMin (0, b), expected[b].first) << b;
        EXPECT_EQ (wave.getBucketMax (0, b), expected[b].second) << b;
    }

    const auto image = looktest::snapshot (wave, "export-strip-nonfinite");
    const auto& p = palette();
    // Up and down from the middle over the NaN in bucket 0; a far value ends at the strip's edge.
    EXPECT_FALSE (looktest::pixelIs (image, 1, 40 - 17, p.inset, 8));
    EXPECT_FALSE (looktest::pixelIs (image, 1, 40 + 17, p.inset, 8));
    EXPECT_FALSE (looktest::pixelIs (image, 398, 3, p.inset, 8));
}

TEST_F (ExportPreviewTest, PreviewButtonsShowPlayOrPause)
{
    juce::TextButton button ("Original");
    button.setLookAndFeel (&PreviewButtonLnf::instance());
    button.setSize (150, 30);
    // Left of the caption's centred pair: the glyph box starts at (150 - tw - 18) / 2.
    const int tw = (int) std::ceil (juce::Font (12.0f).getStringWidthFloat ("Original"));
    const int x0 = (150 - tw - 18) / 2;
    const auto p = palette();
    auto play = looktest::snapshot (button, "preview_button_play_" + looktest::themeName());
    EXPECT_TRUE (looktest::pixelIs (play, x0 + 1, 15, p.textSecondary, 40));  // the triangle's wide end
    EXPECT_FALSE (looktest::pixelIs (play, x0 + 9, 11, p.textSecondary, 40)); // above its tip
    button.getProperties().set (PreviewButtonLnf::playingProperty, true);
    auto pause = looktest::snapshot (button, "preview_button_pause_" + looktest::themeName());
    EXPECT_TRUE (looktest::pixelIs (pause, x0 + 9, 11, p.textSecondary, 40));  // the right bar
    EXPECT_FALSE (looktest::pixelIs (pause, x0 + 5, 15, p.textSecondary, 40)); // the gap
    button.setLookAndFeel (nullptr);
}
