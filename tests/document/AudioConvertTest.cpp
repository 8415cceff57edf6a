/*
 * Checks how audio changes its channel count and sample rate. Folding to stereo goes one of two
 * ways: by fixed gains per channel type, or by a map of gain and pan per channel that
 * resolveStereo turns into a left and a right gain. The tests tie the two together by requiring
 * the default map to give the fixed gains again, within rounding. Others cover maps and layouts
 * that do not fit the audio, the length rule of resampling, and conversions that change nothing
 * but must still return samples of their own.
 */
#include "document/AudioConvert.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using ChannelType = juce::AudioChannelSet::ChannelType;

namespace
{
constexpr float h = 0.7071068f;

juce::AudioBuffer<float> distinctChannels (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (7);
    // One generator runs on through all the channels, so they hold different samples and a swapped
    // or doubled channel shows up. Values lie from -1 up to just below 1.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

std::vector<float> toVector (const juce::AudioBuffer<float>& buffer, int channel)
{
    const auto* p = buffer.getReadPointer (channel);
    return { p, p + buffer.getNumSamples() };
}
}

TEST (StereoFoldGains, TableOfChannelTypes)
{
    struct Case
    {
        int type;
        float left;
        float right;
    };
    // The gains follow four patterns: full on one side, h on one side, h on both, or half on both.
    // Type 0 and a discrete channel are expected to fall under the last.
    const std::vector<Case> cases {
        { 1, 1.0f, 0.0f },
        { 2, 0.0f, 1.0f },
        { 3, h, h },
        { 4, 0.5f, 0.5f },
        { 5, h, 0.0f },
        { 6, 0.0f, h },
        { 9, h, h },
        { 12, 0.5f, 0.5f },
        { 15, 0.0f, h },
        { 19, 0.5f, 0.5f },
        { 24, 0.5f, 0.5f },
        { 27, 0.5f, 0.5f },
        { 28, h, 0.0f },
        { 29, 0.0f, h },
        { 0, 0.5f, 0.5f },
        { 30, 0.5f, 0.5f },
        { (int) juce::AudioChannelSet::discreteChannel0 + 3, 0.5f, 0.5f },
    };
    for (const auto& c : cases)
    {
        float left = -1.0f, right = -1.0f;
        AudioConvert::stereoFoldGains ((ChannelType) c.type, left, right);
        EXPECT_EQ (left, c.left) << c.type;
        EXPECT_EQ (right, c.right) << c.type;
    }
    // 1/sqrt(2) lies between two floats and h is the upper one. The table above compares exactly,
    // so the lower neighbour, 0.70710677f, would fail there.
    EXPECT_EQ (h, 0.70710683f);
}

TEST (DefaultStereoDownmix, FivePointOneMapAndRoundTrip)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    const auto map = AudioConvert::defaultStereoDownmix (layout);
    ASSERT_EQ (map.size(), 6u);
    // The level is the root of the summed squares of both gains. Half on each side gives sqrt(0.25
    // + 0.25) = 0.7071, or -3.0103 dB, at pan 0; h on the left alone gives the same level at pan
    // -1.
    const float expectedDb[] = { 0.0f, 0.0f, 0.0f, -3.0103f, -3.0103f, -3.0103f };
    const float expectedPan[] = { -1.0f, 1.0f, 0.0f, 0.0f, -1.0f, 1.0f };
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_NEAR (map[(size_t) c].gainDb, expectedDb[c], 1e-4f) << c;
        EXPECT_NEAR (map[(size_t) c].pan, expectedPan[c], 1e-5f) << c;

        float foldL = 0.0f, foldR = 0.0f, left = 0.0f, right = 0.0f;
        AudioConvert::stereoFoldGains (layout.getTypeOfChannel (c), foldL, foldR);
        AudioConvert::resolveStereo (map[(size_t) c], left, right);
        EXPECT_NEAR (left, foldL, 1e-6f) << c;
        EXPECT_NEAR (right, foldR, 1e-6f) << c;
    }
    EXPECT_GT (map[2].gainDb, 0.0f); // the centre's two gains square to slightly above 1
    EXPECT_TRUE (AudioConvert::defaultStereoDownmix (juce::AudioChannelSet()).empty());
}

