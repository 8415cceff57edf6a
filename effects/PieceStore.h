#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

/** The outputs of slow effects' pieces, each under the key of its own input (the samples it
    read, the rate and the settings), for every document and effect of the process within one
    memory budget: when an insertion goes over it, the pieces used longest ago are dropped first.
    What a render still holds stays alive with it. Any thread.
*/
class PieceStore
{
public:
    using Samples = std::shared_ptr<const std::vector<float>>;

    /** The store every effect shares. */
    static PieceStore& shared();

    /** 2 GiB, or an eighth of the machine's memory where that is less. */
    static std::size_t defaultBudgetBytes();

    explicit PieceStore (std::size_t budgetBytes = defaultBudgetBytes());

    /** The output remembered under key (now the most recently used), or null. */
    Samples find (juce::uint64 key);

    /** Remembers output under key, then drops the least recently used pieces until the store
        fits its budget again (the new piece too, when it alone is larger).
    */
    void insert (juce::uint64 key, Samples output);

    /** Drops the least recently used pieces until the rest fit in budgetBytes. */
    void setBudget (std::size_t budgetBytes);
    std::size_t budget() const;
    /** The bytes the remembered pieces take. */
    std::size_t bytesHeld() const;
    /** How many pieces are remembered. */
    std::size_t size() const;
    void clear();

private:
    struct Entry
    {
        juce::uint64 key;
        Samples output;
    };

    static std::size_t bytesOf (const Samples& output) noexcept;
    void dropOverBudget();

    mutable std::mutex mutex;
    std::size_t budgetBytes;
    std::size_t heldBytes = 0;
    std::list<Entry> recency; // most recently used first
    std::unordered_map<juce::uint64, std::list<Entry>::iterator> entries;
};
