#pragma once

#include "document/AudioDocument.h"
#include "document/Selection.h"

#include <juce_core/juce_core.h>

class PluginManager;

// The ".qel" project file: a ZIP archive holding the document's source audio coded losslessly,
// the source audio of its effects and a JSON manifest with everything else. Both functions run
// on the message thread and report failure as false plus one sentence in error.
namespace DocumentIO
{
// Writes target; on failure the target is as it was. The document is not changed: marking it
// clean and adopting the file are the caller's steps after true.
bool saveDocument (const AudioDocument& doc, const juce::File& target, Selection selection, juce::String& error);

// Replaces the document's whole state with the project's, sets its file and the selection,
// and appends a sentence to warnings for each effect that needs attention. On failure none of
// them changes.
bool loadDocument (const juce::File& file, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                   juce::StringArray& warnings, juce::String& error);
}
