// The main component's commands: the dispatcher every menu, key and picker choice ends in,
// and its command-target and menu-model sides.
#include "app/MainComponent.h"
#include "app/EffectCatalog.h"
#include "app/MainCommands.h"
#include "app/MainMenus.h"
#include "services/UrlOpener.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SurroundMixDialog.h"
#include "ui/look/MicPermission.h"

CommandState MainComponent::commandState() const
{
    return CommandState::of (activeDoc(), activeSelection(), isRecording(), pluginManager.isScanning());
}

void MainComponent::buildCommands()
{
    MainCommands::registerAll (commandManager, *this, *this);
}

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
    return true;
}

juce::StringArray MainComponent::getMenuBarNames()
{
    return MainMenus::menuBarNames();
}

juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    if (topLevelMenuIndex == MainMenus::effectsMenu)
        knownPlugins = pluginManager.getKnownPlugins();
    auto menu = MainMenus::build (topLevelMenuIndex, commandState(), commandManager, knownPlugins);
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    return menu;
}

void MainComponent::menuItemSelected (int menuItemID, int)
{
    if (MainCommands::isRegistered (menuItemID))
        return; // the command manager has run it already
    doCommand (menuItemID);
}

void MainComponent::showEffectsMenu()
{
    getMenuForIndex (2, "Effects")
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&titleBar),
                        [weak = juce::WeakReference<MainComponent> (this)] (int chosen)
                        {
                            if (auto* main = weak.get(); main != nullptr && chosen != 0)
                                main->doCommand (chosen);
                        });
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::spaceKey || key.getModifiers().isAnyModifierKeyDown())
        return false;

    if (audioEngine.playing.load())
        audioEngine.pause();
    else
        audioEngine.play();
    return true;
}

juce::String MainComponent::helpSiteBase()
{
    return AuthConfig::fromEnvironment().webBase;
}

void MainComponent::doCommand (int id)
{
    switch (id)
    {
        case 1: newFile(); return;
        case 2: openFile(); return;
        case 3: saveProject(); return;
        case 4: saveProjectAs(); return;
        case 5: saveFileAs(); return;
        case 6: closeActiveTab(); return;
        case 7: toggleRecording(); return;
        case 8: SettingsDialog::show (settings, &pluginManager); return;
        case 9: AboutDialog::show(); return;
        case 60: pluginManager.startScan(); return;
        default: break;
    }

    if (const auto url = MainCommands::helpPageUrl (id, helpSiteBase()); url.isNotEmpty())
    {
        UrlOpener::open (url);
        return;
    }

    auto* tab = activeTab();
    if (tab == nullptr)
        return;

    auto& doc = tab->document;
    auto& timeline = tab->timeline;
    const auto selection = timeline.selection;
    switch (id)
    {
        case 10: doc.undo(); return;
        case 11: doc.redo(); return;
        case 12:
            doc.cutSelection (selection);
            timeline.setSelection ({ selection.start, selection.start });
            return;
        case 13: doc.copySelection (selection); return;
        case 14:
        {
            const auto position = selection.isEmpty() ? audioEngine.position.load() : selection.start;
            timeline.setSelection (doc.pasteAt (position, selection));
            return;
        }
        case 15:
            doc.deleteSelection (selection);
            timeline.setSelection ({ selection.start, selection.start });
            return;
        case 16: timeline.setSelection ({ 0, doc.getLength() }); return;
        case 50: doc.convertChannels (1); return;
        case 51: doc.convertChannels (2); return;
        case 52: changeSampleRate(); return;
        case 53:
            if (doc.getBuffer().getNumChannels() > 2)
                SurroundMixDialog::show (doc, {});
            return;
        default: break;
    }

    if (auto builtIn = createCatalogEffect (id))
    {
        const auto effectId = doc.applyEffect (*builtIn, effectiveSelection(), {});
        selectEffect (effectId);
        return;
    }

    if (const auto index = MainCommands::pluginIndex (id, knownPlugins.size()); index >= 0)
        addPluginEffect (index);
}
