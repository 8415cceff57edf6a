/*
 * Mixes a clip over a region of a document buffer and compares the result, mostly sample for
 * sample, with values worked out by hand or with the whole clip converted by AudioConvert. The
 * clip is shared and const, and each render adapts its channels and rate to the buffer it is
 * given. Rendering works in blocks, so the tests also hold it to exact agreement with a conversion
 * done in one go, and to a bound on the heap it uses.
 */
#include "effects/Overdub.h"
#include "analysis/AudioConvert.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/PiecesClip.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using Range = juce::Range<juce::int64>;

namespace
{
// Takes the audio by value, so a caller that passes a named buffer keeps its own copy to compare
// with, while the Overdub gets one it shares.
std::shared_ptr<const juce::AudioBuffer<float>> clipOf (juce::AudioBuffer<float> audio)
{
    return std::make_shared<const juce::AudioBuffer<float>> (std::move (audio));
}

size_t bytesOf (const juce::AudioBuffer<float>& buffer)
{
    return sizeof (float) * (size_t) buffer.getNumChannels() * (size_t) buffer.getNumSamples();
}

Overdub overdubWith (std::shared_ptr<const juce::AudioBuffer<float>> clip, double clipRate, float mix)
{
    Overdub overdub;
    overdub.setSource (std::move (clip), clipRate, "clip.wav");
    overdub.setParameter ("mix", mix);
    return overdub;
}
}

TEST (Overdub, MixesTheClipIntoTheStartOfTheRegionOnly)
{
    // The mix is a crossfade, not a sum: at 0.5 the left channel becomes 0.5 * 0.2 + 0.5 * 0.8 =
    // 0.5 and the right 0.5 * 0.2 - 0.5 * 0.4 = -0.1.
    const auto document = testsignals::constant (2, 100, 0.2f);
    const auto clip = clipOf (testsignals::channelsOf ({ 0.8f, -0.4f }, 30));
    for (const auto& [mix, left, right] : std::vector<std::tuple<float, float, float>> {
             { 0.0f, 0.2f, 0.2f }, { 0.5f, 0.5f, -0.1f }, { 1.0f, 0.8f, -0.4f } })
    {
        auto buffer = document;
        auto overdub = overdubWith (clip, 48000.0, mix);
        overdub.apply (buffer, Range (10, 80), 48000.0);
        for (int i = 0; i < 100; ++i)
        {
            // The 30 clip samples fill 10 to 39 of the region 10 to 79. From 40 on the document
            // keeps its 0.2 even at a mix of 1, since there is no clip left to replace it.
            const bool mixed = i >= 10 && i < 40;
            EXPECT_FLOAT_EQ (buffer.getSample (0, i), mixed ? left : 0.2f) << "mix " << mix << " at " << i;
            EXPECT_FLOAT_EQ (buffer.getSample (1, i), mixed ? right : 0.2f) << "mix " << mix << " at " << i;
        }
    }
}

// A NaN or infinity in the clip (or the audio) goes into the mix as silence: through the
// resampler it would spread to its neighbours, and even times a mix of 0 it stays NaN.
TEST (Overdub, NonFiniteSamplesMixAsSilence)
{
    auto clipAudio = testsignals::constant (1, 2000, 0.5f);
    clipAudio.setSample (0, 700, std::numeric_limits<float>::quiet_NaN());
    clipAudio.setSample (0, 1500, -std::numeric_limits<float>::infinity());
    const auto clip = clipOf (clipAudio);
    auto document = testsignals::constant (1, 3000, 0.2f);
    document.setSample (0, 1900, std::numeric_limits<float>::quiet_NaN());

    // The first rate takes the path without conversion, the second goes through the resampler. The
    // clip reaches past sample 1900 in both cases (2000 samples, or about 2177 after conversion),
    // so the document's own NaN lies inside the mixed stretch.
    for (const double clipRate : { 48000.0, 44100.0 })
    {
        auto unchanged = document;
        overdubWith (clip, clipRate, 0.0f).apply (unchanged, Range (0, 3000), 48000.0);
        for (int i = 0; i < 3000; ++i)
            ASSERT_EQ (unchanged.getSample (0, i), i == 1900 ? 0.0f : 0.2f) << "mix 0, clip at " << clipRate << ", " << i;

        auto replaced = document;
        overdubWith (clip, clipRate, 1.0f).apply (replaced, Range (0, 3000), 48000.0);
        EXPECT_TRUE (testsignals::allFinite (replaced)) << clipRate;
        // The clip may be another file's audio: silence goes only into what the mix reads.
        EXPECT_TRUE (testsignals::bitIdentical (*clip, clipAudio)) << clipRate;
        // Exact values hold only without conversion: the resampler's filter blends the silenced
        // samples into those around them. Sample 1900 reads 0.5 because the clip replaces the
        // document there.
        if (clipRate == 48000.0)
        {
            for (const auto& [at, value] : std::vector<std::pair<int, float>> { { 699, 0.5f }, { 700, 0.0f }, { 1500, 0.0f }, { 1501, 0.5f }, { 1900, 0.5f } })
                EXPECT_EQ (replaced.getSample (0, at), value) << at;
        }
    }
}