TEST (ResolveStereo, SilenceFloorAndPanLimits)
{
    struct Case
    {
        float gainDb;
        float pan;
        float left;
        float right;
    };
    // At -100 dB and below the result is silence, not a small gain: taken literally, -100 dB in
    // the centre would leave about 0.000007 per side, which the tolerance would not hide. Pans
    // beyond 1 or -1 act as the limit itself.
    const std::vector<Case> cases {
        { -100.0f, 0.0f, 0.0f, 0.0f },
        { -120.0f, 1.0f, 0.0f, 0.0f },
        { 0.0f, -1.0f, 1.0f, 0.0f },
        { 0.0f, 1.0f, 0.0f, 1.0f },
        { 0.0f, 0.0f, 0.70710678f, 0.70710678f },
        { 0.0f, 2.5f, 0.0f, 1.0f },
        { 0.0f, -7.0f, 1.0f, 0.0f },
        { -6.0206f, -1.0f, 0.5f, 0.0f },
    };
    for (const auto& c : cases)
    {
        float left = -1.0f, right = -1.0f;
        AudioConvert::resolveStereo ({ c.gainDb, c.pan }, left, right);
        EXPECT_NEAR (left, c.left, 1e-6f) << c.gainDb << " " << c.pan;
        EXPECT_NEAR (right, c.right, 1e-6f) << c.gainDb << " " << c.pan;
    }

    float left = 0.0f, right = 0.0f;
    AudioConvert::resolveStereo ({ -99.9f, 0.0f }, left, right);
    EXPECT_GT (left, 0.0f);
    EXPECT_GT (right, 0.0f);
}

TEST (ConvertChannels, FoldsFivePointOneByChannelType)
{
    const auto input = distinctChannels (6, 64);
    // The stereo layout names two channels for six of input, and the same sums are expected, so a
    // layout of the wrong size must not choose the gains.
    for (const auto& layout : { juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::stereo() })
    {
        const auto stereo = AudioConvert::convertChannels (input, 2, layout);
        ASSERT_EQ (stereo.getNumChannels(), 2);
        ASSERT_EQ (stereo.getNumSamples(), 64);
        for (int i = 0; i < 64; ++i)
        {
            const auto s = [&] (int c)
            {
                return input.getSample (c, i);
            };
            EXPECT_NEAR (stereo.getSample (0, i), s (0) + h * s (2) + 0.5f * s (3) + h * s (4), 1e-6f);
            EXPECT_NEAR (stereo.getSample (1, i), s (1) + h * s (2) + 0.5f * s (3) + h * s (5), 1e-6f);
        }
    }
}

TEST (ConvertChannels, DiscreteLayoutsFoldAtHalfEverywhere)
{
    const auto input = distinctChannels (9, 16);
    // Nine channels without a layout have no sides to go to, so both outputs get the same sum. It
    // is not scaled down: nine samples of 1.0 would give 4.5.
    const auto stereo = AudioConvert::convertChannels (input, 2, {});
    for (int i = 0; i < 16; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < 9; ++c)
            sum += 0.5f * input.getSample (c, i);
        EXPECT_NEAR (stereo.getSample (0, i), sum, 1e-5f);
        EXPECT_NEAR (stereo.getSample (1, i), sum, 1e-5f);
    }
}

TEST (ConvertChannels, CountChangesOtherThanTheFold)
{
    struct Case
    {
        int from;
        int to;
        std::vector<int> sourceOfEachOutput;
    };
    // Outputs beyond the input repeat its last channel, and a smaller count drops the later
    // channels without mixing them in. So 3 to 4 ends in channel 2 twice, and 6 to 4 loses
    // channels 4 and 5.
    const std::vector<Case> cases {
        { 3, 4, { 0, 1, 2, 2 } },
        { 6, 4, { 0, 1, 2, 3 } },
        { 2, 5, { 0, 1, 1, 1, 1 } },
        { 1, 3, { 0, 0, 0 } },
        { 1, 2, { 0, 0 } },
    };
    for (const auto& c : cases)
    {
        const auto input = distinctChannels (c.from, 32);
        const auto output = AudioConvert::convertChannels (input, c.to, {});
        ASSERT_EQ (output.getNumChannels(), c.to);
        for (int o = 0; o < c.to; ++o)
            EXPECT_EQ (toVector (output, o), toVector (input, c.sourceOfEachOutput[(size_t) o])) << c.from << "->" << c.to;
    }
}

