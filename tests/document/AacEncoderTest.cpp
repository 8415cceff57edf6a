/*
 * Checks how a requested rate in kbit/s becomes the bits per second the encoder is given.
 */
#include "document/AacEncoder.h"

#include <gtest/gtest.h>

#include <vector>

TEST (AacEncoder, BitRateClampsIntoTheEncoderRange)
{
    EXPECT_TRUE (AacEncoder::isSupported());
    struct Case
    {
        int kbps;
        int rate;
        int channels;
        int expected;
    };
    // The ceiling is 6 bits per sample and channel: 22050 * 6 = 132300. Zero and negative requests
    // give 1000.
    const std::vector<Case> cases {
        { 192, 44100, 2, 192000 },
        { 128, 22050, 1, 128000 },
        { 1000, 22050, 1, 132300 },
        { 1000, 48000, 2, 576000 },
        { 0, 44100, 2, 1000 },
        { -5, 44100, 2, 1000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AacEncoder::effectiveBitrate (c.kbps, c.rate, c.channels), c.expected) << c.kbps;
}
