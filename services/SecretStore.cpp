/*
 * Picks the store for secrets and implements the one that lives in memory. createDefault returns a
 * keyring store or, failing that, one on the process-wide table. A memory store holds only a
 * shared pointer to its table, and the mutex sits in the table, so stores that share one also
 * share its lock.
 */
#include "services/SecretStore.h"
#include "services/SecretStore_linux.h"

std::unique_ptr<SecretStore> SecretStore::createDefault()
{
    // Talking to the secret service blocks, so whether it answers is asked only once.
    static const bool serviceAnswers = SecretServiceStore::probe();

    if (serviceAnswers)
        return std::make_unique<SecretServiceStore>();

    return MemorySecretStore::sharedForProcess();
}

MemorySecretStore::MemorySecretStore() : table (std::make_shared<Table>()) {}

MemorySecretStore::MemorySecretStore (std::shared_ptr<Table> shared) : table (std::move (shared)) {}

std::unique_ptr<SecretStore> MemorySecretStore::sharedForProcess()
{
    // This static keeps a reference of its own, so the table outlives the stores made on it.
    static const auto processTable = std::make_shared<Table>();
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<SecretStore> (new MemorySecretStore (processTable));
}

juce::Result MemorySecretStore::setSecret (const juce::String& key, const juce::String& value)
{
    std::lock_guard<std::mutex> guard (table->lock);
    table->values[key] = value;
    return juce::Result::ok();
}

juce::String MemorySecretStore::getSecret (const juce::String& key)
{
    std::lock_guard<std::mutex> guard (table->lock);
    auto found = table->values.find (key);
    return found != table->values.end() ? found->second : juce::String();
}

juce::Result MemorySecretStore::clearSecret (const juce::String& key)
{
    std::lock_guard<std::mutex> guard (table->lock);
    table->values.erase (key);
    return juce::Result::ok();
}
