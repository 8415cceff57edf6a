/*
 * Builds the JSON bodies of feedback and usage events and posts them for AuthClient. User feedback
 * needs a signed-in session with a fresh token; install events and agent feedback go with a token
 * if one can be had and without it otherwise, but need an install id. Each body wraps its content
 * in "data". The two kinds of feedback count only status 200 as success and put a text for the
 * user in error otherwise.
 */
#include "services/AccountEvents.h"
#include "services/AuthClient.h"
#include "services/AuthErrors.h"
#include "services/JsonText.h"

#include <juce_events/juce_events.h>

namespace
{
const juce::String unreachable = "Could not reach the Dor EZ servers.";

std::string releaseChannelAsGiven()
{
    // Only an unset variable gives "stable"; one set to an empty text is passed on empty.
    const char* value = std::getenv ("DOREZ_RELEASE_CHANNEL");
    return value != nullptr ? std::string (value) : std::string ("stable");
}

std::string systemName()
{
    return jsontext::utf8 (juce::SystemStats::getOperatingSystemName());
}
} // namespace

nlohmann::json telemetryContext()
{
    // Each inner pair starts with a string, so nlohmann makes the outer list an object rather than
    // an array.
    return { { "os", systemName() }, { "platform", "linux" }, { "channel", releaseChannelAsGiven() } };
}

void addAppVersion (nlohmann::json& object)
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        object["appVersion"] = jsontext::utf8 (app->getApplicationVersion());
}

bool AuthClient::submitFeedback (const juce::String& message, const juce::String& category, juce::String& error)
{
    // Stays empty unless the refresh ends fresh, so a failed refresh is told as not being signed
    // in.
    juce::String idToken;
    if (refreshIfNeeded() == fresh)
        idToken = session().idToken;

    if (idToken.isEmpty())
    {
        error = "You are not signed in.";
        return false;
    }

    nlohmann::json data { { "category", jsontext::utf8 (category) },
                          { "context", { { "channel", releaseChannelAsGiven() }, { "os", systemName() } } },
                          { "message", jsontext::utf8 (message) } };
    addAppVersion (data);

    long status = 0;
    std::string answer;
    if (! post (config.functionsBase + "/submitFeedback", "application/json",
                jsontext::compact ({ { "data", data } }), idToken, status, answer))
    {
        error = unreachable;
        return false;
    }

    if (status == 200)
        return true;

    // A 403 gets the verification text whatever the answer says; with another status, a
    // description containing "verif" in either case does, such as "Email not verified".
    const auto described = autherrors::describeAuthError (answer);
    error = (status == 403 || described.containsIgnoreCase ("verif"))
        ? juce::String ("Please verify your email address before sending feedback.")
        : described;
    return false;
}

juce::String AuthClient::bearerForEvent()
{
    // A signed-out user's event goes without a token and without a refresh attempt.
    if (session().idToken.isEmpty() || refreshIfNeeded() != fresh)
        return {};
    // Read again after the refresh, which may have replaced the token tested above.
    return session().idToken;
}

void AuthClient::recordInstall (const juce::String& installId)
{
    if (installId.isEmpty())
        return;

    nlohmann::json event { { "context", telemetryContext() }, { "type", "install" } };
    // Must come before body is built, since body takes a copy of event.
    addAppVersion (event);
    const nlohmann::json body { { "data", { { "event", event }, { "installId", jsontext::utf8 (installId) } } } };

    long status = 0;
    std::string answer;
    // Result, status and answer are dropped: a failed install event is neither reported nor tried
    // again here.
    post (config.functionsBase + "/recordTelemetry", "application/json", jsontext::compact (body),
          bearerForEvent(), status, answer);
}

bool AuthClient::submitAgentFeedback (const juce::String& installId, const juce::String& rating,
                                      const juce::String& conversationId,
                                      const std::vector<std::pair<juce::String, juce::String>>& messages,
                                      juce::String& error)
{
    if (installId.isEmpty())
    {
        error = "No install id.";
        return false;
    }

    // Made an array explicitly, so an empty conversation is sent as [] and not as null.
    auto messageList = nlohmann::json::array();
    for (auto& [role, text] : messages)
        messageList.push_back ({ { "role", jsontext::utf8 (role) }, { "text", jsontext::utf8 (text) } });

    nlohmann::json event { { "context", telemetryContext() },
                           { "messages", messageList },
                           { "rating", jsontext::utf8 (rating) },
                           { "type", "agentFeedback" } };
    // Without an id the key is left out altogether rather than sent empty.
    if (conversationId.isNotEmpty())
        event["conversationId"] = jsontext::utf8 (conversationId);
    addAppVersion (event);

    const nlohmann::json body { { "data", { { "event", event }, { "installId", jsontext::utf8 (installId) } } } };

    long status = 0;
    std::string answer;
    if (! post (config.functionsBase + "/recordTelemetry", "application/json", jsontext::compact (body),
                bearerForEvent(), status, answer))
    {
        error = unreachable;
        return false;
    }

    if (status == 200)
        return true;

    // The server answered but refused; a post that got no answer has returned above with its own
    // text.
    error = autherrors::describeAuthError (answer);
    return false;
}
