/*
 * Runs a table of requested bit rates and sample rates: at 31999 Hz and below, requests over 160
 * come back as 160, while from 32000 Hz they pass unchanged.
 */
#include "document/Mp3Encoder.h"

#include <gtest/gtest.h>

#include <vector>

TEST (Mp3Encoder, LowRatesCapTheBitRateAt160)
{
    struct Case
    {
        int requested;
        int rate;
        int expected;
    };
    const std::vector<Case> cases {
        { 192, 22050, 160 },
        { 160, 22050, 160 },
        { 128, 22050, 128 },
        { 320, 31999, 160 },
        { 192, 32000, 192 },
        { 320, 44100, 320 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Mp3Encoder::effectiveBitrateKbps (c.requested, c.rate), c.expected) << c.requested << " at " << c.rate;
}
