#include "effects/PieceStore.h"
#include "effects/ContentCuts.h"
#include "effects/PieceWorkers.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
PieceStore::Samples samples (size_t count, float value)
{
    return std::make_shared<const std::vector<float>> (count, value);
}

std::vector<juce::int64> cutsOf (const juce::AudioBuffer<float>& audio, contentcuts::Lengths lengths,
                                 const std::vector<juce::Range<juce::int64>>& avoid = {})
{
    return contentcuts::find (audio.getReadPointer (0), audio.getNumSamples(), lengths, avoid);
}
}

TEST (PieceStore, OverItsBudgetTheLeastRecentlyUsedPiecesGoFirst)
{
    // Four pieces of 1000 floats fit in 4.5 kB with their bookkeeping; a fifth does not.
    PieceStore store (4 * (4000 + 128) + 100);
    const auto held = samples (1000, 3.0f);
    for (juce::uint64 key = 1; key <= 4; ++key)
        store.insert (key, key == 3 ? held : samples (1000, (float) key));
    EXPECT_EQ (store.size(), 4u);
    ASSERT_NE (store.find (2), nullptr); // used after 3 and 4 now
    ASSERT_NE (store.find (1), nullptr);

    store.insert (5, samples (1000, 5.0f));
    EXPECT_EQ (store.find (3), nullptr) << "the oldest use goes first";
    EXPECT_EQ (held->front(), 3.0f) << "what a render holds stays alive";
    for (const juce::uint64 key : { 1ull, 2ull, 4ull, 5ull })
        EXPECT_NE (store.find (key), nullptr) << key;

    // A smaller budget drops the oldest until the rest fit; one piece larger than it is not kept.
    store.setBudget (2 * (4000 + 128));
    EXPECT_EQ (store.size(), 2u);
    EXPECT_NE (store.find (4), nullptr);
    EXPECT_NE (store.find (5), nullptr);
    store.insert (6, samples (5000, 6.0f));
    EXPECT_EQ (store.size(), 0u);
    EXPECT_EQ (store.bytesHeld(), 0u);

    // The same key again replaces its piece.
    store.setBudget (1 << 20);
    store.insert (7, samples (10, 1.0f));
    store.insert (7, samples (20, 2.0f));
    EXPECT_EQ (store.size(), 1u);
    EXPECT_EQ (store.find (7)->size(), 20u);
    EXPECT_EQ (store.bytesHeld(), 80u + 128u);
}

// The remembered outputs are counted in the slow effects' memory budget with the pieces in
// flight: the store takes its share of it, the pieces the rest, and together they keep within it.
TEST (PieceStore, TheRememberedOutputsCountInTheSlowEffectsBudget)
{
    const auto machine = ((std::size_t) juce::SystemStats::getMemorySizeInMegabytes()) << 20;
    EXPECT_EQ (PieceStore::defaultBudgetBytes(), pieceworkers::rememberedShare (pieceworkers::memoryBudgetFor (machine)));
    EXPECT_EQ (PieceStore::shared().budget(), pieceworkers::rememberedShare (pieceworkers::memoryBudget()));
    EXPECT_LT (PieceStore::defaultBudgetBytes(), pieceworkers::defaultMemoryBudget());

    if (pieceworkers::workerCount() < 4)
        GTEST_SKIP() << "needs four cores";
    const auto budget = pieceworkers::memoryBudget();
    constexpr std::size_t perTask = 100 << 20;
    constexpr std::size_t roomForThree = 9 * perTask / 2; // a third remembered, three tasks beside it
    pieceworkers::setMemoryBudget (roomForThree);
    EXPECT_EQ (PieceStore::shared().budget(), pieceworkers::rememberedShare (roomForThree));
    std::mutex mutex;
    int running = 0, most = 0;
    std::vector<std::function<void()>> tasks (24, [&]
                                              {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            most = std::max (most, ++running);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        const std::lock_guard<std::mutex> lock (mutex);
        --running; });
    pieceworkers::Stop stop;
    const auto finished = pieceworkers::runAll (tasks, stop, perTask);
    const auto storeBudget = PieceStore::shared().budget();
    pieceworkers::setMemoryBudget (budget);
    EXPECT_TRUE (finished);
    EXPECT_LE ((std::size_t) most * perTask + storeBudget, roomForThree);
    EXPECT_EQ (most, 3);
}

TEST (ContentCuts, PiecesKeepTheirLengthsAndAvoidWhatTheyAreTold)
{
    const auto audio = testsignals::noise (1, 200000, 0.5f, 3);
    const contentcuts::Lengths lengths { 1000, 3000, 8000 };
    const auto cuts = cutsOf (audio, lengths);
    ASSERT_GT (cuts.size(), 30u);
    juce::int64 previous = 0, hashed = 0;
    for (const auto cut : cuts)
    {
        EXPECT_GE (cut - previous, lengths.shortest);
        EXPECT_LE (cut - previous, lengths.longest);
        hashed += cut - previous < lengths.longest ? 1 : 0;
        previous = cut;
    }
    EXPECT_GE (audio.getNumSamples() - previous, lengths.shortest);
    EXPECT_GT (hashed, (juce::int64) cuts.size() * 3 / 4) << "the content picks most cuts";

    // Silence gives the content no say: cuts fall every longest samples.
    const auto silent = cutsOf (testsignals::constant (1, 30000, 0.0f), lengths);
    EXPECT_EQ (silent, (std::vector<juce::int64> { 8000, 16000, 24000 }));

    // Avoided stretches hold no cut unless the longest length forces one there.
    const std::vector<juce::Range<juce::int64>> avoid { { 0, 50000 }, { 60000, 200000 } };
    previous = 0;
    for (const auto cut : cutsOf (audio, lengths, avoid))
    {
        if (avoid[0].contains (cut) || avoid[1].contains (cut))
        {
            EXPECT_EQ (cut - previous, lengths.longest) << cut;
        }
        previous = cut;
    }
}

// A cut depends only on the samples just before it and on the cut before it: after a change or
// a deletion the cuts come back where the content is as it was.
TEST (ContentCuts, AnEditMovesOnlyTheCutsItReaches)
{
    const auto audio = testsignals::noise (1, 300000, 0.5f, 4);
    const contentcuts::Lengths lengths { 2000, 6000, 20000 };
    const auto before = cutsOf (audio, lengths);

    juce::AudioBuffer<float> deleted (1, 300000 - 5000);
    deleted.copyFrom (0, 0, audio, 0, 0, 100000);
    deleted.copyFrom (0, 100000, audio, 0, 105000, 195000);
    auto changed = audio;
    changed.setSample (0, 100000, 0.9f);

    for (const auto& [edited, shift] : { std::pair { &deleted, (juce::int64) -5000 }, std::pair { &changed, (juce::int64) 0 } })
    {
        const auto after = cutsOf (*edited, lengths);
        size_t kept = 0;
        for (const auto cut : before)
            if (cut < 100000 || std::find (after.begin(), after.end(), cut + shift) != after.end())
                ++kept;
        EXPECT_GE (kept + 2, before.size()) << "at most two cuts move, shift " << shift;
        EXPECT_TRUE (std::equal (after.begin(), after.begin() + 10, before.begin())) << "the cuts before the edit stay";
    }
}
