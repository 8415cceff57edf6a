#include "document/GrowingAudio.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

TEST (GrowingAudio, ViewsStayUnchangedAcrossGrowth)
{
    GrowingAudio audio;
    audio.reset (2);
    std::vector<std::pair<std::shared_ptr<juce::AudioBuffer<float>>, juce::AudioBuffer<float>>> views;
    for (int n = 0; n < 40; ++n)
    {
        audio.append (testsignals::noise (2, 7919, 0.5f, n + 1)); // crosses several reallocations
        auto view = audio.view();
        juce::AudioBuffer<float> copy;
        copy.makeCopyOf (*view);
        views.emplace_back (std::move (view), std::move (copy));
    }
    EXPECT_EQ (audio.getLength(), 40 * 7919);
    for (const auto& [view, copy] : views)
        EXPECT_TRUE (testsignals::bitIdentical (*view, copy));
}

TEST (GrowingAudio, MonoBlockFillsEveryChannelAndSurplusChannelsAreIgnored)
{
    GrowingAudio audio;
    audio.reset (2);
    audio.append (testsignals::constant (1, 10, 0.25f));
    auto quad = testsignals::constant (4, 5, 0.5f);
    quad.applyGain (1, 0, 5, 2.0f);
    audio.append (quad);
    const auto view = audio.view();
    ASSERT_EQ (view->getNumSamples(), 15);
    EXPECT_EQ (view->getSample (1, 3), 0.25f);
    EXPECT_EQ (view->getSample (0, 12), 0.5f);
    EXPECT_EQ (view->getSample (1, 12), 1.0f);
}
