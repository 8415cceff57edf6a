/*
 * Checks that decibels convert to linear gain, with exactly zero from -100 dB down, where the
 * plain formula gives 1e-5.
 */
#include "effects/EffectHelpers.h"

#include <gtest/gtest.h>

TEST (DecibelsToGain, FloorsAtMinus100)
{
    EXPECT_EQ (effecthelpers::dbToGain (-100.0f), 0.0f);
    EXPECT_EQ (effecthelpers::dbToGain (-120.0f), 0.0f);
    EXPECT_EQ (effecthelpers::dbToGain (0.0f), 1.0f);
    EXPECT_NEAR (effecthelpers::dbToGain (-99.9f), 1.0115e-5f, 1e-8f);
    EXPECT_NEAR (effecthelpers::dbToGain (6.0f), 1.99526f, 1e-5f);
}
