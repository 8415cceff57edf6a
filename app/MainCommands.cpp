/*
 * Turns one constant table of commands into what JUCE's command system asks for: ids, names,
 * default keys and active states. A caller takes a CommandState snapshot of the current document,
 * and fillCommandInfo combines it with the command's row, so nothing here remembers a document
 * between calls. Registration fetches commands through the target's own callbacks and then adds
 * Quit, which has no row. The other functions sort ids by range or value into effects, plug-ins
 * and help pages.
 */
#include "app/MainCommands.h"

#include "app/FallbackCommandManager.h"
#include "document/AudioDocument.h"
#include "services/AuthClient.h"
#include "services/UrlOpener.h"

namespace
{
constexpr int cmd = juce::ModifierKeys::commandModifier;
constexpr int shift = juce::ModifierKeys::shiftModifier;

struct Row
{
    juce::CommandID id;
    const char* name;
    const char* description;
    const char* category;
    int keyCode; // 0: no key
    int modifiers;
};

// In registration order: Record before Close Tab, the order the File menu shows them in.
const std::vector<Row>& rows()
{
    using namespace CommandIds;
    // Built on the first call and constant afterwards, so row pointers handed out by findRow stay
    // valid. Shift alone separates Save from Save As and Undo from Redo.
    static const std::vector<Row> table {
        { newFile, "New", "Create a new empty document", "File", 'n', cmd },
        { openFile, "Open...", "Open a project or audio file", "File", 'o', cmd },
        { saveProject, "Save", "Save the project", "File", 's', cmd },
        { saveProjectAs, "Save Project As...", "Save the project to a new file", "File", 's', cmd | shift },
        { record, "Record...", "Record from the microphone", "File", 'r', cmd },
        { closeTab, "Close Tab", "Close the current tab", "File", 'w', cmd },
        { settings, "Settings...", "Open application settings", "File", ',', cmd },
        { about, "About DOR EZ", "About this application", "Application", 0, 0 },
        { undo, "Undo", "Undo the last edit", "Edit", 'z', cmd },
        { redo, "Redo", "Redo the last undone edit", "Edit", 'z', cmd | shift },
        { cut, "Cut", "Cut the selection to the clipboard", "Edit", 'x', cmd },
        { copy, "Copy", "Copy the selection to the clipboard", "Edit", 'c', cmd },
        { paste, "Paste", "Paste the clipboard at the selection", "Edit", 'v', cmd },
        { deleteSelection, "Delete", "Delete the selection", "Edit", juce::KeyPress::deleteKey, 0 },
        { selectAll, "Select All", "Select the whole file", "Edit", 'a', cmd },
    };
    return table;
}

// Null for an id without a row, which includes Quit and the effect, help and plug-in ids.
const Row* findRow (juce::CommandID id)
{
    for (const auto& row : rows())
        if (row.id == id)
            return &row;
    return nullptr;
}

bool isActive (juce::CommandID id, const CommandState& s)
{
    switch (id)
    {
        case CommandIds::saveProject:
        case CommandIds::saveProjectAs:
        case CommandIds::selectAll:
            // An empty tab can be closed but not saved: these need at least one sample.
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
            // Paste asks nothing about the document's length, so it is active on an empty tab too.
            return s.hasTab && s.clipboardHasAudio;
        default:
            // New, Open, Record, Settings and About need no tab. An unknown id would also count as
            // active, so fillCommandInfo rejects those first.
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

    // The facts that need no document are filled in above; the rest keep the struct's defaults,
    // which read as no tab.
    if (currentDocument == nullptr)
        return state;

    state.hasTab = true;
    state.hasAudio = currentDocument->getLength() > 0;
    state.numChannels = currentDocument->source.getNumChannels();
    state.canUndo = currentDocument->history.canUndo();
    state.canRedo = currentDocument->history.canRedo();
    state.undoName = state.canUndo ? currentDocument->history.getUndoName() : juce::String();
    state.redoName = state.canRedo ? currentDocument->history.getRedoName() : juce::String();
    // A selection from 100 to 100 is a cursor position and counts as none.
    state.hasSelection = selection.start < selection.end;
    return state;
}

namespace MainCommands
{
juce::Array<juce::CommandID> registeredIds()
{
    juce::Array<juce::CommandID> ids;
    for (const auto& row : rows())
        ids.add (row.id);
    return ids;
}

bool isRegistered (int commandId)
{
    return findRow (commandId) != nullptr;
}

bool fillCommandInfo (juce::CommandID commandId, const CommandState& state, juce::ApplicationCommandInfo& info)
{
    const auto* row = findRow (commandId);
    if (row == nullptr)
        return false;

    // Only the name follows the recording; the id, key and description stay those of the Record
    // row.
    const bool stopsRecording = commandId == CommandIds::record && state.recording;
    info.setInfo (stopsRecording ? "Stop Recording" : row->name, row->description, row->category, 0);

    // Adding a keypress appends, so an info object filled twice would otherwise gather duplicates.
    info.defaultKeypresses.clearQuick();
    if (row->keyCode != 0)
        info.addDefaultKeypress (row->keyCode, row->modifiers);
    // A row holds one key, so Backspace joins the Delete key here.
    if (commandId == CommandIds::deleteSelection)
        info.addDefaultKeypress (juce::KeyPress::backspaceKey, 0);

    // Must follow setInfo, whose flags argument of 0 overwrites the disabled flag that setActive
    // sets.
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
    // Rebuilds the key map from the default keys of the commands registered so far, hence after
    // both registrations.
    manager.getKeyMappings()->resetToDefaultMappings();
    // The component does not own its key listeners, so the manager must outlive keyHost or be
    // removed from it.
    keyHost.addKeyListener (manager.getKeyMappings());
}

bool isEffectId (int commandId)
{
    return commandId >= CommandIds::firstEffect && commandId <= CommandIds::lastEffect;
}

int pluginIndex (int commandId, int numKnownPlugins)
{
    // With 3 known plug-ins, 6002 gives 2 and 6003 gives -1. An id below 6000 makes index
    // negative, which the first test below catches.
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
    // Trimming keeps a base ending in a slash from doubling it: "site/" and "site" both give
    // "site/help".
    return webBase.trimCharactersAtEnd ("/") + path;
}

bool openHelpPage (int commandId)
{
    const auto url = helpPageUrl (commandId, AuthConfig::fromEnvironment().webBase);
    // An id without a page stops at the empty address, before the opener is called.
    return url.isNotEmpty() && UrlOpener::open (url);
}
} // namespace MainCommands