TEST (ConvertChannels, MonoIsTheMeanAndSameCountIsACopy)
{
    const auto input = distinctChannels (4, 32);
    // Counts below one are treated as one, so there is always an output channel for audio that has
    // channels. The empty buffer further down stays empty even though two are asked for.
    for (int count : { 1, 0, -3 })
    {
        const auto mono = AudioConvert::convertChannels (input, count, {});
        ASSERT_EQ (mono.getNumChannels(), 1);
        for (int i = 0; i < 32; ++i)
        {
            const float mean = (input.getSample (0, i) + input.getSample (1, i) + input.getSample (2, i) + input.getSample (3, i)) / 4.0f;
            EXPECT_NEAR (mono.getSample (0, i), mean, 1e-6f);
        }
    }
    EXPECT_TRUE (testsignals::bitIdentical (AudioConvert::convertChannels (input, 4, {}), input));
    const juce::AudioBuffer<float> empty;
    EXPECT_EQ (AudioConvert::convertChannels (empty, 2, {}).getNumChannels(), 0);
}

TEST (Resample, LengthsAndPassThrough)
{
    const std::vector<float> input (1000, 0.25f);
    // The length is input * target / source, rounded up: 1000 * 44100 / 48000 = 918.75 gives 919.
    // Rounding up also leaves one sample where the exact length is only 0.04.
    EXPECT_EQ (AudioConvert::resample (input, 48000.0, 44100.0).size(), 919u);
    EXPECT_EQ (AudioConvert::resample (input, 44100.0, 88200.0).size(), 2000u);
    EXPECT_EQ (AudioConvert::resample (input, 44100.0, 48000.0).size(), 1089u); // 1088.4 rounded up
    EXPECT_EQ (AudioConvert::resample (input, 192000.0, 8000.0).size(), 42u);   // 41.7 rounded up
    EXPECT_EQ (AudioConvert::resample (std::vector<float> { 1.0f }, 8000.0, 192000.0).size(), 24u);
    EXPECT_EQ (AudioConvert::resample (std::vector<float> { 1.0f }, 192000.0, 8000.0).size(), 1u);
    // Rates 0.9 apart count as equal, and a rate of zero or less also returns the input as it is
    // instead of entering the ratio.
    EXPECT_EQ (AudioConvert::resample (input, 44100.0, 44100.9), input);
    EXPECT_EQ (AudioConvert::resample (input, 0.0, 48000.0), input);
    EXPECT_EQ (AudioConvert::resample (input, 48000.0, -1.0), input);
    EXPECT_TRUE (AudioConvert::resample (std::vector<float>(), 48000.0, 44100.0).empty());

    const auto buffer = distinctChannels (3, 1000);
    const auto resampled = AudioConvert::resample (buffer, 48000.0, 44100.0);
    EXPECT_EQ (resampled.getNumChannels(), 3);
    EXPECT_EQ (resampled.getNumSamples(), 919);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ (toVector (resampled, c), AudioConvert::resample (toVector (buffer, c), 48000.0, 44100.0)) << c;
    EXPECT_TRUE (testsignals::bitIdentical (AudioConvert::resample (buffer, 44100.0, 44100.5), buffer));
}

// A conversion that changes nothing still gives audio of its own, also for a buffer that only
// refers to samples held elsewhere: its caller may let those go or write over them.
TEST (AudioConvert, WhatChangesNothingOwnsItsSamples)
{
    auto held = distinctChannels (2, 64);
    const auto expected = held;
    // This buffer points at the samples of held and owns none. Copying such a juce::AudioBuffer
    // gives another that points at the same samples, so a plain return of the input would not be
    // enough.
    const juce::AudioBuffer<float> view (held.getArrayOfWritePointers(), 2, 64);
    const std::vector<std::pair<const char*, juce::AudioBuffer<float>>> results {
        { "resample", AudioConvert::resample (view, 44100.0, 44100.0) },
        { "resampleUnlessStopped", *AudioConvert::resampleUnlessStopped (view, 44100.0, 44100.0, {}) },
        { "convertChannels", AudioConvert::convertChannels (view, 2, {}) },
        { "downmixToStereo", AudioConvert::downmixToStereo (view, {}, {}) },
    };
    // Wiping the shared samples exposes a result that still points at them. The expected copy has
    // to be taken before this.
    held.clear();
    for (const auto& [name, result] : results)
        EXPECT_TRUE (testsignals::bitIdentical (result, expected)) << name;
}

