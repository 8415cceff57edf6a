/*
 * Checks with tables of raw bytes which text counts as UTF-8, and which ticket and state come out
 * of a request's first line. A request without these fields still parses, to empty strings,
 * whereas one with invalid UTF-8 in its query yields no result at all.
 */
#include "services/LoopbackRequest.h"

#include <gtest/gtest.h>

TEST (LoopbackRequest, OnlyStrictUtf8CountsAsText)
{
    using namespace std::string_literals;
    struct Case
    {
        // A std::string rather than a char pointer, so that the row "a\0b"s keeps all three bytes;
        // a pointer would end the text at the NUL.
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        { "", true },
        { "GET /?ticket=abc HTTP/1.1\r\n\r\n", true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91 \xf4\x8f\xbf\xbf", true }, // up to U+10FFFF
        { "\xff", false },
        { "\x80", false },             // continuation without a lead
        { "\xc3", false },             // cut short
        { "\xf0\x9f\x94", false },     // cut short
        { "\xc3\x28", false },         // bad continuation
        { "\xc0\xaf", false },         // overlong "/"
        { "\xe0\x80\xaf", false },     // overlong "/"
        { "\xed\xa0\x80", false },     // surrogate
        { "\xf4\x90\x80\x80", false }, // above U+10FFFF
        { "a\0b"s, false },            // NUL would end the text early
    };
    for (const auto& c : cases)
        EXPECT_EQ (loopback::isValidUtf8 (c.bytes), c.valid) << testing::PrintToString (c.bytes);
}

TEST (LoopbackRequest, TicketAndStateComeFromTheQueryOfTheRequestTarget)
{
    struct Case
    {
        const char* request;
        const char* ticket;
        const char* state;
    };
    // In the second row %2B becomes a plus and a bare + a space, so t%2B1+x reads as "t+1 x".
    // Broken escapes such as %zz stay as written, the first of two tickets wins, and what follows
    // # is ignored.
    const Case cases[] = {
        { "GET /done?ticket=t1&state=s1 HTTP/1.1\r\nHost: x\r\n\r\n", "t1", "s1" },
        { "GET /done?state=s1&other&ticket=t%2B1+x HTTP/1.1\r\n\r\n", "t+1 x", "s1" },
        { "GET /done?ticket=first&ticket=second HTTP/1.1\r\n\r\n", "first", "" },
        { "GET /done?ticket=t1#state=s1 HTTP/1.1\r\n\r\n", "t1", "" },
        { "GET /done?ticket=%zz%4 HTTP/1.1\r\n\r\n", "%zz%4", "" },
        { "GET /favicon.ico HTTP/1.1\r\n\r\n", "", "" },
        { "POST /done HTTP/1.1\r\n\r\nticket=t1", "", "" },
        { "GET /done?ticket=%C3%A9", "\xc3\xa9", "" }, // a head cut at the limit still counts
    };
    for (const auto& c : cases)
    {
        const auto query = loopback::parseCallbackRequest (c.request);
        ASSERT_TRUE (query.has_value()) << c.request;
        EXPECT_EQ (query->ticket, juce::String::fromUTF8 (c.ticket)) << c.request;
        EXPECT_EQ (query->state, juce::String::fromUTF8 (c.state)) << c.request;
    }

    // Decoded bytes are checked too: %FF is plain ASCII until it is decoded, and the surrogate
    // %ED%A0%80 in state rejects the request although its ticket is well formed.
    for (const char* rejected : { "GET /done?ticket=\xff HTTP/1.1\r\n\r\n", "GET /done?ticket=%FF HTTP/1.1\r\n\r\n",
                                  "GET /done?state=%ED%A0%80&ticket=t HTTP/1.1\r\n\r\n" })
        EXPECT_FALSE (loopback::parseCallbackRequest (rejected).has_value()) << rejected;
}
