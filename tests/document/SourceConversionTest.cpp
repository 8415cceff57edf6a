#include "document/SourceConversion.h"
#include "document/AudioConvert.h"
#include "tests/document/HeapPeak.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

namespace
{
// A source in pieces as edits leave it: a cut, a mono insertion into the other channels'
// silence, a piece of silence without channels at the end, and cuts every spacing samples
// (0: none), so blocks of the conversion start and end inside pieces and across them.
SourceAudio::SharedVersion editedSource (int numChannels, int length, int spacing)
{
    SourceAudio source;
    source.replace (testsignals::noise (numChannels, length, 0.5f, 3));
    source.splice (length / 3, 1001, {});
    source.splice (length / 2, 0, testsignals::noise (1, 3000, 0.5f, 4));
    for (int at = spacing; spacing > 0 && at < source.getNumSamples(); at += spacing)
        source.splice (at, 7, {});
    source.resize (numChannels, source.getNumSamples() + 5000);
    return source.share();
}
}

// The rate conversion read from the pieces a block at a time gives what converting one buffer
// of the same audio gives, sample for sample: in stretches side by side, across the source's
// cuts and in pieces that lack channels.
TEST (SourceConversion, ResamplingThePiecesGivesTheConversionOfTheWholeBuffer)
{
    struct Case
    {
        const char* what;
        int numChannels, length, spacing;
        double from, to;
    };
    const Case cases[] = {
        { "stereo down", 2, 200'000, 0, 48000.0, 44100.0 },
        { "up, pieces shorter than a block", 1, 150'000, 9'000, 44100.0, 48000.0 },
        { "a rate that is no whole number", 2, 60'000, 20'000, 44100.0, 32000.5 },
        { "several stretches", 1, 9'000'000, 1'500'000, 48000.0, 44100.0 },
    };
    for (const auto& c : cases)
    {
        const auto source = editedSource (c.numChannels, c.length, c.spacing);
        ASSERT_GT (source->numPieces(), 3u) << c.what;
        const auto converted = SourceConversion::resample (*source, c.from, c.to);
        ASSERT_NE (converted, nullptr) << c.what;
        EXPECT_TRUE (testsignals::bitIdentical (*converted, AudioConvert::resample (source->toBuffer(), c.from, c.to))) << c.what;
    }
}

// What Sample Rate holds besides the source and its result does not grow with the length: the
// pieces are read a block at a time, never copied out whole.
TEST (SourceConversion, AConversionsExtraMemoryIsIndependentOfTheLength)
{
    const documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    long long extraForShorter = 0;
    for (const auto seconds : { 20, 40 })
    {
        const auto source = editedSource (2, seconds * 48000, 48000);
        const auto resultBytes = (long long) AudioConvert::resampledLength (source->getNumSamples(), 48000.0, 44100.0) * 2 * (long long) sizeof (float);
        const documenttest::HeapPeak peak;
        const auto converted = SourceConversion::resample (*source, 48000.0, 44100.0);
        ASSERT_NE (converted, nullptr);
        const auto extra = peak.bytes() - resultBytes;
        if (extraForShorter == 0)
            extraForShorter = extra;
        // A converter and a block for each channel at work, give or take a block as the threads
        // meet; a copy of the source would be 7 MiB more for the longer one.
        EXPECT_LT (extra, 8 * 1024 * 1024) << seconds << " s";
        EXPECT_LT (extra, extraForShorter + 1024 * 1024) << seconds << " s";
    }
}
