#pragma once

#include <juce_core/juce_core.h>
#include <map>
#include <memory>
#include <mutex>

/** Small named secrets (provider API keys, the account's refresh token), kept outside the
    settings file. A failed read gives an empty string; a failed store or delete says why, so
    the user learns that a key will not be there at the next start (or will come back).
*/
class SecretStore
{
public:
    /** Destructor. */
    virtual ~SecretStore() = default;

    /** Stores value under key, replacing what was there. */
    virtual juce::Result setSecret (const juce::String& key, const juce::String& value) = 0;

    /** The value under key; empty when there is none or it cannot be read. */
    virtual juce::String getSecret (const juce::String& key) = 0;
    /** Deleting a key that is not stored succeeds. */
    virtual juce::Result clearSecret (const juce::String& key) = 0;

    /** False for a store whose secrets end with this process, so the user can be told. */
    virtual bool keepsSecretsAfterExit() const { return true; }

    /** The system's secret service when one answers and its default collection is unlocked,
        otherwise a store that keeps secrets in memory for this process. The probe runs once.
    */
    static std::unique_ptr<SecretStore> createDefault();
};

/** Secrets in memory only. Stores made with the default constructor are independent; the
    process-wide fallback of createDefault shares one table between its stores.
*/
class MemorySecretStore : public SecretStore
{
public:
    /** An empty store of its own. */
    MemorySecretStore();

    /** Always succeeds. */
    juce::Result setSecret (const juce::String& key, const juce::String& value) override;

    /** The value under key, or empty. */
    juce::String getSecret (const juce::String& key) override;

    /** Always succeeds. */
    juce::Result clearSecret (const juce::String& key) override;

    /** Its secrets end with this process. */
    bool keepsSecretsAfterExit() const override { return false; }

    /** A store on the one table this process shares, so secrets survive the store. */
    static std::unique_ptr<SecretStore> sharedForProcess();

private:
    struct Table
    {
        std::mutex lock;
        std::map<juce::String, juce::String> values;
    };

    explicit MemorySecretStore (std::shared_ptr<Table>);

    std::shared_ptr<Table> table;
};
