#pragma once

#include <juce_core/juce_core.h>
#include <optional>
#include <string>
#include <string_view>

/** What the browser sends back to the sign-in listener: one HTTP request head, read as raw bytes
    off a socket that anyone on this machine can reach. Nothing here trusts the bytes: they become
    text only after they have been checked to be UTF-8.
*/
namespace loopback
{
/** Strict UTF-8: no overlong forms, surrogates, code points above U+10FFFF or NUL bytes. */
bool isValidUtf8 (std::string_view bytes);

/** True once the bytes hold the blank line that ends a request head. */
bool headEnds (std::string_view bytes);

struct CallbackQuery
{
    juce::String ticket; /**< empty when absent */
    juce::String state;
};

/** The "ticket" and "state" query parameters of the request target after the first "GET ",
    percent-decoded ("+" reads as a space), the first of each name winning. Nothing when the
    request, or a decoded parameter, is not UTF-8.
*/
std::optional<CallbackQuery> parseCallbackRequest (std::string_view request);
} // namespace loopback
