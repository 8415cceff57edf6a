#pragma once

#include "document/Selection.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioDocument;
class FallbackCommandManager;

// One id space for everything the user can ask the main window to do: menus, keys, the effect
// picker and the time line's menu all end in the main component's doCommand with one of these.
namespace CommandIds
{
enum : int
{
    newFile = 1,
    openFile = 2,
    saveProject = 3,
    saveProjectAs = 4,
    exportAudio = 5, // a menu item only
    closeTab = 6,
    record = 7,
    settings = 8,
    about = 9,
    undo = 10,
    redo = 11,
    cut = 12,
    copy = 13,
    paste = 14,
    deleteSelection = 15,
    selectAll = 16,
    firstEffect = 20, // the effect catalogue, 20 to 45
    lastEffect = 45,
    convertToMono = 50,
    convertToStereo = 51,
    sampleRate = 52,
    surroundMix = 53,
    scanPlugins = 60,
    quickStart = 70,
    documentation = 71,
    privacyPolicy = 72,
    termsOfService = 73,
    firstPlugin = 6000, // 6000 + i: entry i of the known plug-ins last shown
    // The application object's own command (File menu, Ctrl+Q); not one of the main
    // component's commands.
    quit = juce::StandardApplicationCommandIDs::quit
};
} // namespace CommandIds

// What the commands' names and active states depend on, filled by the main component from its
// current tab whenever the framework asks.
struct CommandState
{
    bool hasTab = false;
    bool hasAudio = false; // the current document holds at least one sample
    int numChannels = 0;
    bool canUndo = false;
    bool canRedo = false;
    juce::String undoName; // the history's step names, empty when there is nothing to step
    juce::String redoName;
    bool hasSelection = false; // the current time-line selection is not empty
    bool clipboardHasAudio = false;
    bool recording = false;
    bool scanningPlugins = false;

    // The state for the current tab's document (null without a tab) and its selection; the
    // clipboard is read from the process-wide audio clipboard.
    static CommandState of (const AudioDocument* currentDocument, Selection selection,
                            bool recording, bool scanningPlugins);
};

namespace MainCommands
{
// The main component's registered commands, in registration order.
juce::Array<juce::CommandID> registeredIds();

bool isRegistered (int commandId);

// The table row of a registered command for the given state: name, description, category,
// default keys and whether it is active. False, and info untouched, for any other id.
bool fillCommandInfo (juce::CommandID commandId, const CommandState& state, juce::ApplicationCommandInfo& info);

// The application object's quit command as it is registered here: "Quit", Ctrl+Q.
juce::ApplicationCommandInfo quitCommandInfo();

// Registers the main component's commands and the quit command, makes target the fallback,
// resets the keys to the defaults and lets keyHost's key presses reach them.
void registerAll (FallbackCommandManager& manager, juce::ApplicationCommandTarget& target, juce::Component& keyHost);

// The catalogue effect ids, 20 to 45.
bool isEffectId (int commandId);

// i for a plug-in id 6000 + i with i below numKnownPlugins; -1 for every other id.
int pluginIndex (int commandId, int numKnownPlugins);

// The page a help id (70 to 73) opens on the web site at webBase; empty for other ids.
juce::String helpPageUrl (int commandId, const juce::String& webBase);

// Opens a help id's page of the program's web site (the account services' site, so the local
// emulator's site in development) in the browser; false for other ids or when no browser
// could be asked.
bool openHelpPage (int commandId);
} // namespace MainCommands
