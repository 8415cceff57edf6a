#pragma once

#include "services/AuthClient.h"

#include <atomic>
#include <juce_core/juce_core.h>

namespace qel::release
{
/** What the release service says about a version. */
struct Status
{
    bool ok = false;              /**< false: no usable answer; the other fields are empty. */
    bool updateRequired = false;  /**< This version may no longer be used. */
    bool updateAvailable = false; /**< A newer version is out. */
    juce::String latestVersion;   /**< The newest version. */
    juce::String downloadUrl;     /**< Where to get it. */
    juce::String releaseNotes;    /**< What changed, as the service words it. */
    juce::String message;         /**< A note for the user, when the service has one. */
};

/** Asks the release service about this version; blocks up to 30 seconds. Any failure gives
    a status whose `ok` is false.
*/
Status check (const juce::String& currentVersion);

/** As check, with the account services' endpoints given; the call gives up early (`ok` false)
    once cancel is set.
*/
Status check (const juce::String& currentVersion, const AuthConfig& config,
              const std::atomic<bool>* cancel = nullptr);

/** The answer of the service, as read from a successful response body. */
Status parseAnswer (const std::string& body);
} // namespace qel::release
