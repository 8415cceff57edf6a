#include "services/ApiAddress.h"

namespace
{
bool isIPv4Loopback (const juce::String& host)
{
    const auto parts = juce::StringArray::fromTokens (host, ".", {});
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || ! part.containsOnly ("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

// The host of an http address's authority, without its port; empty when there is a user name.
juce::String hostOf (const juce::String& authority)
{
    if (authority.containsChar ('@'))
        return {};
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);
    return authority.upToFirstOccurrenceOf (":", false, false);
}
}

namespace ApiAddress
{
bool mayCarryKey (const juce::String& url)
{
    // A blank or a backslash would let the transfer library read another host than this check.
    for (auto p = url.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == '\\' || *p == 0x7f)
            return false;

    if (url.startsWithIgnoreCase ("https://"))
        return url.length() > 8;
    if (! url.startsWithIgnoreCase ("http://"))
        return false;

    const auto rest = url.substring (7);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto host = hostOf (authority).toLowerCase();
    return host == "localhost" || host == "[::1]" || isIPv4Loopback (host);
}
}
