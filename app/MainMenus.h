#pragma once

#include "app/MainCommands.h"

#include <juce_audio_processors/juce_audio_processors.h>

// The main window's menus, built afresh each time the menu bar asks, from the command state,
// the command manager (for the registered commands' names, keys and active states) and the
// known plug-ins the Effects menu lists (id 6000 + i is entry i).
namespace MainMenus
{
enum MenuIndex : int
{
    fileMenu = 0,
    editMenu = 1,
    effectsMenu = 2,
    helpMenu = 3
};

// "File", "Edit", "Effects", "Help".
juce::StringArray menuBarNames();

// Menu 0 to 3; an empty menu for any other index.
juce::PopupMenu build (int index, const CommandState& state, juce::ApplicationCommandManager& commands,
                       const juce::Array<juce::PluginDescription>& knownPlugins);

// The Edit menu's texts for Undo and Redo: the word alone, or followed by the step's name.
juce::String undoText (const CommandState& state);
juce::String redoText (const CommandState& state);

// A key as the menus show it: "Ctrl+Shift+Z", "Ctrl+,", "Delete".
juce::String shortcutText (const juce::KeyPress& key);

// An Effects menu row of a known plug-in: its name, two spaces and its format in brackets.
juce::String pluginItemText (const juce::PluginDescription& description);
} // namespace MainMenus
