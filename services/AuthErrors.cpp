/*
 * Reads the error code out of a service's JSON answer and turns it into a sentence for the user,
 * with the code itself as the text when it is not a known one.
 */
#include "services/AuthErrors.h"
#include "services/JsonText.h"

namespace autherrors
{
juce::String authErrorCode (const std::string& answer)
{
    return jsontext::stringAt (jsontext::parse (answer), { "error", "message" });
}

juce::String describeAuthError (const std::string& answer)
{
    const auto code = authErrorCode (answer);

    // Compares beginnings, so a code followed by further detail, such as
    // "TOO_MANY_ATTEMPTS_TRY_LATER", still finds its sentence.
    auto beginsWithAny = [&code] (std::initializer_list<const char*> prefixes)
    {
        for (auto* prefix : prefixes)
            if (code.startsWith (prefix))
                return true;
        return false;
    };

    if (beginsWithAny ({ "EMAIL_NOT_FOUND", "INVALID_PASSWORD", "INVALID_LOGIN_CREDENTIALS" }))
        return "That email and password did not match an account.";
    if (beginsWithAny ({ "USER_DISABLED" }))
        return "This account has been disabled.";
    if (beginsWithAny ({ "TOKEN_EXPIRED", "USER_NOT_FOUND", "INVALID_REFRESH_TOKEN" }))
        return "Your session has expired. Please sign in again.";
    if (beginsWithAny ({ "TOO_MANY_ATTEMPTS" }))
        return "Too many attempts. Try again in a few minutes.";
    if (code.isNotEmpty())
        return code;

    // Reached only without a code: a JSON object such as {} counts as a rejection, while an HTML
    // page or an empty body counts as unreadable.
    return jsontext::parse (answer).is_object() ? "The server rejected the request."
                                                : "The server returned an unreadable response.";
}
} // namespace autherrors
