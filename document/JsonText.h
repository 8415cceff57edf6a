#pragma once

#include <juce_core/juce_core.h>

// Reading JSON that comes from a file the user can hand us (a project manifest, the snippets
// index). JUCE's parser recurses once per nesting level and asserts on bytes that are not
// UTF-8, so both are checked before it sees the text.
namespace JsonText
{
    // Deeper than any file the program writes, far shallower than what would exhaust a stack.
    constexpr int maxNesting = 256;

    // Parses UTF-8 JSON (a leading byte-order mark is skipped). False, with out untouched, for
    // bytes that are not UTF-8, nesting deeper than maxNesting or a syntax error.
    bool parse (const void* data, size_t size, juce::var& out);
}
