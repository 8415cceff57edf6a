/*
 * Turns channel indices into labels and typed words back into indices. Labels come from the
 * layout's channel types and fall back to the 1-based number. A word is trimmed and lowercased,
 * then tried as a number, as left or right, as a name from the layout and last as a common alias;
 * the first kind that fits decides.
 */
#include "document/ChannelNames.h"

namespace
{
bool isInRange (const juce::AudioChannelSet& layout, int index)
{
    return index >= 0 && index < layout.size();
}

bool isPlainNumber (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

// The number part of "3", "ch3" or "ch 3", or an empty string when the token names no number.
juce::String numberPart (const juce::String& token)
{
    return token.startsWith ("ch") ? token.substring (2).trim() : token;
}

int indexForNumber (const juce::String& digits, int numChannels)
{
    // Long digit strings must not overflow into a valid index.
    const auto significant = digits.trimCharactersAtStart ("0");
    // Nine digits always fit an int. "007" becomes "7" and gives index 6, while "0" becomes empty,
    // reads as 0 and is refused.
    if (significant.length() > 9)
        return -1;
    const int value = significant.getIntValue();
    return (value >= 1 && value <= numChannels) ? value - 1 : -1;
}

// Only the layout's names are lowercased here, so token must arrive in lower case.
int indexOfNamedChannel (const juce::AudioChannelSet& layout, const juce::String& token)
{
    for (int c = 0; c < layout.size(); ++c)
    {
        const auto type = layout.getTypeOfChannel (c);
        if (juce::AudioChannelSet::getAbbreviatedChannelTypeName (type).toLowerCase() == token || juce::AudioChannelSet::getChannelTypeName (type).toLowerCase() == token)
            return c;
    }
    return -1;
}
}

namespace ChannelNames
{
juce::String shortName (const juce::AudioChannelSet& layout, int index)
{
    // Tested before the range, so a mono layout gives "M" for any index.
    if (layout.size() == 1)
        return "M";
    if (! isInRange (layout, index))
        return juce::String (index + 1);
    const auto name = juce::AudioChannelSet::getAbbreviatedChannelTypeName (layout.getTypeOfChannel (index));
    return name.isNotEmpty() ? name : juce::String (index + 1);
}

juce::String longName (const juce::AudioChannelSet& layout, int index)
{
    if (layout.size() == 1)
        return "Mono";
    const auto numbered = "Ch " + juce::String (index + 1);
    if (! isInRange (layout, index))
        return numbered;
    const auto type = layout.getTypeOfChannel (index);
    const auto name = juce::AudioChannelSet::getChannelTypeName (type);
    // Types from 128 up are discrete channels, which take the numbered form: index 4 gives "Ch 5".
    return ((int) type <= 127 && name.isNotEmpty()) ? name : numbered;
}

juce::String layoutDescription (const juce::AudioChannelSet& layout)
{
    return layout.isDiscreteLayout() ? juce::String (layout.size()) + "-channel" : layout.getDescription();
}

int channelIndexForToken (const juce::AudioChannelSet& layout, const juce::String& token)
{
    const auto t = token.trim().toLowerCase();
    if (t.isEmpty())
        return -1;

    const int n = layout.size();
    const auto digits = numberPart (t);
    // A number out of range ends the search with -1 and is not tried as a name.
    if (isPlainNumber (digits))
        return indexForNumber (digits, n);

    // Left and right go by position, whatever the layout calls its channels: "left" finds a mono
    // channel, "right" needs at least two.
    if (t == "left" || t == "l")
        return n >= 1 ? 0 : -1;
    if (t == "right" || t == "r")
        return n >= 2 ? 1 : -1;

    if (const int named = indexOfNamedChannel (layout, t); named >= 0)
        return named;

    // These give -1 when the layout has no such speaker.
    if (t == "center" || t == "centre" || t == "c")
        return layout.getChannelIndexForType (juce::AudioChannelSet::centre);
    if (t == "lfe" || t == "sub" || t == "subwoofer")
        return layout.getChannelIndexForType (juce::AudioChannelSet::LFE);
    return -1;
}
}
