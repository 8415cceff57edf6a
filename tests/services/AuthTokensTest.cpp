/*
 * Checks the base64url, code-challenge, random-string and ID-token functions of the auth namespace
 * by calling them directly, with no client or server running. Small helpers convert text to
 * base64url and back, so a test can write a payload as plain JSON and put it between two dots to
 * form a token. The token tests separate two outcomes: a readable payload with odd fields, which
 * keeps what could be read, and a malformed token, which yields nothing.
 */
#include "services/AuthTokens.h"
#include "FakeAccountServer.h"

#include <gtest/gtest.h>

namespace
{
juce::String encodeText (const std::string& text) { return auth::base64UrlEncode (text.data(), text.size()); }

std::string decodeText (const juce::String& text)
{
    const auto block = auth::base64UrlDecode (text);
    // The size is passed along because the decoded block has no terminating zero and may itself
    // contain zero bytes.
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

bool isBase64UrlAlphabet (const juce::String& text)
{
    return text.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
}
} // namespace

TEST (AuthTokens, Base64UrlReplacesPlusSlashAndDropsPadding)
{
    // Standard base64 of these bytes is "+/8=".
    const uint8_t bytes[] = { 0xfb, 0xff };
    // The bits 11111011 11111111 split into 111110, 111111 and 1111 filled up with zeros, which
    // are 62, 63 and 60. Those stand for "-", "_" and "8" in this alphabet, and the padding sign
    // that would follow is dropped.
    EXPECT_EQ (auth::base64UrlEncode (bytes, sizeof (bytes)), "-_8");

    const auto back = auth::base64UrlDecode ("-_8");
    ASSERT_EQ (back.getSize(), 2u);
    EXPECT_EQ (memcmp (back.getData(), bytes, 2), 0);

    // Lengths 0 to 4 cover each remainder of a division by three, and with it each amount of
    // dropped padding. The last text holds bytes that are not valid UTF-8.
    for (std::string text : { "", "a", "ab", "abc", "abcd", "\xff\xfe\xfd binary?" })
        EXPECT_EQ (decodeText (encodeText (text)), text);
}

TEST (AuthTokens, Base64UrlDecodeRejectsCharactersOutsideTheAlphabet)
{
    // One bad character voids the whole input: "ab$d" gives zero bytes and not the part decoded
    // before the sign.
    for (auto bad : { "ab$d", "ab cd", "abc\xc3\xa9" })
        EXPECT_EQ (auth::base64UrlDecode (juce::String::fromUTF8 (bad)).getSize(), 0u) << bad;
}

TEST (AuthTokens, CodeChallengeMatchesTheRfc7636Example)
{
    const uint8_t octets[] = { 116, 24, 223, 180, 151, 153, 224, 37, 79, 250, 96, 125, 216, 173, 187, 186,
                               22, 212, 37, 77, 105, 214, 191, 240, 91, 88, 5, 88, 83, 132, 141, 121 };
    const auto verifier = auth::base64UrlEncode (octets, sizeof (octets));
    EXPECT_EQ (verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ (auth::codeChallengeFor (verifier), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST (AuthTokens, VerifierAndStateHaveTheirFormsAndDiffer)
{
    const auto verifier = auth::generateCodeVerifier();
    // 32 random bytes are 256 bits, which take 43 characters of six bits each without padding. The
    // challenge below has the same length because a SHA-256 digest is 32 bytes too.
    EXPECT_EQ (verifier.length(), 43);
    EXPECT_TRUE (isBase64UrlAlphabet (verifier));
    EXPECT_NE (verifier, auth::generateCodeVerifier());

    const auto challenge = auth::codeChallengeFor (verifier);
    EXPECT_EQ (challenge.length(), 43);
    EXPECT_TRUE (isBase64UrlAlphabet (challenge));

    const auto state = auth::generateState();
    // Two hex digits for each byte, so 32 digits carry 128 bits.
    EXPECT_EQ (state.length(), 32);
    EXPECT_TRUE (state.containsOnly ("0123456789abcdef"));
    EXPECT_NE (state, auth::generateState());
}

TEST (AuthTokens, DecodesTheClaimsOfAnIdToken)
{
    const auto claims = auth::decodeIdToken (makeIdToken ("uid-7", "ada@example.com", "Ada L", 1700000000));
    EXPECT_TRUE (claims.valid);
    EXPECT_EQ (claims.subject, "uid-7");
    EXPECT_EQ (claims.email, "ada@example.com");
    EXPECT_EQ (claims.name, "Ada L");
    // The token gives seconds and the claims hold milliseconds.
    EXPECT_EQ (claims.expiry, 1700000000000LL);
}

TEST (AuthTokens, ExpiryCutsFractionsAndIgnoresOtherTypes)
{
    struct Case
    {
        const char* payload;
        bool valid;
        juce::int64 expiry;
        const char* email;
    };
    // The fraction is cut before scaling, so 1700000000.9 gives 1700000000000 and not 900 more. An
    // expiry written as a string, or missing, counts as 0 without making the token invalid; that
    // depends on a non-empty "sub". The largest unsigned 64-bit number is clamped to
    // 9223372036854775 seconds, which still fits after multiplying by 1000.
    const Case cases[] = {
        { R"({"sub":"u","exp":1700000000.9})", true, 1700000000000LL, "" },
        { R"({"sub":"u","exp":"1700000000"})", true, 0, "" },
        { R"({"sub":"u","email":42,"name":null})", true, 0, "" },
        { R"({"sub":"u","email":"x@y.z","exp":18446744073709551615})", true, 9223372036854775LL * 1000, "x@y.z" },
        { R"({"sub":"","exp":1})", false, 1000, "" },
        { R"({"email":"x@y.z"})", false, 0, "x@y.z" },
    };
    for (auto& c : cases)
    {
        // The token is accepted with bare "h" and "s" as its outer parts, so `valid` means that
        // the payload could be read, not that a signature was checked.
        const auto claims = auth::decodeIdToken ("h." + encodeText (c.payload) + ".s");
        EXPECT_EQ (claims.valid, c.valid) << c.payload;
        EXPECT_EQ (claims.expiry, c.expiry) << c.payload;
        EXPECT_EQ (claims.email, c.email) << c.payload;
    }
}

TEST (AuthTokens, MalformedTokensAreInvalidAndEmpty)
{
    // This payload decodes well by itself, so the first three tokens can fail only by their shape.
    const auto payload = encodeText (R"({"sub":"u","email":"e"})");
    const juce::String malformed[] = {
        "h." + payload,              // two parts
        "h." + payload + ".s.extra", // four parts
        "h.." + payload,             // empty payload part
        "h.!!!notbase64.s",
        "h." + encodeText ("[1,2,3]") + ".s",
        "h." + encodeText ("not json") + ".s",
        "",
    };
    for (auto& token : malformed)
    {
        // Unlike the rows without a subject in the test above, which keep their email and expiry,
        // these must leave no claim behind.
        const auto claims = auth::decodeIdToken (token);
        EXPECT_FALSE (claims.valid) << token;
        EXPECT_EQ (claims.subject, "") << token;
        EXPECT_EQ (claims.email, "") << token;
        EXPECT_EQ (claims.expiry, 0) << token;
    }
}
