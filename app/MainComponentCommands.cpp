// The main component's commands: the dispatcher every menu, key and picker choice ends in,
// and its command-target and menu-model sides.
#include "app/EffectCatalog.h"
#include "app/MainCommands.h"
#include "app/MainComponent.h"
#include "app/MainMenus.h"

#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SurroundMixDialog.h"
#include "ui/look/MicPermission.h"
#include <functional>
#include <map>

// Turns a command id into an action by trying three handlers in order: application commands, which
// need no open tab, then commands on the active tab's document, then catalogue effects and
// plug-ins. Ids registered with the command manager arrive through perform; other menu ids arrive
// through menuItemSelected or the effects popup, and both routes end in doCommand. Menus and
// command info are built from a CommandState taken afresh on each request. The knownPlugins list
// ties a plug-in's menu id to its entry, so it has to stay the list the menu was built from until
// the choice is handled.
CommandState MainComponent::commandState() const
{
    return CommandState::of (activeDoc(), activeSelection(), isRecording(), pluginManager.isScanning());
}

void MainComponent::buildCommands()
{
    MainCommands::registerAll (commandManager, *this, *this);
}

// Ends the chain of targets at this component; JUCE then tries the application object for a
// command declined here.
juce::ApplicationCommandTarget* MainComponent::getNextCommandTarget()
{
    return nullptr;
}

void MainComponent::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    commands.addArray (MainCommands::registeredIds());
}

void MainComponent::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    MainCommands::fillCommandInfo (commandID, commandState(), result);
}

bool MainComponent::perform (const InvocationInfo& info)
{
    if (! MainCommands::isRegistered (info.commandID))
        return false;
    doCommand (info.commandID);
    // Reported as handled even when nothing happened, for instance a document command with no tab
    // open.
    return true;
}

juce::StringArray MainComponent::getMenuBarNames()
{
    return MainMenus::menuBarNames();
}

juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    // Refreshed just before the items are made, because a chosen plug-in id is later turned back
    // into an index into this same member.
    if (topLevelMenuIndex == MainMenus::effectsMenu)
        knownPlugins = pluginManager.getKnownPlugins();
    return MainMenus::build (topLevelMenuIndex, commandState(), commandManager, knownPlugins);
}

void MainComponent::menuItemSelected (int menuItemID, int)
{
    if (MainCommands::isRegistered (menuItemID))
        return; // the command manager has run it already
    doCommand (menuItemID);
}

void MainComponent::showEffectsMenu()
{
    getMenuForIndex (MainMenus::effectsMenu, "Effects")
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&titleBar),
                        [weak = juce::WeakReference<MainComponent> (this)] (int chosen)
                        {
                            // JUCE passes 0 when the menu is dismissed without a choice.
                            if (auto* main = weak.get(); main != nullptr && chosen != 0)
                                main->doCommand (chosen);
                        });
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Only a bare space toggles playback; any other key, or space with a modifier, is left for
    // other handlers.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (audioEngine.playing.load())
        audioEngine.pause();
    else
        audioEngine.play();
    return true;
}

bool MainComponent::handleWindowKey (const juce::KeyPress& key)
{
    // Mapped shortcuts go first, so a command bound to plain space would win over play and pause.
    if (auto* mappings = commandManager.getKeyMappings(); mappings != nullptr && mappings->keyPressed (key, this))
        return true;
    return keyPressed (key);
}

void MainComponent::doCommand (int id)
{
    if (runApplicationCommand (id))
        return;

    if (auto* tab = activeTab())
        runDocumentCommand (*tab, id);
}

bool MainComponent::runApplicationCommand (int id)
{
    switch (id)
    {
        case CommandIds::newFile:
            newFile();
            break;
        case CommandIds::openFile:
            openFile();
            break;
        case CommandIds::saveProject:
            saveProject();
            break;
        case CommandIds::saveProjectAs:
            saveProjectAs();
            break;
        // saveFileAs opens the audio export dialog; project files go through the two cases above.
        case CommandIds::exportAudio:
            saveFileAs();
            break;
        case CommandIds::closeTab:
            closeActiveTab();
            break;
        case CommandIds::record:
            toggleRecording();
            break;
        case CommandIds::settings:
            SettingsDialog::show (settings, &pluginManager);
            break;
        case CommandIds::about:
            AboutDialog::show();
            break;
        case CommandIds::scanPlugins:
            scanFailureNotice.startScan();
            break;
        default:
            // An id not listed above may still be a help page; a false result here is what sends
            // it on to the document commands.
            return MainCommands::openHelpPage (id);
    }
    return true;
}

// Expects the active tab: changeSampleRate and addPluginEffect look up the active document
// themselves instead of taking this one.
void MainComponent::runDocumentCommand (EditorTab& tab, int id)
{
    auto& doc = tab.document;
    auto& timeline = tab.timeline;
    // A copy taken before the edit, so the cases below still know the original range afterwards.
    const auto selection = timeline.selection;
    switch (id)
    {
        case CommandIds::undo:
            doc.undo();
            return;
        case CommandIds::redo:
            doc.redo();
            return;
        case CommandIds::cut:
            doc.cutSelection (selection);
            // The cut range no longer exists, so the selection collapses to its start: cutting
            // 1000 to 3000 leaves { 1000, 1000 }.
            timeline.setSelection ({ selection.start, selection.start });
            return;
        case CommandIds::copy:
            doc.copySelection (selection);
            return;
        case CommandIds::paste:
            // With nothing selected the clip goes in at the playhead.
            // A clip of another format lands once adapted on a worker, and is selected then.
            doc.pasteAt (selection.isEmpty() ? audioEngine.position.load() : selection.start, selection,
                         [view = juce::Component::SafePointer<TimelineView> (&timeline)] (Selection pasted)
                         {
                             // The tab may have closed while a worker adapted the clip; the
                             // pointer is null then.
                             if (view != nullptr)
                                 view->setSelection (pasted);
                         });
            return;
        case CommandIds::deleteSelection:
            doc.deleteSelection (selection);
            timeline.setSelection ({ selection.start, selection.start });
            return;
        case CommandIds::selectAll:
            timeline.setSelection ({ 0, doc.getLength() });
            return;
        case CommandIds::convertToMono:
            doc.convertChannelsInBackground (1);
            return;
        case CommandIds::convertToStereo:
            doc.convertChannelsInBackground (2);
            return;
        case CommandIds::sampleRate:
            changeSampleRate();
            return;
        case CommandIds::surroundMix:
            // Mono and stereo documents have nothing to fold down, so the command does nothing for
            // them.
            if (doc.getRendered().getNumChannels() > 2)
                SurroundMixDialog::show (doc, {});
            return;
        default:
            break;
    }

    // True also covers an effect that was refused, with its warning already shown; false means the
    // id made no catalogue effect, and only then is it tried as a plug-in.
    if (placeCatalogEffect (doc, id))
        return;
    // A negative index means the id is no plug-in's either, and it is dropped without a message.
    if (const auto index = MainCommands::pluginIndex (id, knownPlugins.size()); index >= 0)
        addPluginEffect (index);
}
