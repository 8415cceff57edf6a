#pragma once

#include "services/SecretStore.h"

// A store whose keyring turns down writes and deletes, as a locked or vanished one does; reads
// still see what was there before.
class RefusingSecretStore : public MemorySecretStore
{
public:
    juce::Result setSecret (const juce::String& key, const juce::String& value) override
    {
        return refusing ? juce::Result::fail (saveRefusal) : MemorySecretStore::setSecret (key, value);
    }

    juce::Result clearSecret (const juce::String& key) override
    {
        return refusing ? juce::Result::fail (clearRefusal) : MemorySecretStore::clearSecret (key);
    }

    bool refusing = true;
    static constexpr const char* saveRefusal = "Could not save to the system keyring: Cannot create an item in a locked collection";
    static constexpr const char* clearRefusal = "Could not remove from the system keyring: Cannot delete an item in a locked collection";
};
