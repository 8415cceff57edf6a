/*
 * Keeps the user's settings in a properties file and the API keys in a secret store, with an
 * environment variable as the fallback for a key. The key of the current provider is cached, and
 * changing the provider or the key must keep that cache in step. Theme, layout and install id are
 * written to disk as they are set; provider, model and reasoning effort change only the properties
 * in memory and leave the writing to a later step. Setters belong on the message thread.
 */
#include "services/AppSettings.h"
#include "services/ApiAddress.h"
#include "services/ProviderRegistry.h"

#include <random>

namespace
{
juce::String makeVersion4Uuid()
{
    std::random_device device;
    uint8_t bytes[16];
    for (auto& b : bytes)
        b = (uint8_t) (device() & 0xff);

    // The high half of the byte is forced to 4: 0xab becomes 0x0b, then 0x4b. The variant byte
    // below keeps its low six bits, so 0xff becomes 0xbf.
    bytes[6] = (uint8_t) ((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = (uint8_t) ((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant

    juce::String text;
    for (int i = 0; i < 16; ++i)
    {
        // Dashes before these bytes group the digits 8-4-4-4-12.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text << "-";
        // The padding keeps two digits per byte: 5 is written as 05.
        text << juce::String::toHexString (bytes[i]).paddedLeft ('0', 2);
    }
    return text.toLowerCase();
}
} // namespace

juce::PropertiesFile::Options AppSettings::defaultOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "DOR EZ";
    options.filenameSuffix = "settings";
    // Relative to the home folder on Linux: ~/.config/DOR EZ/DOR EZ.settings.
    options.folderName = ".config/DOR EZ";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    return options;
}

AppSettings::AppSettings()
    : AppSettings (defaultOptions().getDefaultFile(), SecretStore::createDefault())
{
}

// secrets may be nullptr: keys then come from the environment, or from setApiKey for as long as
// this object lives.
AppSettings::AppSettings (const juce::File& settingsFile, std::unique_ptr<SecretStore> secrets)
{
    secretStore = std::move (secrets);
    file = std::make_unique<juce::PropertiesFile> (settingsFile, defaultOptions());
    // Needs both members set above, as the lookup reads the provider from the file and the key
    // from the store.
    cachedKey = keyForProvider (providerId());
    cachedKeyValid = true;
}

juce::String AppSettings::providerId() const
{
    return file->getValue ("providerId", ProviderRegistry::defaultProvider().id);
}

// Choosing the current provider again returns early and so keeps the user's model. A real change
// drops the old model, which belonged to the other provider.
void AppSettings::setProvider (const juce::String& id)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (id == providerId())
        return;

    file->setValue ("providerId", id);

    if (auto* row = ProviderRegistry::find (id))
        file->setValue ("modelId", row->defaultModel);
    else
        file->removeValue ("modelId");

    // The cached key is the former provider's; the next getApiKey looks up the new one.
    cachedKeyValid = false;
}

// Gives the custom address if there is one, else the registry's; an id the registry lacks gets the
// default provider's address. A refused custom address gives an empty result with the reason in
// refusal, and does not fall back to the registry's, so callers must check for it.
juce::String AppSettings::agentBaseUrl (const juce::String& id, juce::String& refusal) const
{
    refusal.clear();
    const auto entry = "agentBaseUrl." + id;
    const auto custom = file->getValue (entry).trim();
    if (custom.isEmpty())
    {
        const auto* row = ProviderRegistry::find (id);
        return (row != nullptr ? *row : ProviderRegistry::defaultProvider()).baseUrl;
    }
    if (ApiAddress::mayCarryKey (custom))
        return custom;

    refusal = "The setting " + entry + " (" + custom + ") is not used: the API key goes only to an https address, "
                                                       "or over http to this computer (localhost, 127.0.0.1, [::1]).";
    return {};
}

juce::String AppSettings::modelId() const
{
    auto* row = ProviderRegistry::find (providerId());
    return file->getValue ("modelId", row != nullptr ? row->defaultModel : "");
}

void AppSettings::setModel (const juce::String& model)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file->setValue ("modelId", model);
}

juce::String AppSettings::reasoningEffort() const
{
    return file->getValue ("reasoningEffort");
}

void AppSettings::setReasoningEffort (const juce::String& effort)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (effort.isEmpty())
        file->removeValue ("reasoningEffort");
    else
        file->setValue ("reasoningEffort", effort);
}

