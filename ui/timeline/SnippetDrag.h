#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// How a dropped audio snippet goes into the document.
enum class SnippetDropMode
{
    Insert = 0,
    ReplaceSelection = 1,
    Overdub = 2
};

namespace snippetdrag
{
enum class Kind
{
    none,
    audioClip,
    effectChain
};

struct Description
{
    Kind kind = Kind::none;
    int index = -1;
};

// Reads the snippets panel's drag description ("snippet-audio:<index>" or "snippet-fx:<index>").
// Anything else, including a description that is not text or whose index is not a plain
// non-negative number, is none (index -1).
Description parse (const juce::var& description);

// The menu shown when an audio clip is dropped: "Replace selection" only inside a selection.
juce::PopupMenu dropMenu (bool insideSelection);
// The drop mode of a menu id; nothing for a dismissed menu or an unknown id.
std::optional<SnippetDropMode> modeForMenuId (int id);
} // namespace snippetdrag
