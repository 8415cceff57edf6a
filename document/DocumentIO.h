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

// A load in two parts, so that a long project's audio is read and decoded off the message
// thread: prepareLoad reads the archive, checks the manifest and decodes the source's audio on
// any thread, without the document, from the archive's entry straight into the budgeted storage
// as a sound file opens (in memory within the budget, else in the disk cache; no room in either,
// like running out of memory, is a failure in plain words), and
// finishLoad makes the effects (plug-ins are made on the message thread), notes and beat grid
// and replaces the document's state with them on the message thread, once per prepared load.
struct PreparedLoad;
// Null, with error set, when the file is no project the program can open.
std::shared_ptr<PreparedLoad> prepareLoad (const juce::File& file, juce::String& error);
// As loadDocument below, from a prepared load; false only when memory ran out.
bool finishLoad (PreparedLoad& load, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                 juce::StringArray& warnings, juce::String& error);

// Both parts at once, on the message thread: replaces the document's whole state with the
// project's, sets its file and the selection, and appends a sentence to warnings for each
// effect that needs attention. On failure none of them changes.
bool loadDocument (const juce::File& file, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                   juce::StringArray& warnings, juce::String& error);
}
