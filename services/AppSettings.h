#pragma once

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

    static juce::PropertiesFile::Options defaultOptions();

    juce::PropertiesFile& properties() { return *file; }

    juce::String providerId() const;
    void setProvider (const juce::String& id);

    juce::String modelId() const;
    void setModel (const juce::String& model);

    juce::String reasoningEffort() const;
    void setReasoningEffort (const juce::String& effort);

    bool isDarkTheme() const;
    void setDarkTheme (bool dark);

    juce::String installId();

    juce::String getApiKey();
    /** The key applies for this session whatever happens; a failure means the secret store did
        not save (or delete) it, so the next start will not see the change.
    */
    juce::Result setApiKey (const juce::String& key);
    juce::String keyForProvider (const juce::String& id) const;
    static juce::String envKeyFor (const juce::String& id);

    /** Account-service values for installs that configure them in the settings file rather
        than the environment.
    */
    juce::String accountApiKey() const;
    juce::String accountProjectId() const;

    void save();

    int getLayoutInt (const juce::String& name, int defaultValue) const;
    void setLayoutInt (const juce::String& name, int value);
    juce::String getLayoutString (const juce::String& name, const juce::String& defaultValue) const;
    void setLayoutString (const juce::String& name, const juce::String& value);

private:
    static juce::String layoutKey (const juce::String& name) { return "layout." + name; }
    void writeNow();

    std::unique_ptr<juce::PropertiesFile> file;
    std::unique_ptr<SecretStore> secretStore;
    juce::String cachedKey;
    bool cachedKeyValid = false;

    JUCE_DECLARE_NON_COPYABLE (AppSettings)
};
