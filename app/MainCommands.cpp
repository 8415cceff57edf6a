#include "app/MainCommands.h"

#include "app/FallbackCommandManager.h"
#include "document/AudioDocument.h"
#include "services/AuthClient.h"
#include "services/UrlOpener.h"

namespace
{
using Info = juce::ApplicationCommandInfo;

constexpr auto cmd = juce::ModifierKeys::commandModifier;
constexpr auto shift = juce::ModifierKeys::shiftModifier;

juce::KeyPress key (int keyCode, int modifiers = cmd)
{
    return juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0);
}

bool isActive (juce::CommandID id, const CommandState& s)
{
    switch (id)
    {
        case CommandIds::saveProject:
        case CommandIds::saveProjectAs:
        case CommandIds::selectAll:
            return s.hasTab && s.hasAudio;
        case CommandIds::closeTab:
            return s.hasTab;
        case CommandIds::undo:
            return s.hasTab && s.canUndo;
        case CommandIds::redo:
            return s.hasTab && s.canRedo;
        case CommandIds::cut:
        case CommandIds::copy:
        case CommandIds::deleteSelection:
            return s.hasTab && s.hasSelection;
        case CommandIds::paste:
            return s.hasTab && s.clipboardHasAudio;
        default:
            return true;
    }
}
} // namespace

CommandState CommandState::of (const AudioDocument* currentDocument, Selection selection,
                               bool isRecording, bool isScanning)
{
    CommandState state;
    state.recording = isRecording;
    state.scanningPlugins = isScanning;
    state.clipboardHasAudio = AudioDocument::hasClipboard();

    if (currentDocument == nullptr)
        return state;

    state.hasTab = true;
    state.hasAudio = currentDocument->getLength() > 0;
    state.numChannels = currentDocument->source.getNumChannels();
    state.canUndo = currentDocument->history.canUndo();
    state.canRedo = currentDocument->history.canRedo();
    state.undoName = state.canUndo ? currentDocument->history.getUndoName() : juce::String();
    state.redoName = state.canRedo ? currentDocument->history.getRedoName() : juce::String();
    state.hasSelection = selection.start < selection.end;
    return state;
}

