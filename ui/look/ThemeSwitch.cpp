/*
 * Carries the theme from the settings to the palette and title bar; toggle stores the inverted
 * choice first, because applySaved reads it back from the settings.
 */
#include "ui/look/ThemeSwitch.h"
#include "services/AppSettings.h"
#include "ui/look/ThemeManager.h"
#include "ui/look/TitleBar.h"

namespace themeswitch
{
void applySaved (const AppSettings& settings, TitleBar& titleBar)
{
    const auto dark = settings.isDarkTheme();
    ThemeManager::getInstance().setDark (dark);
    titleBar.setDark (dark);
}

void toggle (AppSettings& settings, TitleBar& titleBar)
{
    settings.setDarkTheme (! settings.isDarkTheme());
    applySaved (settings, titleBar);
}
} // namespace themeswitch
