#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

/** One shared object per key (a file or folder path) for the whole process, with failures
    remembered as null until clear. The lock is held while an entry is made, so a second caller
    waits for a first caller's load.
*/
template <typename Value>
class SharedCache
{
public:
    /** On a miss, make() builds the entry (null for a failure) under the lock. */
    template <typename Make>
    std::shared_ptr<Value> get (const juce::String& key, Make&& make)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (const auto found = entries.find (key); found != entries.end())
            return found->second;
        auto entry = make();
        entries[key] = entry;
        return entry;
    }

    /** Holders keep what they hold; the cache forgets it. */
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        entries.clear();
    }

private:
    std::mutex mutex;
    std::map<juce::String, std::shared_ptr<Value>> entries;
};
