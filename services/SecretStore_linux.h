#pragma once

#include "services/SecretStore.h"

/** Secrets as items of the freedesktop Secret Service (GNOME Keyring, KWallet...) through
    libsecret. Every item carries the attributes service = "DOR EZ" and account = the key.
*/
class SecretServiceStore : public SecretStore
{
public:
    juce::Result setSecret (const juce::String& key, const juce::String& value) override;
    juce::String getSecret (const juce::String& key) override;
    juce::Result clearSecret (const juce::String& key) override;

    /** True when a Secret Service answers on an existing session bus and its default
        collection is unlocked. Blocks while it asks.
    */
    static bool probe();

    static bool sessionBusExists();

    /** How many items the service holds for this key (normally 0 or 1). */
    static int countItems (const juce::String& key);
};
