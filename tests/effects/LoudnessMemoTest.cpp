/*
 * Checks a cache of loudness measurements that recognises audio by its content, and its use by
 * Normalize. A wrapper around the real measurement counts how often it runs, so a test can tell a
 * cached answer from a new one. The tests cover a hit on moved samples, misses on small
 * differences, which entry is dropped when the cache is full, and renders on several threads at
 * once.
 */
#include "effects/LoudnessMemo.h"
#include "effects/EffectHelpers.h"
#include "effects/Normalize.h"
#include "effects/RenderGuards.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Range = juce::Range<juce::int64>;

namespace
{
constexpr double rate = 48000.0;

// A memo over the real measurement that counts how often it measured.
struct CountingMemo
{
    // The callback captures this, so the object has to stay where it was built. The atomic member
    // already rules out copying and moving.
    explicit CountingMemo (size_t capacity)
        : memo (capacity, [this] (const juce::AudioBuffer<float>& buffer, Range range, double sampleRate)
                {
                    ++measured;
                    return Analysis::loudness (buffer, range, sampleRate); })
    {
    }

    // Declared before memo so that it is built first and destroyed last, as memo's callback writes
    // to it.
    std::atomic<int> measured { 0 };
    LoudnessMemo memo;
};
}

TEST (LoudnessMemo, SameSamplesAnywhereAreMeasuredOnce)
{
    CountingMemo counting (4);
    const auto input = testsignals::noise (2, 48000, 0.5f, 5);
    const auto first = counting.memo.loudness (input, Range (0, 48000), rate);

    // The same samples in another buffer, at another position.
    juce::AudioBuffer<float> shifted (2, 50000);
    // JUCE does not initialise the samples of a new buffer, so those around the copied part are
    // set here.
    shifted.clear();
    for (int c = 0; c < 2; ++c)
        shifted.copyFrom (c, 1000, input, c, 0, 48000);
    const auto again = counting.memo.loudness (shifted, Range (1000, 49000), rate);

    // One measurement for two requests: neither the buffer's address nor the start of the range
    // may be part of the key.
    EXPECT_EQ (counting.measured, 1);
    EXPECT_EQ (again.integratedLufs, first.integratedLufs);
    EXPECT_EQ (again.truePeakDbtp, first.truePeakDbtp);
    EXPECT_EQ (again.loudnessRangeLu, first.loudnessRangeLu);
}

TEST (LoudnessMemo, AnyDifferenceMeasuresAfresh)
{
    const auto input = testsignals::noise (2, 48000, 0.5f, 5);
    auto oneSampleChanged = input;
    // This is the very last sample of the range, so a key that covers just the first channel or
    // stops early would miss the change.
    oneSampleChanged.setSample (1, 47999, 0.9f);
    auto negativeZero = input;
    negativeZero.setSample (0, 10, 0.0f);
    auto negativeZeroToo = input;
    negativeZeroToo.setSample (0, 10, -0.0f);
    juce::AudioBuffer<float> mono (1, 48000);
    // The samples equal the first channel of input, so the channel count or the second channel
    // must affect the key.
    mono.copyFrom (0, 0, input, 0, 0, 48000);

    struct Case
    {
        const char* name;
        const juce::AudioBuffer<float>* buffer;
        Range range;
        double sampleRate;
    };
    const std::vector<Case> cases {
        { "one sample of the last channel", &oneSampleChanged, Range (0, 48000), rate },
        { "one sample shorter", &input, Range (0, 47999), rate },
        { "another rate", &input, Range (0, 48000), 44100.0 },
        { "one channel fewer", &mono, Range (0, 48000), rate },
        { "positive zero", &negativeZero, Range (0, 48000), rate },
        { "negative zero", &negativeZeroToo, Range (0, 48000), rate },
    };
    for (const auto& c : cases)
    {
        // A new memo for each case keeps the expected count at exactly 2 and stops an earlier case
        // from supplying the answer.
        CountingMemo counting (8);
        counting.memo.loudness (input, Range (0, 48000), rate);
        const auto stats = counting.memo.loudness (*c.buffer, c.range, c.sampleRate);
        EXPECT_EQ (counting.measured, 2) << c.name;
        // Measuring without the memo shows that the second answer belongs to this request and is
        // not the stored result for input.
        const auto direct = Analysis::loudness (*c.buffer, c.range, c.sampleRate);
        EXPECT_EQ (stats.integratedLufs, direct.integratedLufs) << c.name;
        EXPECT_EQ (stats.truePeakDbtp, direct.truePeakDbtp) << c.name;
    }
}

TEST (LoudnessMemo, KeepsTheMostRecentlyUsed)
{
    CountingMemo counting (2);
    const auto a = testsignals::noise (1, 4800, 0.5f, 1);
    const auto b = testsignals::noise (1, 4800, 0.5f, 2);
    const auto c = testsignals::noise (1, 4800, 0.5f, 3);
    const Range all (0, 4800);
    counting.memo.loudness (a, all, rate);
    counting.memo.loudness (b, all, rate);
    counting.memo.loudness (a, all, rate); // a is now the most recent
    counting.memo.loudness (c, all, rate); // drops b
    EXPECT_EQ (counting.measured, 3);
    // Still a hit because the repeated request for a renewed it. Dropping the oldest insertion
    // instead would have removed a, and the count would be 4 here.
    counting.memo.loudness (a, all, rate);
    EXPECT_EQ (counting.measured, 3);
    counting.memo.loudness (b, all, rate);
    EXPECT_EQ (counting.measured, 4);
}

TEST (LoudnessMemo, RendersOnManyThreadsAgreeWithOneMeasurement)
{
    // Clones of one loudness Normalize render the same input on several threads at once,
    // through the shared memo, with other inputs in between.
    Normalize normalize;
    normalize.mode = 1;
    normalize.targetLufs = -20.0f;
    const auto input = testsignals::noise (2, 24000, 0.3f, 9);
    auto expected = input;
    // The expected buffer is made without the memo, from a direct measurement and the same gain
    // calculation, so a wrong cached value shows up as a mismatch.
    const auto stats = Analysis::loudness (input, Range (0, 24000), rate);
    const auto gainDb = Normalize::loudnessGainDb (stats.integratedLufs, stats.truePeakDbtp, normalize.targetLufs, normalize.ceilingDb);
    effecthelpers::scaleRange (expected, Range (0, 24000), renderguards::gainFromDb (gainDb));

    std::vector<std::thread> threads;
    std::atomic<int> mismatches { 0 };
    // t is captured by value because the loop changes it while the threads run; the rest is shared
    // by reference and outlives them, as they are joined below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&, t]
                              {
            for (int round = 0; round < 3; ++round)
            {
                // The seeds run from 100 to 132 without repeating, so the twelve short inputs
                // differ and new entries arrive between the requests for the shared one.
                auto other = testsignals::noise (2, 2400, 0.2f, 100 + t * 10 + round);
                normalize.clone()->apply (other, Range (0, 2400), rate);
                auto buffer = input;
                normalize.clone()->apply (buffer, Range (0, 24000), rate);
                if (! testsignals::bitIdentical (buffer, expected))
                    ++mismatches;
            } });
    for (auto& thread : threads)
        thread.join();
    // Read after the joins, when no thread can still add to the count.
    EXPECT_EQ (mismatches, 0);
}
