#pragma once

#include <juce_core/juce_core.h>

/** Token helpers of the browser sign-in: base64url, PKCE (RFC 7636, S256), the state value
    and the claims of an ID token (RFC 7519; the signature is not examined).
*/
namespace auth
{
struct TokenClaims
{
    bool valid = false;
    juce::String subject;
    juce::String email;
    juce::String name;
    juce::int64 expiry = 0; /**< milliseconds since the epoch */
};

juce::String base64UrlEncode (const void* data, size_t size);
juce::MemoryBlock base64UrlDecode (const juce::String& text);

juce::String generateCodeVerifier();
juce::String codeChallengeFor (const juce::String& verifier);
juce::String generateState();

TokenClaims decodeIdToken (const juce::String& token);
} // namespace auth
