#pragma once

#include <juce_core/juce_core.h>

/** Token helpers of the browser sign-in: base64url, PKCE (RFC 7636, S256), the state value
    and the claims of an ID token (RFC 7519; the signature is not examined).
*/
namespace auth
{
/** What an ID token says about its user. */
struct TokenClaims
{
    bool valid = false;     /**< false: the token could not be read. */
    juce::String subject;   /**< The user's id ("sub"). */
    juce::String email;     /**< The user's email address, when given. */
    juce::String name;      /**< The user's display name, when given. */
    juce::int64 expiry = 0; /**< milliseconds since the epoch */
};

/** base64url without padding. */
juce::String base64UrlEncode (const void* data, size_t size);

/** Decodes base64url with or without padding; empty for text that is not base64url. */
juce::MemoryBlock base64UrlDecode (const juce::String& text);

/** A fresh PKCE code verifier from the system's secure random source. */
juce::String generateCodeVerifier();

/** The S256 challenge for a verifier. */
juce::String codeChallengeFor (const juce::String& verifier);

/** A fresh random state value that ties the browser's answer to this sign-in. */
juce::String generateState();

/** The claims of an ID token's payload; invalid when the token is not a readable JWT. */
TokenClaims decodeIdToken (const juce::String& token);
} // namespace auth
