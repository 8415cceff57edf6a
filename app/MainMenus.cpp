/*
 * Builds the popup menus of the menu bar from the CommandState and the list of known plug-ins
 * handed in. MainMenus::build() chooses a builder by the menu's index and then gives the finished
 * menu its look. Items come in two kinds: commands, whose enabled state and shortcut are asked of
 * the command manager in addCommand(), and plain items, whose enabled state is worked out here
 * from the CommandState. Nothing is kept between calls, so a menu shows the state it was built
 * with and has to be built again to show a newer one.
 */
#include "app/MainMenus.h"

#include "app/EffectCatalog.h"
#include "ui/look/ComboLookAndFeel.h"

namespace
{
// A command's item as PopupMenu::addCommandItem makes it, showing its first key the way this
// platform writes shortcuts ("Ctrl+Shift+Z") instead of JUCE's "ctrl + shift + Z".
void addCommand (juce::PopupMenu& menu, juce::ApplicationCommandManager& commands, juce::CommandID id,
                 const juce::String& text = {})
{
    const auto* registered = commands.getCommandForID (id);
    // An id that was never registered adds no item at all, rather than a disabled one.
    if (registered == nullptr)
        return;

    // Asking for the target lets it write its current name and flags into the info, so this is a
    // copy, and the text and enabled state below are read only after that call.
    juce::ApplicationCommandInfo info (*registered);
    const auto* target = commands.getTargetForCommand (id, info);

    juce::PopupMenu::Item item (text.isNotEmpty() ? text : info.shortName);
    item.itemID = (int) id;
    // With the manager set, JUCE invokes the command itself when the item is chosen; a plain item
    // only reports its id.
    item.commandManager = &commands;
    // A command that no target handles at the moment stays listed but disabled.
    item.isEnabled = target != nullptr && (info.flags & juce::ApplicationCommandInfo::isDisabled) == 0;
    const auto keys = commands.getKeyMappings()->getKeyPressesAssignedToCommand (id);
    if (! keys.isEmpty())
        item.shortcutKeyDescription = MainMenus::shortcutText (keys.getFirst());
    menu.addItem (std::move (item));
}

juce::PopupMenu buildFileMenu (const CommandState& state, juce::ApplicationCommandManager& commands)
{
    juce::PopupMenu menu;
    for (auto id : { CommandIds::newFile, CommandIds::openFile, CommandIds::saveProject, CommandIds::saveProjectAs })
        addCommand (menu, commands, id);
    menu.addSeparator();
    menu.addItem (CommandIds::exportAudio, "Export Audio...", state.hasTab && state.hasAudio);
    addCommand (menu, commands, CommandIds::record);
    addCommand (menu, commands, CommandIds::closeTab);
    menu.addSeparator();
    addCommand (menu, commands, CommandIds::settings);
    // Linux has no application menu: Quit ends the File menu.
    menu.addSeparator();
    addCommand (menu, commands, CommandIds::quit);
    return menu;
}

juce::PopupMenu buildEditMenu (const CommandState& state, juce::ApplicationCommandManager& commands)
{
    juce::PopupMenu menu;
    // The text passed in replaces the command's short name, so the item can name the step it would
    // undo.
    addCommand (menu, commands, CommandIds::undo, MainMenus::undoText (state));
    addCommand (menu, commands, CommandIds::redo, MainMenus::redoText (state));
    menu.addSeparator();
    for (auto id : { CommandIds::cut, CommandIds::copy, CommandIds::paste, CommandIds::deleteSelection })
        addCommand (menu, commands, id);
    menu.addSeparator();
    addCommand (menu, commands, CommandIds::selectAll);
    menu.addSeparator();

    // A tab can be open without audio, so both are asked for.
    const bool audio = state.hasTab && state.hasAudio;
    // With 1 channel only the stereo item of the three channel items is enabled, with 2 only the
    // mono item, with 6 all three.
    menu.addItem (CommandIds::convertToMono, "Convert to Mono", audio && state.numChannels != 1);
    menu.addItem (CommandIds::convertToStereo, "Convert to Stereo", audio && state.numChannels != 2);
    menu.addItem (CommandIds::sampleRate, "Sample Rate...", audio);
    menu.addItem (CommandIds::surroundMix, "Surround Mix...", audio && state.numChannels > 2);
    return menu;
}

juce::PopupMenu buildPluginsMenu (const CommandState& state, const juce::Array<juce::PluginDescription>& knownPlugins)
{
    juce::PopupMenu menu;
    const bool canScan = ! state.scanningPlugins;

    // With no plug-in known the scan item stands alone, so the submenu is never empty.
    if (knownPlugins.isEmpty())
    {
        menu.addItem (CommandIds::scanPlugins, state.scanningPlugins ? "Scanning..." : "Scan for Plugins...", canScan);
        return menu;
    }

    // The id carries the plug-in's index: the third one gets firstPlugin + 2. It leads back to the
    // right plug-in only through a list in the same order.
    for (int i = 0; i < knownPlugins.size(); ++i)
        menu.addItem (CommandIds::firstPlugin + i, MainMenus::pluginItemText (knownPlugins.getReference (i)),
                      state.hasTab && state.hasAudio);
    menu.addSeparator();
    menu.addItem (CommandIds::scanPlugins, "Rescan...", canScan);
    return menu;
}

juce::PopupMenu buildEffectsMenu (const CommandState& state, const juce::Array<juce::PluginDescription>& knownPlugins)
{
    juce::PopupMenu menu;
    const bool audio = state.hasTab && state.hasAudio;

    for (const auto& group : effectCatalog())
    {
        juce::PopupMenu groupMenu;
        // Without audio the entries are disabled one by one, while a group that has entries can
        // still be opened and browsed.
        for (const auto& entry : group.entries)
            groupMenu.addItem (entry.commandId, entry.label, audio);
        menu.addSubMenu (group.name, groupMenu);
    }

    menu.addSeparator();
    menu.addSubMenu ("Plugins", buildPluginsMenu (state, knownPlugins));
    return menu;
}

juce::PopupMenu buildHelpMenu (juce::ApplicationCommandManager& commands)
{
    juce::PopupMenu menu;
    menu.addItem (CommandIds::quickStart, "Quick Start", true);
    menu.addItem (CommandIds::documentation, "Documentation", true);
    menu.addSeparator();
    menu.addItem (CommandIds::privacyPolicy, "Privacy Policy", true);
    menu.addItem (CommandIds::termsOfService, "Terms of Service", true);
    // Linux has no application menu: About ends the Help menu.
    menu.addSeparator();
    addCommand (menu, commands, CommandIds::about);
    return menu;
}
} // namespace

