#include "ui/timeline/SnippetDrag.h"

namespace snippetdrag
{
Description parse (const juce::var& description)
{
    if (! description.isString())
        return {};
    const auto text = description.toString();
    Kind kind = Kind::none;
    juce::String number;
    if (text.startsWith ("snippet-audio:"))
    {
        kind = Kind::audioClip;
        number = text.fromFirstOccurrenceOf ("snippet-audio:", false, false);
    }
    else if (text.startsWith ("snippet-fx:"))
    {
        kind = Kind::effectChain;
        number = text.fromFirstOccurrenceOf ("snippet-fx:", false, false);
    }

    // Only a plain index that fits an int names a snippet: a malformed description (letters,
    // a sign, an overflowing number) would otherwise drop some other snippet.
    if (kind == Kind::none || number.isEmpty() || number.length() > 9 || ! number.containsOnly ("0123456789"))
        return {};
    return { kind, number.getIntValue() };
}

juce::PopupMenu dropMenu (bool insideSelection)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Insert here");
    if (insideSelection)
        menu.addItem (2, "Replace selection");
    menu.addItem (3, "Overdub");
    return menu;
}

std::optional<SnippetDropMode> modeForMenuId (int id)
{
    switch (id)
    {
        case 1:
            return SnippetDropMode::Insert;
        case 2:
            return SnippetDropMode::ReplaceSelection;
        case 3:
            return SnippetDropMode::Overdub;
        default:
            return std::nullopt;
    }
}
} // namespace snippetdrag
