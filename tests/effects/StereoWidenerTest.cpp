/*
 * Checks StereoWidener at widths 0, 1 and 2 on the same noise, then its handling of buffers that
 * are not stereo.
 */
#include "effects/StereoWidener.h"
#include "tests/support/EffectRender.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using testsignals::rendered;

TEST (StereoWidener, ScalesSideOfStereoAndLeavesOtherLayouts)
{
    const auto input = testsignals::noise (2, 500, 0.6f);
    StereoWidener widener;
    widener.width = 0.0f;
    const auto mono = rendered (widener, input);
    widener.width = 2.0f;
    const auto wide = rendered (widener, input);
    widener.width = 1.0f;
    const auto same = rendered (widener, input);
    for (int i = 0; i < 500; ++i)
    {
        const auto l = input.getSample (0, i), r = input.getSample (1, i);
        EXPECT_FLOAT_EQ (mono.getSample (0, i), (l + r) / 2.0f);
        EXPECT_EQ (mono.getSample (1, i), mono.getSample (0, i));
        // The output is mid plus or minus width times side, with side = (l - r) / 2, so width 2
        // adds the full difference: l = 0.6 and r = 0.2 become 0.8 and 0.
        EXPECT_NEAR (wide.getSample (0, i), (l + r) / 2.0f + (l - r), 1e-6f);
        EXPECT_NEAR (wide.getSample (1, i), (l + r) / 2.0f - (l - r), 1e-6f);
        EXPECT_NEAR (same.getSample (0, i), l, 1e-7f);
        EXPECT_NEAR (same.getSample (1, i), r, 1e-7f);
    }

    // Width 0 would change stereo most visibly, so identical output shows that these layouts
    // bypass the effect.
    widener.width = 0.0f;
    for (int channels : { 1, 6 })
    {
        const auto other = testsignals::noise (channels, 300, 0.6f);
        EXPECT_TRUE (testsignals::bitIdentical (rendered (widener, other), other)) << channels;
    }
}
