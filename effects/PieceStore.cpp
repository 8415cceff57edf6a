/*
 * Keeps outputs in a list ordered by last use, with a map from key to list node, so a lookup, a
 * promotion and a drop need no search through the list. find moves its entry to the front; insert
 * adds one there, then dropOverBudget trims from the back. heldBytes must change together with the
 * list, since trimming relies on it and does not recount. One mutex guards list, map and counters;
 * dropOverBudget does not lock, so its caller must hold it.
 */
#include "effects/PieceStore.h"

#include "effects/ContentCuts.h"
#include "effects/PieceWorkers.h"

#include <algorithm>
#include <atomic>

namespace
{
std::atomic<PieceStore::SampleHash> sampleHash { nullptr };
}

juce::uint64 PieceStore::hashSamples (juce::uint64 state, const float* samples, juce::int64 n)
{
    // Loaded once, so a replacement between the test and the call cannot make it null.
    const auto hash = sampleHash.load();
    return hash != nullptr ? hash (state, samples, n) : contentcuts::mixSamples (state, samples, n);
}

void PieceStore::replaceSampleHash (SampleHash hash) noexcept
{
    sampleHash.store (hash);
}

PieceStore& PieceStore::shared()
{
    static PieceStore store;
    return store;
}

std::size_t PieceStore::defaultBudgetBytes()
{
    return pieceworkers::rememberedShare (pieceworkers::defaultMemoryBudget());
}

PieceStore::PieceStore (std::size_t budget) : budgetBytes (budget) {}

std::size_t PieceStore::bytesOf (const Samples& output) noexcept
{
    // The entry's own bookkeeping counts too, so that many tiny pieces cannot grow unbounded.
    return (output != nullptr ? output->size() * sizeof (float) : 0) + 128;
}

PieceStore::Samples PieceStore::find (const Key& key)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = entries.find (key);
    if (found == entries.end())
        return nullptr;
    // splice relinks the node without moving it in memory, so the iterator kept in entries stays
    // valid.
    recency.splice (recency.begin(), recency, found->second);
    return found->second->output;
}

void PieceStore::insert (const Key& key, Samples output)
{
    if (key.outputLength != 0 && (output == nullptr || (juce::int64) output->size() != key.outputLength))
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    if (const auto found = entries.find (key); found != entries.end())
    {
        // Were the old node left in the list, dropping it later would erase the new node's map
        // entry.
        heldBytes -= bytesOf (found->second->output);
        recency.erase (found->second);
        entries.erase (found);
    }
    // Counted before the move below empties output.
    heldBytes += bytesOf (output);
    recency.push_front ({ key, std::move (output) });
    entries[key] = recency.begin();
    dropOverBudget();
}

void PieceStore::dropOverBudget()
{
    // With a budget of 1000 bytes, outputs of 100 samples cost 528 each: the second brings
    // heldBytes to 1056, so the older goes and 528 remain.
    while (heldBytes > budgetBytes && ! recency.empty())
    {
        heldBytes -= bytesOf (recency.back().output);
        // Erased before pop_back, which destroys the node this key is read from.
        entries.erase (recency.back().key);
        recency.pop_back();
    }
}

void PieceStore::setBudget (std::size_t budget)
{
    const std::lock_guard<std::mutex> lock (mutex);
    budgetBytes = budget;
    dropOverBudget();
}

std::size_t PieceStore::budget() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return budgetBytes;
}

std::size_t PieceStore::bytesHeld() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return heldBytes;
}

std::size_t PieceStore::size() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return entries.size();
}

void PieceStore::clear()
{
    const std::lock_guard<std::mutex> lock (mutex);
    recency.clear();
    entries.clear();
    heldBytes = 0;
}
