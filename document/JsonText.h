#pragma once

#include <juce_core/juce_core.h>

// Reading JSON that comes from a file the user can hand us (a project manifest, the snippets
// index). JUCE's own parser recurses once per nesting level, overflows on long integers and
// asserts on bytes that are not UTF-8; this one parses without recursion, in time linear in the
// text, and hands back the same juce::var values (whole numbers as int when they fit, else
// int64; object members in file order).
namespace JsonText
{
// Deeper than any file the program writes, far shallower than what would exhaust a stack.
constexpr int maxNesting = 256;

// Far more members in one object, and more names of members in one text, than any file the
// program writes has; looking members up by name stays cheap within them.
constexpr int maxMembers = 1024;
constexpr int maxDistinctKeys = 4096;

// Parses UTF-8 JSON (a leading byte-order mark is skipped). False, with out untouched, for
// text that is not UTF-8 JSON, nests deeper than maxNesting or passes a member bound.
bool parse (const void* data, size_t size, juce::var& out);

// Whole numbers from values read from a file: doubles are clamped before they are converted
// (out-of-range conversions are undefined), strings read as JUCE reads them.
int toInt (const juce::var& value, int fallback);
juce::int64 toInt64 (const juce::var& value, juce::int64 fallback);
}
