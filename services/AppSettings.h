#pragma once

#include "services/QuietFileReplace.h"
#include "services/SecretStore.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <memory>

/** The user's persisted choices: provider, model, reasoning effort, theme, install id and the
    shell's layout values. API keys live in the secret store, never in the settings file.
    Used on the message thread only. A change message follows save() alone.
*/
class AppSettings : public juce::ChangeBroadcaster
{
public:
    /** The settings file in the user's configuration folder and the system's secret store. */
    AppSettings();

    /** A settings file and secret store of the caller's choosing (tests, other profiles). */
    AppSettings (const juce::File& settingsFile, std::unique_ptr<SecretStore> secrets);

    /** Where the settings file lives: ~/.config/DOR EZ/DOR EZ.settings. */
    static juce::PropertiesFile::Options defaultOptions();

    /** The settings file itself, for the units that keep values of their own in it. */
    juce::PropertiesFile& properties() { return *file; }

    /** The chosen language-model provider's id; the registry's first row until one is chosen. */
    juce::String providerId() const;

    /** Chooses a provider; its default model comes with it, and the API key is looked up anew. */
    void setProvider (const juce::String& id);

    /** The chosen model, else the provider's default model. */
    juce::String modelId() const;

    /** Chooses a model of the current provider. */
    void setModel (const juce::String& model);

    /** Where a provider's API lives: the settings entry "agentBaseUrl.<provider id>" when one is
        set (another server speaking the same API, such as a local gateway), else the provider's
        own address. An entry that would carry the API key anywhere but over https, or over http
        to this computer, is refused: the result is empty and `refusal` says why.
    */
    juce::String agentBaseUrl (const juce::String& providerId, juce::String& refusal) const;

    /** The chosen reasoning effort; empty for the model's own default. */
    juce::String reasoningEffort() const;

    /** Chooses a reasoning effort; empty for the model's own default. */
    void setReasoningEffort (const juce::String& effort);

    /** True when the dark theme is chosen. */
    bool isDarkTheme() const;

    /** Chooses the dark or light theme. */
    void setDarkTheme (bool dark);

    /** This install's random id, made and written at the first call. */
    juce::String installId();

    /** The current provider's API key: the stored one, else its environment variable's; empty
        for none. Read from the secret store once, then cached.
    */
    juce::String getApiKey();
    /** The key applies for this session whatever happens; a failure means the secret store did
        not save (or delete) it, so the next start will not see the change.
    */
    juce::Result setApiKey (const juce::String& key);
    /** A provider's stored API key, else its environment variable's; empty for none. */
    juce::String keyForProvider (const juce::String& id) const;

    /** False when stored keys live in memory only (no Secret Service answered) and end with
        this session.
    */
    bool keysOutliveSession() const { return secretStore != nullptr && secretStore->keepsSecretsAfterExit(); }

    /** The API key in a provider's environment variable; empty when unset or unknown. */
    static juce::String envKeyFor (const juce::String& id);

    /** Account-service values for installs that configure them in the settings file rather
        than the environment.
    */
    juce::String accountApiKey() const;

    /** See accountApiKey. */
    juce::String accountProjectId() const;

    /** Writes the file and tells listeners that the settings changed. */
    void save();

    /** A layout value of the shell (a pane's size, a split), or defaultValue. */
    int getLayoutInt (const juce::String& name, int defaultValue) const;

    /** Stores and writes a layout value at once, without a change message. */
    void setLayoutInt (const juce::String& name, int value);

    /** As getLayoutInt, for text. */
    juce::String getLayoutString (const juce::String& name, const juce::String& defaultValue) const;

    /** As setLayoutInt, for text. */
    void setLayoutString (const juce::String& name, const juce::String& value);

    /** Writes the file at once when a value changed, without a change message: for the units
        that keep values of their own in properties() (the plug-in list), in place of the
        properties file's own save, which waits for the disk.
    */
    void writeChanges();

private:
    static juce::String layoutKey (const juce::String& name) { return "layout." + name; }
    void writeNow();
    // The settings file's XML, as juce::PropertiesFile writes it.
    static juce::String propertiesText (juce::PropertiesFile& properties);

    std::unique_ptr<juce::PropertiesFile> file;
    std::unique_ptr<SecretStore> secretStore;
    juce::String cachedKey;
    bool cachedKeyValid = false;
    // Goes first: the file's last writes reach the disk before the settings go.
    QuietFileReplace writes;

    JUCE_DECLARE_NON_COPYABLE (AppSettings)
};