TEST (Overdub, ClipChannelsFollowTheDocument)
{
    // A mono clip reaches every channel; a stereo clip on a mono document is averaged first.
    auto stereo = testsignals::constant (2, 20, 0.0f);
    overdubWith (clipOf (testsignals::constant (1, 20, 0.6f)), 48000.0, 1.0f).apply (stereo, Range (0, 20), 48000.0);
    EXPECT_EQ (stereo.getSample (0, 19), 0.6f);
    EXPECT_EQ (stereo.getSample (1, 19), 0.6f);

    auto mono = testsignals::constant (1, 20, 0.0f);
    overdubWith (clipOf (testsignals::channelsOf ({ 0.6f, 0.2f }, 20)), 48000.0, 1.0f).apply (mono, Range (0, 20), 48000.0);
    // The average is (0.6 + 0.2) / 2 = 0.4.
    EXPECT_FLOAT_EQ (mono.getSample (0, 5), 0.4f);
}

TEST (Overdub, ClipIsConvertedToTheDocumentRate)
{
    const auto clip = clipOf (testsignals::sine (1, 4410, 44100.0, 441.0, 0.5f));
    auto overdub = overdubWith (clip, 44100.0, 1.0f);
    // The limit is counted in samples at the rate asked for: 4410 samples at 44100 Hz last 0.1 s,
    // which is 4800 samples at 48000 Hz.
    EXPECT_EQ (overdub.maxRegionSamples (48000.0), 4800);

    auto buffer = testsignals::constant (2, 6000, 0.0f);
    overdub.apply (buffer, Range (0, 6000), 48000.0);
    const auto expectedLength = AudioConvert::resampledLength (4410, 44100.0, 48000.0);
    const auto resampled = AudioConvert::resample (*clip, 44100.0, 48000.0);
    for (int i = 0; i < (int) expectedLength; ++i)
        ASSERT_EQ (buffer.getSample (1, i), resampled.getSample (0, i)) << i;
    // The region is longer than the converted clip, so its end must stay untouched.
    EXPECT_EQ (buffer.getSample (0, 5999), 0.0f);

    auto atItsOwnRate = testsignals::constant (1, 6000, 0.0f);
    // The same object now renders at another rate. Nothing from the earlier conversion may linger:
    // the clip's samples must arrive unchanged, and index 4410 is the first one past them.
    overdub.apply (atItsOwnRate, Range (0, 6000), 44100.0);
    for (int i = 0; i < 4410; ++i)
        ASSERT_EQ (atItsOwnRate.getSample (0, i), clip->getSample (0, i)) << i;
    EXPECT_EQ (atItsOwnRate.getSample (0, 4410), 0.0f);

    // A clone shares the clip.
    const auto copy = overdub.clone();
    auto& cloned = dynamic_cast<Overdub&> (*copy);
    // Comparing the pointers proves that both hold one buffer, not equal copies.
    EXPECT_EQ (cloned.source, clip);
    EXPECT_EQ (cloned.sourceLabel, "clip.wav");
}

TEST (Overdub, ARegionShorterThanTheClipPlaysTheStartOfTheWholeClipConverted)
{
    // A long clip at a low rate over a short region at a high rate: the samples mixed are those
    // of the whole clip converted.
    const auto clip = clipOf (testsignals::sine (2, 20000, 1000.0, 37.0, 0.5f));
    // One clip sample becomes 96 here, so a region of 10 needs less than one clip sample in
    // length. The conversion must still see the clip beyond the region's end: cutting the clip
    // first would let the filter run into silence and change the last samples.
    const auto whole = AudioConvert::resample (*clip, 1000.0, 96000.0);
    for (const juce::int64 regionLength : { 1, 10, 5000, 96000 })
    {
        auto overdub = overdubWith (clip, 1000.0, 1.0f);
        auto buffer = testsignals::constant (2, 200000, 0.0f);
        overdub.apply (buffer, Range (50, 50 + regionLength), 96000.0);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < (int) regionLength; ++i)
                ASSERT_EQ (buffer.getSample (c, 50 + i), whole.getSample (c, i)) << regionLength << " at " << i;
            // The first sample after the region stays zero although the clip has far more to give.
            EXPECT_EQ (buffer.getSample (c, 50 + (int) regionLength), 0.0f) << regionLength;
        }
    }
}

