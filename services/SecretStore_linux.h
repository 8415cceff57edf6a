#pragma once

#include "services/SecretStore.h"

/** Secrets as items of the freedesktop Secret Service (GNOME Keyring, KWallet...) through
    libsecret. Every item carries the attributes service = "DOR EZ" and account = the key.
*/
class SecretServiceStore : public SecretStore
{
public:
    /** Stores the item in the default collection; a failure says what the service answered. */
    juce::Result setSecret (const juce::String& key, const juce::String& value) override;

    /** The item's value; empty when there is none or the service does not answer. */
    juce::String getSecret (const juce::String& key) override;

    /** Deletes every item for key; one that is not there counts as deleted. */
    juce::Result clearSecret (const juce::String& key) override;

    /** True when a Secret Service answers on an existing session bus and its default
        collection is unlocked. Blocks while it asks.
    */
    static bool probe();

    /** True when the session bus's address is set or its socket is in the runtime folder;
        without either, GLib would start a bus of its own that outlives the program.
    */
    static bool sessionBusExists();

    /** How many items the service holds for this key (normally 0 or 1). */
    static int countItems (const juce::String& key);
};