bool AppSettings::isDarkTheme() const
{
    return file->getBoolValue ("darkTheme", true);
}

void AppSettings::setDarkTheme (bool dark)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file->setValue ("darkTheme", dark);
    writeNow();
}

// The first call makes the id and writes it at once, so later runs find the same one. That call
// must be on the message thread, as writeNow asserts.
juce::String AppSettings::installId()
{
    auto id = file->getValue ("installId");
    if (id.isNotEmpty())
        return id;

    id = makeVersion4Uuid();
    file->setValue ("installId", id);
    writeNow();
    return id;
}

// An empty key is cached too, so the store is not asked again until the provider changes.
juce::String AppSettings::getApiKey()
{
    if (! cachedKeyValid)
    {
        cachedKey = keyForProvider (providerId());
        cachedKeyValid = true;
    }
    return cachedKey;
}

// The cache takes the new key even when the store fails: it works for this run, while the result
// tells the caller that it was not kept. An empty key clears the stored one, and the environment's
// key, if set, takes over.
juce::Result AppSettings::setApiKey (const juce::String& key)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = providerId();
    auto stored = juce::Result::ok();

    if (secretStore != nullptr)
        stored = key.isNotEmpty() ? secretStore->setSecret (id, key) : secretStore->clearSecret (id);

    cachedKey = key.isNotEmpty() ? key : envKeyFor (id);
    cachedKeyValid = true;
    return stored;
}

juce::String AppSettings::keyForProvider (const juce::String& id) const
{
    auto stored = secretStore != nullptr ? secretStore->getSecret (id) : juce::String();
    return stored.isNotEmpty() ? stored : envKeyFor (id);
}

juce::String AppSettings::envKeyFor (const juce::String& id)
{
    auto* row = ProviderRegistry::find (id);
    // Covers an unknown provider, one without a variable, and one whose variable name is empty.
    if (row == nullptr || row->apiKeyEnvVar == nullptr || *row->apiKeyEnvVar == 0)
        return {};

    return juce::SystemStats::getEnvironmentVariable (row->apiKeyEnvVar, {});
}

juce::String AppSettings::accountApiKey() const
{
    return file->getValue ("accountApiKey");
}

juce::String AppSettings::accountProjectId() const
{
    return file->getValue ("accountProjectId");
}

// Tells listeners even when there was nothing to write; writeChanges writes without telling them.
void AppSettings::save()
{
    JUCE_ASSERT_MESSAGE_THREAD
    writeNow();
    sendChangeMessage();
}

int AppSettings::getLayoutInt (const juce::String& name, int defaultValue) const
{
    return file->getIntValue (layoutKey (name), defaultValue);
}

void AppSettings::setLayoutInt (const juce::String& name, int value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file->setValue (layoutKey (name), value);
    writeNow();
}

juce::String AppSettings::getLayoutString (const juce::String& name, const juce::String& defaultValue) const
{
    return file->getValue (layoutKey (name), defaultValue);
}

void AppSettings::setLayoutString (const juce::String& name, const juce::String& value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    file->setValue (layoutKey (name), value);
    writeNow();
}

void AppSettings::writeChanges()
{
    writeNow();
}

void AppSettings::writeNow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The file's text as the properties file itself writes it, replaced here at once; its fsync,
    // which a long recording's disk-cache writes can hold for seconds, waits on a thread of its own.
    // A failed write is not reported: the values stay in memory and the next save retries.
    if (! file->needsToBeSaved())
        return;
    // Clearing the flag also keeps the properties file's own delayed save, and the one in its
    // destructor, from writing the same values again.
    if (writes.replace (file->getFile(), propertiesText (*file)))
        file->setNeedsToBeSaved (false);
}

juce::String AppSettings::propertiesText (juce::PropertiesFile& properties)
{
    juce::XmlElement doc ("PROPERTIES");
    // Held over the whole loop, since keys and values are matched by index and a change in between
    // would shift them.
    const juce::ScopedLock lock (properties.getLock());
    const auto& all = properties.getAllProperties();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* value = doc.createNewChildElement ("VALUE");
        value->setAttribute ("name", all.getAllKeys()[i]);
        // A value that reads as XML is stored as XML, as juce::PropertiesFile does.
        if (auto child = juce::parseXML (all.getAllValues()[i]))
            value->addChildElement (child.release());
        else
            value->setAttribute ("val", all.getAllValues()[i]);
    }
    return doc.toString();
}
