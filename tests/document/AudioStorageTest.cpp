#include "document/AudioStorage.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

// Storage is reused only where the buffer owns it: one that refers to someone else's memory
// gets its own, so overwriting it never writes through.
TEST (AudioStorage, OverwriteKeepsOwnAllocationsAndNeverWritesThroughAReference)
{
    const auto source = testsignals::noise (2, 1000, 0.5f, 3);

    auto owned = testsignals::noise (2, 1500, 0.5f, 4);
    const auto* ownedStorage = owned.getReadPointer (0);
    AudioStorage::copyInto (owned, source);
    // The same allocation; only the channel list in front of the samples may be laid out anew.
    EXPECT_LT (std::abs (owned.getReadPointer (0) - ownedStorage), 16);
    EXPECT_TRUE (testsignals::bitIdentical (owned, source));

    std::vector<float> left (1000, 0.25f), right (1000, 0.75f);
    float* channels[] = { left.data(), right.data() };
    juce::AudioBuffer<float> reference (channels, 2, 1000);
    AudioStorage::copyInto (reference, source);
    EXPECT_TRUE (testsignals::bitIdentical (reference, source));
    EXPECT_EQ (left[500], 0.25f);
    EXPECT_EQ (right[999], 0.75f);

    const auto fresh = AudioStorage::makeUninitialised (3, 5000000); // large enough for huge pages
    EXPECT_EQ (fresh.getNumChannels(), 3);
    EXPECT_EQ (fresh.getNumSamples(), 5000000);
}