namespace MainMenus
{
juce::StringArray menuBarNames()
{
    return { "File", "Edit", "Effects", "Help" };
}

juce::PopupMenu build (int index, const CommandState& state, juce::ApplicationCommandManager& commands,
                       const juce::Array<juce::PluginDescription>& knownPlugins)
{
    juce::PopupMenu menu;
    switch (index)
    {
        case fileMenu:
            menu = buildFileMenu (state, commands);
            break;
        case editMenu:
            menu = buildEditMenu (state, commands);
            break;
        case effectsMenu:
            menu = buildEffectsMenu (state, knownPlugins);
            break;
        case helpMenu:
            menu = buildHelpMenu (commands);
            break;
        // An index that matches no menu gives an empty one.
        default:
            return {};
    }
    // Submenus open in the look of the menu they come from.
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    return menu;
}

juce::String undoText (const CommandState& state)
{
    // Trimming drops the space left when there is no name: "Cut" gives "Undo Cut", no tab or an
    // empty name gives "Undo".
    return ("Undo " + (state.hasTab ? state.undoName : juce::String())).trim();
}

juce::String redoText (const CommandState& state)
{
    return ("Redo " + (state.hasTab ? state.redoName : juce::String())).trim();
}

juce::String shortcutText (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    juce::String text;
    if (mods.isCtrlDown())
        text << "Ctrl+";
    if (mods.isAltDown())
        text << "Alt+";
    if (mods.isShiftDown())
        text << "Shift+";

    // The key is described without its modifiers, which are already in the text. Only the first
    // letter is raised, so Ctrl with "page down" reads "Ctrl+Page down".
    const auto name = juce::KeyPress (key.getKeyCode()).getTextDescription();
    return text + name.substring (0, 1).toUpperCase() + name.substring (1);
}

juce::String pluginItemText (const juce::PluginDescription& description)
{
    // The format tells apart entries of one plug-in known in two formats.
    return description.name + "  (" + description.pluginFormatName + ")";
}
} // namespace MainMenus
