#include "ui/dialogs/SettingsDialog.h"

SettingsDialog::SettingsDialog (AppSettings& s, PluginManager* manager)
    : settings (s), pluginManager (manager)
{
}

void SettingsDialog::show (AppSettings&, PluginManager*) {}
