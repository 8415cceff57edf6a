#pragma once

// What a dropped audio clip does to the document. Scoped: Overdub is also an effect's name.
enum class SnippetDropMode
{
    Insert = 0,           // at the drop position
    ReplaceSelection = 1, // the current selection; the position is not used
    Overdub = 2           // mixed in from the drop position as an overdub effect
};