// However long the clip and the region, a render holds a few blocks of the clip besides the
// buffer it mixes into: the clip is read and converted as it is mixed, never copied whole, nor
// its channels or rate converted whole beside it.
TEST (Overdub, ARenderHoldsAFewBlocksOfTheClipWhateverItsLength)
{
    constexpr int frames = 1 << 21; // 16 MiB of stereo
    const auto audio = testsignals::noise (2, frames, 0.5f);
    // One way of supplying the clip. Each setSource makes its own copy of the audio, and
    // documentChannels decides whether the channels must be converted as well.
    struct Case
    {
        const char* what;
        std::function<void (Overdub&)> setSource;
        double clipRate;
        int documentChannels;
    };
    const std::vector<Case> cases {
        { "a buffer at the document's rate", [&] (Overdub& o)
          { o.setSource (clipOf (audio), 48000.0, "a.wav"); },
          48000.0, 2 },
        { "a buffer of other channels", [&] (Overdub& o)
          { o.setSource (clipOf (audio), 48000.0, "a.wav"); },
          48000.0, 1 },
        { "a buffer at another rate", [&] (Overdub& o)
          { o.setSource (clipOf (audio), 44100.0, "a.wav"); },
          44100.0, 2 },
        { "another file's audio at another rate", [&] (Overdub& o)
          { o.setSource (std::make_shared<const documenttest::PiecesClip> (std::make_shared<const SourceAudio::Version> (clipOf (audio))), 44100.0, "b.wav"); },
          44100.0, 1 },
    };
    for (const auto& c : cases)
    {
        Overdub overdub;
        // The source, the reference and the document are all built before the heap is counted, so
        // the figures cover the render alone.
        c.setSource (overdub);
        overdub.mix = 1.0f;
        // The reference converts channels first and rate second, over the whole clip. At 44100 Hz
        // it grows to about 2.28 million samples, more than the document's 2^21, so the comparison
        // below stays within it.
        const auto converted = AudioConvert::resample (AudioConvert::convertChannels (audio, c.documentChannels, {}), c.clipRate, 48000.0);
        auto document = testsignals::constant (c.documentChannels, frames, 0.0f);
        long long peak = 0, held = 0;
        {
            // The counter lives in its own scope, so it is gone before the checks run. Both
            // figures are read inside that scope, the peak and what is still held once apply has
            // returned.
            const documenttest::HeapPeak heap;
            if (! heap.available())
                GTEST_SKIP() << "the heap is counted in the check tree only";
            overdub.apply (document, Range (0, frames), 48000.0);
            peak = heap.bytes();
            held = heap.inUseNow();
        }
        // The peak may reach 2 MiB, an eighth of the 16 MiB clip, so one whole copy of it would
        // fail. After the render less than 64 KiB may remain.
        EXPECT_LT (peak, 2 << 20) << c.what << ": the clip is " << bytesOf (audio) << " bytes";
        EXPECT_LT (held, 1 << 16) << c.what;
        for (int channel = 0; channel < c.documentChannels; ++channel)
            EXPECT_EQ (0, std::memcmp (document.getReadPointer (channel), converted.getReadPointer (channel), sizeof (float) * frames)) << c.what;
    }
}

TEST (Overdub, SourceAndMixSettings)
{
    Overdub overdub;
    // With no clip set, or with a clip of zero samples as below, the answer is -1 and not a length
    // of 0.
    EXPECT_EQ (overdub.maxRegionSamples (48000.0), -1);
    overdub.setSource (clipOf (testsignals::constant (1, 10, 0.5f)), 0.0, "take");
    // A rate of 0 could not be used as a divisor, so 44100 is stored in its place.
    EXPECT_EQ (overdub.sourceRate, 44100.0);
    overdub.setSource (clipOf (juce::AudioBuffer<float> (1, 0)), 48000.0, "empty");
    EXPECT_EQ (overdub.maxRegionSamples (48000.0), -1);

    for (const auto& [value, stored] : std::vector<std::pair<float, float>> { { 1.5f, 1.0f }, { -0.5f, 0.0f }, { 0.25f, 0.25f } })
    {
        // The mix is clamped to 0 to 1 when it is set, so what is read back is the clamped value.
        overdub.setParameter ("mix", value);
        EXPECT_EQ (overdub.mix, stored) << value;
    }
}
