#include "document/JsonText.h"

#include <limits>

namespace
{
// Counts brackets outside strings; the parser decides everything else about the text.
bool nestingWithinLimit (const char* text, size_t size)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > JsonText::maxNesting)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return true;
}
}

namespace JsonText
{
bool parse (const void* data, size_t size, juce::var& out)
{
    auto text = static_cast<const char*> (data);
    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (text))
    {
        text += 3;
        size -= 3;
    }
    if (size == 0 || size > (size_t) std::numeric_limits<int>::max())
        return false;
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size) || ! nestingWithinLimit (text, size))
        return false;

    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), parsed).failed())
        return false;
    out = std::move (parsed);
    return true;
}
}