namespace MainCommands
{
juce::Array<juce::CommandID> registeredIds()
{
    using namespace CommandIds;
    // Record is registered before Close Tab, the order the File menu shows them in.
    return { newFile, openFile, saveProject, saveProjectAs, record, closeTab, settings, about,
             undo, redo, cut, copy, paste, deleteSelection, selectAll };
}

bool isRegistered (int commandId)
{
    return registeredIds().contains (commandId);
}

bool fillCommandInfo (juce::CommandID commandId, const CommandState& state, juce::ApplicationCommandInfo& info)
{
    struct Row
    {
        juce::CommandID id;
        const char* name;
        const char* description;
        const char* category;
    };
    static const Row rows[] = {
        { CommandIds::newFile, "New", "Create a new empty document", "File" },
        { CommandIds::openFile, "Open...", "Open a project or audio file", "File" },
        { CommandIds::saveProject, "Save", "Save the project", "File" },
        { CommandIds::saveProjectAs, "Save Project As...", "Save the project to a new file", "File" },
        { CommandIds::closeTab, "Close Tab", "Close the current tab", "File" },
        { CommandIds::record, "Record...", "Record from the microphone", "File" },
        { CommandIds::settings, "Settings...", "Open application settings", "File" },
        { CommandIds::about, "About DOR EZ", "About this application", "Application" },
        { CommandIds::undo, "Undo", "Undo the last edit", "Edit" },
        { CommandIds::redo, "Redo", "Redo the last undone edit", "Edit" },
        { CommandIds::cut, "Cut", "Cut the selection to the clipboard", "Edit" },
        { CommandIds::copy, "Copy", "Copy the selection to the clipboard", "Edit" },
        { CommandIds::paste, "Paste", "Paste the clipboard at the selection", "Edit" },
        { CommandIds::deleteSelection, "Delete", "Delete the selection", "Edit" },
        { CommandIds::selectAll, "Select All", "Select the whole file", "Edit" },
    };

    const auto* row = std::find_if (std::begin (rows), std::end (rows), [commandId] (const Row& r)
                                    { return r.id == commandId; });
    if (row == std::end (rows))
        return false;

    const bool stopsRecording = commandId == CommandIds::record && state.recording;
    info.setInfo (stopsRecording ? "Stop Recording" : row->name, row->description, row->category, 0);
    info.defaultKeypresses.clearQuick();

    switch (commandId)
    {
        case CommandIds::newFile:
            info.addDefaultKeypress ('n', cmd);
            break;
        case CommandIds::openFile:
            info.addDefaultKeypress ('o', cmd);
            break;
        case CommandIds::saveProject:
            info.addDefaultKeypress ('s', cmd);
            break;
        case CommandIds::saveProjectAs:
            info.addDefaultKeypress ('s', cmd | shift);
            break;
        case CommandIds::closeTab:
            info.addDefaultKeypress ('w', cmd);
            break;
        case CommandIds::record:
            info.addDefaultKeypress ('r', cmd);
            break;
        case CommandIds::settings:
            info.addDefaultKeypress (',', cmd);
            break;
        case CommandIds::undo:
            info.addDefaultKeypress ('z', cmd);
            break;
        case CommandIds::redo:
            info.addDefaultKeypress ('z', cmd | shift);
            break;
        case CommandIds::cut:
            info.addDefaultKeypress ('x', cmd);
            break;
        case CommandIds::copy:
            info.addDefaultKeypress ('c', cmd);
            break;
        case CommandIds::paste:
            info.addDefaultKeypress ('v', cmd);
            break;
        case CommandIds::deleteSelection:
            info.defaultKeypresses.add (key (juce::KeyPress::deleteKey, 0));
            info.defaultKeypresses.add (key (juce::KeyPress::backspaceKey, 0));
            break;
        case CommandIds::selectAll:
            info.addDefaultKeypress ('a', cmd);
            break;
        default:
            break; // About has no key
    }

    info.setActive (isActive (commandId, state));
    return true;
}

juce::ApplicationCommandInfo quitCommandInfo()
{
    juce::ApplicationCommandInfo info (CommandIds::quit);
    info.setInfo ("Quit", "Quit DOR EZ", "File", 0);
    info.addDefaultKeypress ('q', cmd);
    return info;
}

void registerAll (FallbackCommandManager& manager, juce::ApplicationCommandTarget& target, juce::Component& keyHost)
{
    manager.registerAllCommandsForTarget (&target);
    // The application object performs Quit: the command chain ends there when no component
    // claims the command.
    manager.registerCommand (quitCommandInfo());
    manager.fallbackTarget = &target;
    manager.getKeyMappings()->resetToDefaultMappings();
    keyHost.addKeyListener (manager.getKeyMappings());
}

bool isEffectId (int commandId)
{
    return commandId >= CommandIds::firstEffect && commandId <= CommandIds::lastEffect;
}

int pluginIndex (int commandId, int numKnownPlugins)
{
    const auto index = commandId - CommandIds::firstPlugin;
    return commandId >= CommandIds::firstPlugin && index < numKnownPlugins ? index : -1;
}

juce::String helpPageUrl (int commandId, const juce::String& webBase)
{
    const char* path = nullptr;
    switch (commandId)
    {
        case CommandIds::quickStart:
            path = "/help/quick-start";
            break;
        case CommandIds::documentation:
            path = "/help";
            break;
        case CommandIds::privacyPolicy:
            path = "/privacy";
            break;
        case CommandIds::termsOfService:
            path = "/terms";
            break;
        default:
            return {};
    }
    return webBase.trimCharactersAtEnd ("/") + path;
}

bool openHelpPage (int commandId)
{
    const auto url = helpPageUrl (commandId, AuthConfig::fromEnvironment().webBase);
    return url.isNotEmpty() && UrlOpener::open (url);
}
} // namespace MainCommands
