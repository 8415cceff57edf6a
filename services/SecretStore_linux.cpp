/*
 * Keeps secrets in the desktop keyring through libsecret's blocking calls. Storing, reading,
 * clearing and counting pass the same schema and the same two attributes, which is how one call
 * finds what another wrote. probe decides beforehand whether the keyring can be used, and looks
 * for a session bus before it touches libsecret. Errors come back as a GError that this code owns:
 * dropError frees it, and failure turns it into a Result first.
 */
#include "services/SecretStore_linux.h"

#include <libsecret/secret.h>

namespace
{
// Part of every item's identity as well as its label: with another value here, items already
// stored would no longer be found.
constexpr const char* serviceName = "DOR EZ";

const SecretSchema& itemSchema()
{
    // Matching by attributes only keeps items readable whatever schema name wrote them.
    static const SecretSchema schema {
        "org.dorez.Secret",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr
    };
    return schema;
}

// g_error_free must not be given null, and a call that went well leaves the error null.
void dropError (GError* error)
{
    if (error != nullptr)
        g_error_free (error);
}

// The service's own reason, in a sentence that says what did not happen.
juce::Result failure (const char* what, GError* error)
{
    const auto reason = error != nullptr && error->message != nullptr ? juce::String::fromUTF8 (error->message)
                                                                      : juce::String ("the keyring gave no reason");
    // Freed only now, because reason had to be copied out of it first. The caller's pointer is
    // dead after this.
    dropError (error);
    return juce::Result::fail (juce::String (what) + ": " + reason);
}
} // namespace

juce::Result SecretServiceStore::setSecret (const juce::String& key, const juce::String& value)
{
    GError* error = nullptr;
    // The label is for people browsing their keyring, for example "DOR EZ: token" for the key
    // token; lookups go by the attributes.
    const auto label = juce::String (serviceName) + ": " + key;
    // The service replaces an item with the same attributes, so a key never has two items.
    const bool stored = secret_password_store_sync (&itemSchema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(),
                                                    value.toRawUTF8(), nullptr, &error,
                                                    "service", serviceName, "account", key.toRawUTF8(), nullptr);
    if (stored && error == nullptr)
        return juce::Result::ok();

    return failure ("Could not save to the system keyring", error);
}

juce::String SecretServiceStore::getSecret (const juce::String& key)
{
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync (&itemSchema(), nullptr, &error,
                                                 "service", serviceName,
                                                 "account", key.toRawUTF8(), nullptr);
    // The error is dropped unread: a failed lookup also leaves secret null, so it looks the same
    // to the caller as a key that was never stored.
    dropError (error);

    if (secret == nullptr)
        return {};

    // Copied before the buffer goes back to libsecret, which wipes it as it frees it.
    auto result = juce::String::fromUTF8 (secret);
    secret_password_free (secret);
    return result;
}

juce::Result SecretServiceStore::clearSecret (const juce::String& key)
{
    GError* error = nullptr;
    // False without an error means there was nothing to delete.
    secret_password_clear_sync (&itemSchema(), nullptr, &error,
                                "service", serviceName, "account", key.toRawUTF8(), nullptr);
    if (error == nullptr)
        return juce::Result::ok();

    return failure ("Could not remove from the system keyring", error);
}

bool SecretServiceStore::sessionBusExists()
{
    // Without either of these GLib would try to autolaunch a bus of its own, which outlives us.
    if (juce::SystemStats::getEnvironmentVariable ("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
        return true;

    const auto runtimeDir = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    return runtimeDir.isNotEmpty() && juce::File (runtimeDir).getChildFile ("bus").exists();
}

bool SecretServiceStore::probe()
{
    // Has to come before the first libsecret call, since connecting is what would make GLib start
    // a bus.
    if (! sessionBusExists())
        return false;

    GError* error = nullptr;
    SecretService* service = secret_service_get_sync (SECRET_SERVICE_NONE, nullptr, &error);
    dropError (error);

    if (service == nullptr)
        return false;

    // dropError got a copy of the pointer, so this one may still point at a freed error; GLib
    // wants it null before the next call.
    error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT,
                                                                     SECRET_COLLECTION_NONE, nullptr, &error);
    dropError (error);

    // A null collection means that no default one exists or that asking failed. The lock state is
    // read while the reference is still held.
    const bool usable = collection != nullptr && ! secret_collection_get_locked (collection);

    if (collection != nullptr)
        g_object_unref (collection);

    g_object_unref (service);
    return usable;
}

int SecretServiceStore::countItems (const juce::String& key)
{
    GError* error = nullptr;
    // SECRET_SEARCH_ALL makes duplicates show up; without it the search stops at the first match.
    GList* items = secret_password_search_sync (&itemSchema(), SECRET_SEARCH_ALL, nullptr, &error,
                                                "service", serviceName,
                                                "account", key.toRawUTF8(), nullptr);
    dropError (error);

    // A null list has length 0, so a failed search counts as no items.
    const int count = (int) g_list_length (items);
    g_list_free_full (items, g_object_unref);
    return count;
}
