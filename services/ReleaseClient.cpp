/*
 * Asks the release service whether a version may still be used or has a successor, and turns the
 * reply into a Status. check builds a JSON request, posts it under the configured functions
 * address and hands a 2xx body to parseAnswer, which does no networking itself. A step that gives
 * up returns a default Status, so ok must be tested before the other fields.
 */
#include "services/ReleaseClient.h"
#include "services/Http.h"
#include "services/JsonText.h"

namespace
{
juce::String releaseChannel()
{
    const char* value = std::getenv ("DOREZ_RELEASE_CHANNEL");
    // Blanks alone count as unset: " beta " gives beta, "  " gives stable.
    const auto channel = value != nullptr ? juce::String::fromUTF8 (value).trim() : juce::String();
    return channel.isNotEmpty() ? channel : juce::String ("stable");
}

bool flagAt (const nlohmann::json& result, const char* key)
{
    // The type is tested before get, which would throw on a mismatch; 1 or "true" reads as false,
    // as a missing key does.
    auto it = result.find (key);
    return it != result.end() && it->is_boolean() && it->get<bool>();
}
} // namespace

namespace qel::release
{
Status check (const juce::String& currentVersion)
{
    return check (currentVersion, AuthConfig::fromEnvironment());
}

Status check (const juce::String& currentVersion, const AuthConfig& config, const std::atomic<bool>* cancel)
{
    if (config.projectId.isEmpty() || config.functionsBase.isEmpty())
        return {};

    const nlohmann::json body { { "data", { { "channel", jsontext::utf8 (releaseChannel()) }, { "currentVersion", jsontext::utf8 (currentVersion) }, { "platform", "linux" } } } };
    long status = 0;
    std::string answer;
    if (! qel::http::post (config.functionsBase + "/getReleaseStatus", "application/json",
                           juce::String::fromUTF8 (jsontext::compact (body).c_str()), {}, status, answer, cancel))
        return {};

    if (status < 200 || status > 299)
        return {};

    return parseAnswer (answer);
}

Status parseAnswer (const std::string& body)
{
    const auto json = jsontext::parse (body);
    if (! json.is_object())
        return {};

    auto result = json.find ("result");
    if (result == json.end() || ! result->is_object())
        return {};

    Status status;
    // An empty result object is still an answer: {"result": {}} gives ok true with both flags
    // false.
    status.ok = true;
    status.updateRequired = flagAt (*result, "updateRequired");
    status.updateAvailable = flagAt (*result, "updateAvailable");
    status.latestVersion = jsontext::stringAt (*result, { "latestVersion" });
    status.downloadUrl = jsontext::stringAt (*result, { "downloadUrl" });
    status.releaseNotes = jsontext::stringAt (*result, { "releaseNotes" });
    status.message = jsontext::stringAt (*result, { "message" });
    return status;
}
} // namespace qel::release
