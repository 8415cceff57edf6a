#include "storage/AudioRelease.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
SourceAudio::SharedVersion versionOfFrames (int numFrames)
{
    return std::make_shared<const SourceAudio::Version> (std::make_shared<const juce::AudioBuffer<float>> (2, numFrames));
}
}

// A replaced version is room on its way while a reader holds it and for a moment after it has
// gone; one that went long before anyone asked (its document closed a while ago) has given its
// bytes back already and is not counted again for the next action, whatever document that is.
TEST (AudioRelease, AVersionGoneBeforeAnyoneAskedIsNotOnItsWayAgain)
{
    auto replaced = versionOfFrames (1 << 16);
    const auto bytes = replaced->bytesInMemoryOnlyItHolds();
    ASSERT_GT (bytes, 0u);
    AudioRelease::noteLeaving (replaced);
    EXPECT_GE (AudioRelease::bytesOnTheirWay(), bytes); // a reader holds it
    replaced.reset();
    EXPECT_GE (AudioRelease::bytesOnTheirWay(), bytes); // its pages may still be going

    auto closed = versionOfFrames (1 << 16);
    AudioRelease::noteLeaving (closed);
    closed.reset();
    std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // nobody asks meanwhile
    EXPECT_EQ (AudioRelease::bytesOnTheirWay(), 0u);
}