TEST (DownmixToStereo, AppliesTheMapOnlyWhenItFits)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    const auto input = distinctChannels (6, 32);

    AudioConvert::DownmixMap map (6, { -100.0f, 0.0f });
    map[0] = { 0.0f, 1.0f };      // left sent hard right
    map[2] = { -6.0206f, -1.0f }; // centre at half, hard left
    // Just above the floor, this entry adds about 0.000007 of its channel to each side. That is
    // more than the 1e-6 tolerance below, so leaving it out would show on louder samples.
    map[3] = { -99.9f, 0.0f };    // barely audible, still counted
    const auto folded = AudioConvert::downmixToStereo (input, map, layout);
    ASSERT_EQ (folded.getNumChannels(), 2);
    float lfeLeft = 0.0f, lfeRight = 0.0f;
    AudioConvert::resolveStereo (map[3], lfeLeft, lfeRight);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_NEAR (folded.getSample (0, i), 0.5f * input.getSample (2, i) + lfeLeft * input.getSample (3, i), 1e-6f);
        EXPECT_NEAR (folded.getSample (1, i), input.getSample (0, i) + lfeRight * input.getSample (3, i), 1e-6f);
    }

    // A map of the wrong size is ignored in favour of the fixed fold.
    map.pop_back();
    EXPECT_TRUE (testsignals::bitIdentical (AudioConvert::downmixToStereo (input, map, layout),
                                            AudioConvert::convertChannels (input, 2, layout)));

    const auto stereo = distinctChannels (2, 32);
    // Applied to stereo, this map would put 0.7071 of both channels on each side. The input is
    // expected back unchanged, so audio that is already stereo bypasses the map.
    const AudioConvert::DownmixMap centred (2, { 0.0f, 0.0f });
    EXPECT_TRUE (testsignals::bitIdentical (AudioConvert::downmixToStereo (stereo, centred, juce::AudioChannelSet::stereo()), stereo));

    const auto mono = distinctChannels (1, 32);
    const auto spread = AudioConvert::downmixToStereo (mono, {}, juce::AudioChannelSet::mono());
    // Mono goes to both sides at full level, not at the h that a centre channel gets in the fold.
    EXPECT_EQ (toVector (spread, 0), toVector (mono, 0));
    EXPECT_EQ (toVector (spread, 1), toVector (mono, 0));
}

TEST (DownmixToStereo, DefaultMapMatchesTheFixedFold)
{
    const auto layout = juce::AudioChannelSet::create7point1();
    const auto input = distinctChannels (8, 64);
    const auto withMap = AudioConvert::downmixToStereo (input, AudioConvert::defaultStereoDownmix (layout), layout);
    const auto fixed = AudioConvert::convertChannels (input, 2, layout);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (withMap.getSample (c, i), fixed.getSample (c, i), 1e-5f);
}

TEST (IsDefaultDownmix, ToleranceAndSize)
{
    const auto layout = juce::AudioChannelSet::create5point1();
    auto map = AudioConvert::defaultStereoDownmix (layout);
    EXPECT_TRUE (AudioConvert::isDefaultDownmix (map, layout));

    map[3].gainDb += 0.0005f; // about 0.00003 in linear gain
    EXPECT_TRUE (AudioConvert::isDefaultDownmix (map, layout));

    // The two changes add up to 0.0105 dB, about 0.0006 in linear gain on each side. The tolerance
    // therefore lies somewhere between that and the 0.00003 accepted above.
    map[3].gainDb += 0.01f;
    EXPECT_FALSE (AudioConvert::isDefaultDownmix (map, layout));

    auto longer = AudioConvert::defaultStereoDownmix (layout);
    longer.push_back ({});
    EXPECT_FALSE (AudioConvert::isDefaultDownmix (longer, layout));
    EXPECT_TRUE (AudioConvert::isDefaultDownmix ({}, juce::AudioChannelSet()));
}
