/*
 * Makes the random values and the hashed challenge for a browser sign-in, and reads the claims out
 * of an id token. Both directions share the URL form of base64, which has - and _ for + and / and
 * no padding. Decoding does not throw on malformed text: decodeIdToken returns claims that are not
 * valid, and the caller must check that flag.
 */
#include "services/AuthTokens.h"

#include <cmath>
#include <juce_cryptography/juce_cryptography.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>

namespace
{
// One device per thread, so threads that draw bytes at the same time share no state and need no
// lock.
std::random_device& threadRandomDevice()
{
    thread_local std::random_device device;
    return device;
}

uint8_t nextRandomByte()
{
    return (uint8_t) (threadRandomDevice()() & 0xff);
}

// Claim "exp" in seconds to milliseconds; absurd values are clamped instead of overflowing.
juce::int64 expiryMillis (const nlohmann::json& exp)
{
    constexpr juce::int64 maxSeconds = std::numeric_limits<juce::int64>::max() / 1000;

    // Tested first because is_number_integer() is also true for unsigned values, and one above the
    // signed range would turn negative there. An exp of 1700000000 becomes 1700000000000.
    if (exp.is_number_unsigned())
        return (juce::int64) std::min<uint64_t> (exp.get<uint64_t>(), (uint64_t) maxSeconds) * 1000;

    if (exp.is_number_integer())
        return juce::jlimit (-maxSeconds, maxSeconds, exp.get<juce::int64>()) * 1000;

    if (exp.is_number_float())
    {
        const double seconds = std::trunc (exp.get<double>());
        if (! std::isfinite (seconds))
            return 0;
        return (juce::int64) juce::jlimit (-(double) maxSeconds, (double) maxSeconds, seconds) * 1000;
    }

    return 0;
}

// Empty parts are kept, so "a..b" gives three parts and "a.b" two; decodeIdToken relies on that
// count.
juce::StringArray splitAtDots (const juce::String& text)
{
    juce::StringArray parts;
    int start = 0;
    for (;;)
    {
        const int dot = text.indexOfChar (start, '.');
        if (dot < 0)
        {
            parts.add (text.substring (start));
            return parts;
        }
        parts.add (text.substring (start, dot));
        start = dot + 1;
    }
}

bool isStandardBase64Char (juce::juce_wchar c)
{
    // The bound of 128 keeps out accented and other non-ASCII letters, which isLetterOrDigit may
    // accept.
    return (c < 128 && juce::CharacterFunctions::isLetterOrDigit (c)) || c == '+' || c == '/' || c == '=';
}
} // namespace

namespace auth
{
juce::String base64UrlEncode (const void* data, size_t size)
{
    return juce::Base64::toBase64 (data, size)
        .replaceCharacter ('+', '-')
        .replaceCharacter ('/', '_')
        .removeCharacters ("=");
}

juce::MemoryBlock base64UrlDecode (const juce::String& text)
{
    auto standard = text.replaceCharacter ('-', '+').replaceCharacter ('_', '/');
    // Restores the padding that the URL form drops: six characters get "==", seven get "=".
    while (standard.length() % 4 != 0)
        standard << "=";

    for (auto c : standard)
        if (! isStandardBase64Char (c))
            return {};

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, standard))
        return {};

    return decoded.getMemoryBlock();
}

juce::String generateCodeVerifier()
{
    // 32 bytes encode to 43 characters once the padding is gone.
    uint8_t bytes[32];
    for (auto& b : bytes)
        b = nextRandomByte();
    return base64UrlEncode (bytes, sizeof (bytes));
}

juce::String codeChallengeFor (const juce::String& verifier)
{
    // The hash covers the verifier's text as it is sent, not the random bytes behind it; otherwise
    // the two would not match when compared.
    const auto utf8 = verifier.toStdString();
    const auto digest = juce::SHA256 (utf8.data(), utf8.size()).getRawData();
    return base64UrlEncode (digest.getData(), digest.getSize());
}

juce::String generateState()
{
    juce::String state;
    // Padding each byte to two digits keeps the length at 32 characters: 7 becomes "07".
    for (int i = 0; i < 16; ++i)
        state << juce::String::toHexString (nextRandomByte()).paddedLeft ('0', 2);
    return state;
}

TokenClaims decodeIdToken (const juce::String& token)
{
    const auto parts = splitAtDots (token);
    if (parts.size() != 3)
        return {};

    const auto payload = base64UrlDecode (parts[1]);
    if (payload.isEmpty())
        return {};

    const auto* bytes = static_cast<const char*> (payload.getData());
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // fails the next test.
    const auto json = nlohmann::json::parse (bytes, bytes + payload.getSize(), nullptr, false);
    if (! json.is_object())
        return {};

    auto stringClaim = [&json] (const char* name)
    {
        auto it = json.find (name);
        return it != json.end() && it->is_string() ? juce::String::fromUTF8 (it->get<std::string>().c_str())
                                                   : juce::String();
    };

    TokenClaims claims;
    claims.subject = stringClaim ("sub");
    claims.email = stringClaim ("email");
    claims.name = stringClaim ("name");

    if (auto exp = json.find ("exp"); exp != json.end())
        claims.expiry = expiryMillis (*exp);

    // Only the subject decides: a token without email, name or exp is still valid, one without
    // "sub" is not.
    claims.valid = claims.subject.isNotEmpty();
    return claims;
}
} // namespace auth
