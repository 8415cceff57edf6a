#pragma once

#include "services/AuthClient.h"

#include <juce_core/juce_core.h>

namespace qel::release
{
struct Status
{
    bool ok = false;
    bool updateRequired = false;
    bool updateAvailable = false;
    juce::String latestVersion;
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::String message;
};

/** Asks the release service about this version; blocks up to 30 seconds. Any failure gives
    a status whose `ok` is false.
*/
Status check (const juce::String& currentVersion);
Status check (const juce::String& currentVersion, const AuthConfig& config);

/** The answer of the service, as read from a successful response body. */
Status parseAnswer (const std::string& body);
} // namespace qel::release
