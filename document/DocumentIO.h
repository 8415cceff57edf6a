#pragma once

#include "document/AudioDocument.h"
#include "document/Selection.h"

#include <juce_core/juce_core.h>

class PluginManager;

// The ".qel" project file: a ZIP archive holding the document's source audio coded losslessly,
// the source audio of its effects and a JSON manifest with everything else. Failures are
// reported as false plus one sentence in error.
namespace DocumentIO
{
// A save in two parts, so that a long document's audio is coded and written off the message
// thread: prepareSave takes everything the file will hold from the document (a share of the
// source's version, the manifest, the effects' audio coded), and writeSave codes the source's
// audio and replaces the target on any thread, once, without the document. Changes made to
// the document after prepareSave are not in the file.
struct PreparedSave;
std::shared_ptr<PreparedSave> prepareSave (const AudioDocument& doc, const juce::File& target, Selection selection);
// On failure the target is as it was. The document is not changed: marking it clean and
// adopting the file are the caller's steps after true.
bool writeSave (PreparedSave& save, juce::String& error);

// Both parts at once, on the message thread.
bool saveDocument (const AudioDocument& doc, const juce::File& target, Selection selection, juce::String& error);

// Replaces the document's whole state with the project's, sets its file and the selection,
// and appends a sentence to warnings for each effect that needs attention. On failure none of
// them changes.
bool loadDocument (const juce::File& file, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                   juce::StringArray& warnings, juce::String& error);
}
