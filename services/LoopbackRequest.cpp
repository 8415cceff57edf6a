/*
 * Turns the raw bytes of an HTTP request into the ticket and state of a sign-in callback. The
 * request is checked as UTF-8, narrowed to its target, its query and single parameters, and only
 * then percent-decoded and checked again. The steps before decoding pass views into the caller's
 * buffer, which must outlive the parse; the result holds its own strings.
 */
#include "services/LoopbackRequest.h"

#include <vector>

namespace loopback
{
namespace
{
    int hexValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Malformed or cut-off escapes stay as they are: "%zz" keeps all three characters. "%2B" gives
    // 2 and 11, so (2 << 4) | 11 = 0x2b, a plus that is not read again as a space.
    std::string percentDecode (std::string_view text)
    {
        std::string decoded;
        for (size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '+')
            {
                decoded += ' ';
                continue;
            }

            if (text[i] == '%' && i + 2 < text.size())
            {
                const int high = hexValue (text[i + 1]), low = hexValue (text[i + 2]);
                if (high >= 0 && low >= 0)
                {
                    decoded += (char) ((high << 4) | low);
                    i += 2;
                    continue;
                }
            }
            decoded += text[i];
        }
        return decoded;
    }

    // With no space after the target, as in a request cut short, all remaining bytes count as the
    // target.
    std::string_view requestTarget (std::string_view request)
    {
        const auto get = request.find ("GET ");
        if (get == std::string_view::npos)
            return {};

        const auto start = get + 4;
        const auto end = request.find (' ', start);
        return request.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start);
    }

    std::string_view queryOf (std::string_view target)
    {
        const auto question = target.find ('?');
        if (question == std::string_view::npos)
            return {};

        const auto query = target.substr (question + 1);
        return query.substr (0, query.find ('#'));
    }

    std::vector<std::string_view> splitAt (std::string_view text, char separator)
    {
        std::vector<std::string_view> pieces;
        // With <=, text that is empty or ends in the separator still yields a final empty piece.
        for (size_t start = 0; start <= text.size();)
        {
            const auto end = std::min (text.find (separator, start), text.size());
            pieces.push_back (text.substr (start, end - start));
            start = end + 1;
        }
        return pieces;
    }
} // namespace

bool isValidUtf8 (std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size())
    {
        const auto lead = (unsigned char) bytes[i];
        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        // How many continuation bytes the lead announces, and the bits it carries itself.
        const int extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2
            : (lead & 0xf8) == 0xf0                                         ? 3
                                                                            : 0;
        if (extra == 0)
            return false;

        // The shift leaves the lead's own bits: a mask of 0x1f, 0x0f or 0x07 for one, two or three
        // continuation bytes. E2 82 AC builds 0x2, then 0x82, then 0x20ac.
        uint32_t codePoint = lead & (0x7fu >> (extra + 1));

        if (i + (size_t) extra >= bytes.size())
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = (unsigned char) bytes[i + (size_t) k];
            if ((next & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3f);
        }

        // C0 AF decodes to 0x2f, below the 0x80 a two-byte form must reach, so this longer
        // spelling of a slash is refused.
        static constexpr uint32_t smallestOfLength[] = { 0, 0x80, 0x800, 0x10000 };
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (codePoint < smallestOfLength[extra] || codePoint > 0x10ffff || surrogate)
            return false;

        i += (size_t) extra + 1;
    }
    return true;
}

bool headEnds (std::string_view bytes)
{
    return bytes.find ("\r\n\r\n") != std::string_view::npos;
}

std::optional<CallbackQuery> parseCallbackRequest (std::string_view request)
{
    if (! isValidUtf8 (request))
        return std::nullopt;

    std::optional<std::string> ticket, state;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" stays part of a value instead
    // of separating parameters.
    for (auto parameter : splitAt (queryOf (requestTarget (request)), '&'))
    {
        const auto equals = parameter.find ('=');
        const auto name = percentDecode (parameter.substr (0, equals));
        const auto value = equals == std::string_view::npos ? std::string() : percentDecode (parameter.substr (equals + 1));

        // Decoding can produce bytes the first check never saw: "%FF" and "%00" are plain ASCII
        // until now.
        if (! isValidUtf8 (name) || ! isValidUtf8 (value))
            return std::nullopt;

        // An empty first value also counts as set, so a later one of the same name cannot replace
        // it.
        if (name == "ticket" && ! ticket)
            ticket = value;
        else if (name == "state" && ! state)
            state = value;
    }

    auto text = [] (const std::optional<std::string>& bytes)
    {
        return bytes ? juce::String::fromUTF8 (bytes->data(), (int) bytes->size()) : juce::String();
    };
    return CallbackQuery { text (ticket), text (state) };
}
} // namespace loopback
