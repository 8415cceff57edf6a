/*
 * Captures 1.8 million of a stereo document's 2 million samples per channel into a WAV file, then
 * checks both the memory used and the file written. The result arrives in a callback, so the test
 * runs the message loop until it is set. The heap peak is compared with the size of the clip as
 * floats, and the file is read back and compared with the source audio.
 */
#include "app/SnippetCapture.h"
#include "document/SnippetLibrary.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <optional>

// A snippet is kept from the selection's pieces as the document holds them: capturing a long
// selection copies none of it whole, and the file written holds its samples.
TEST (SnippetCapture, KeepsALongSelectionFromItsSharedPieces)
{
    documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    const auto original = testsignals::noise (2, 2'000'000, 0.5f, 12);
    AudioDocument doc;
    doc.setAudio (original, 48000.0, 24);
    ASSERT_TRUE (doc.isRenderCurrent());
    const Selection range { 100'000, 1'900'000 };
    // Two channels of 1,800,000 four-byte floats make 14,400,000 bytes, so the limit of a quarter
    // checked below is 3,600,000.
    constexpr long long clipBytes = 2LL * 1'800'000 * (long long) sizeof (float);

    const auto folder = testsignals::makeTempFolder ("snippet-capture");
    SnippetLibrary::PendingClip clip;
    clip.file = folder.getChildFile ("clip.wav");
    std::optional<bool> kept;
    {
        SnippetCapture capture;
        // Created after the source audio and the document are in place, so that the measurement is
        // about the capture and not about them.
        const documenttest::HeapPeak peak;
        capture.capture (
            doc, range, [&clip] (const SourceAudio::Version& audio, double rate)
            { return SnippetLibrary::writeClip (clip, audio, rate); },
            [&kept] (bool ok, const juce::StringArray&, const juce::String&)
            { kept = ok; });
        // Gives up after about 30 seconds of pumping; kept is then still empty and the assertion
        // below fails.
        for (int waited = 0; ! kept.has_value() && waited < 30'000; waited += 20)
            testsupport::pumpMessages (20);
        ASSERT_EQ (kept, std::optional<bool> (true));
        EXPECT_LT (peak.bytes(), clipBytes / 4);
    }

    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream, and the true argument has the stream deleted if no
    // reader can be made.
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (clip.file.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, 1'800'000);
    juce::AudioBuffer<float> written (2, 1'800'000);
    reader->read (&written, 0, 1'800'000, 0, true, true);
    // Compares the first two samples, the middle one and the last. Clip position 0 is source
    // sample 100,000, and 1,799,999 is 1,899,999, the last one before the range's end.
    for (int c = 0; c < 2; ++c)
        for (const int at : { 0, 1, 900'000, 1'799'999 })
            EXPECT_NEAR (written.getSample (c, at), original.getSample (c, (int) range.start + at), 1.0e-6f) << c << " " << at;
    folder.deleteRecursively();
}
