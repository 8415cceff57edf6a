/*
 * Keeps secrets in a map that the test reaches through the same shared pointer, so it can read
 * what was stored, put a key in beforehand or make storing fail while something else owns the
 * store.
 */
#pragma once

#include "services/SecretStore.h"

#include <map>
#include <memory>

// A keyring that outlives the settings using it, as the system's does across starts, and can
// refuse to store.
class RecordingSecretStore : public SecretStore
{
public:
    struct Table
    {
        std::map<juce::String, juce::String> values;
        bool refuse = false;
    };

    explicit RecordingSecretStore (std::shared_ptr<Table> shared) : table (std::move (shared)) {}

    juce::Result setSecret (const juce::String& key, const juce::String& value) override
    {
        // Returns before the map is touched, so a value stored earlier under the key stays.
        if (table->refuse)
            return juce::Result::fail ("Could not save to the system keyring: the collection is locked");
        table->values[key] = value;
        return juce::Result::ok();
    }

    juce::String getSecret (const juce::String& key) override
    {
        // Looked up with find, so that reading a missing key adds no entry; the caller gets an
        // empty string.
        const auto found = table->values.find (key);
        return found != table->values.end() ? found->second : juce::String();
    }

    // Ignores refuse, and succeeds for an absent key too.
    juce::Result clearSecret (const juce::String& key) override
    {
        table->values.erase (key);
        return juce::Result::ok();
    }

private:
    std::shared_ptr<Table> table;
};
