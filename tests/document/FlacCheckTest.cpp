/*
 * Encodes audio to 24-bit FLAC and checks that the stream is accepted for exactly that audio, and
 * refused for near copies and for damaged data.
 */
#include "document/FlacCheck.h"
#include "document/AudioCodec.h"
#include "tests/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

TEST (FlacCheck, AcceptsOnlyTheAudioTheStreamHolds)
{
    const auto audio = documenttest::gridAudio (2, 20011);
    juce::String codec;
    const auto flac = AudioCodec::encodeAudioLossless (audio, 48000.0, codec);
    ASSERT_EQ (codec, "flac24");
    EXPECT_TRUE (FlacCheck::reproduces (flac, audio));

    auto oneStepOff = audio;
    // One 24-bit step, 2^-23, on the very last sample: the comparison must be exact and reach the
    // end.
    oneStepOff.setSample (1, 20010, audio.getSample (1, 20010) + 0x1p-23f);
    juce::AudioBuffer<float> shorter (2, 20010), longer (2, 20012), oneChannel (1, 20011);
    // A new AudioBuffer is not zeroed, so the extra last sample needs a defined value.
    longer.clear();
    for (int c = 0; c < 2; ++c)
    {
        shorter.copyFrom (c, 0, audio, c, 0, 20010);
        longer.copyFrom (c, 0, audio, c, 0, 20011);
    }
    oneChannel.copyFrom (0, 0, audio, 0, 0, 20011);
    for (const auto* other : { &oneStepOff, &shorter, &longer, &oneChannel })
        EXPECT_FALSE (FlacCheck::reproduces (flac, *other));

    const juce::MemoryBlock cutShort (flac.getData(), flac.getSize() / 2);
    juce::MemoryBlock damaged (flac);
    damaged[damaged.getSize() / 2] = (char) (damaged[damaged.getSize() / 2] ^ 0x10);
    // The cast gives both pointers the same const type, which the braced list needs.
    for (const juce::MemoryBlock* data : { &cutShort, static_cast<const juce::MemoryBlock*> (&damaged) })
        EXPECT_FALSE (FlacCheck::reproduces (*data, audio));
    EXPECT_FALSE (FlacCheck::reproduces ({}, audio));
}
