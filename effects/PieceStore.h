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

    /** What a piece's output is remembered under. The hash of its content can collide; the
        lengths and the settings are compared as they are, so a piece is found only for input of
        its own length and settings, and always holds outputLength samples.
    */
    struct Key
    {
        Key (juce::uint64 contentToUse, juce::int64 inputLengthToUse = 0, juce::int64 outputLengthToUse = 0,
             juce::uint64 settingsToUse = 0) noexcept
            : content (contentToUse), inputLength (inputLengthToUse), outputLength (outputLengthToUse), settings (settingsToUse)
        {
        }

        juce::uint64 content;     /**< a hash of the samples read, where they lie and the settings */
        juce::int64 inputLength;  /**< how many samples the piece read */
        juce::int64 outputLength; /**< how many samples its output holds; 0: not checked */
        juce::uint64 settings;    /**< the settings (and rate) exactly, as far as they fit in 64 bits */

        bool operator== (const Key& other) const noexcept
        {
            return content == other.content && inputLength == other.inputLength && outputLength == other.outputLength && settings == other.settings;
        }
    };

    /** How pieces hash the samples they read: state with the bits of n samples mixed in. */
    using SampleHash = juce::uint64 (*) (juce::uint64 state, const float* samples, juce::int64 n);

    /** state with the bits of n samples mixed in, through the hash in use (contentcuts::mixSamples
        unless replaced).
    */
    static juce::uint64 hashSamples (juce::uint64 state, const float* samples, juce::int64 n);

    /** Replaces the sample hash (null: the usual one again); tests make keys collide with it. */
    static void replaceSampleHash (SampleHash hash) noexcept;

    /** The store every effect shares. */
    static PieceStore& shared();

    /** Its share of the slow effects' memory budget (pieceworkers::rememberedShare), which
        counts the pieces in flight and the remembered outputs together.
    */
    static std::size_t defaultBudgetBytes();

    explicit PieceStore (std::size_t budgetBytes = defaultBudgetBytes());

    /** The output remembered under key (now the most recently used), or null. */
    Samples find (const Key& key);

    /** Remembers output under key, then drops the least recently used pieces until the store
        fits its budget again (the new piece too, when it alone is larger). An output that does
        not hold key.outputLength samples (when that is not 0) is not remembered.
    */
    void insert (const Key& key, Samples output);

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
        Key key;
        Samples output;
    };

    struct HashOfKey
    {
        std::size_t operator() (const Key& key) const noexcept { return (std::size_t) key.content; }
    };

    static std::size_t bytesOf (const Samples& output) noexcept;
    void dropOverBudget();

    mutable std::mutex mutex;
    std::size_t budgetBytes;
    std::size_t heldBytes = 0;
    std::list<Entry> recency; // most recently used first
    std::unordered_map<Key, std::list<Entry>::iterator, HashOfKey> entries;
};
