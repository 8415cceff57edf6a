/*
 * Creates the shared palette holder on first use, replaces its palette and then queues an
 * asynchronous change message.
 */
#include "ui/look/ThemeManager.h"

ThemeManager& ThemeManager::getInstance()
{
    static ThemeManager instance;
    return instance;
}

void ThemeManager::setDark (bool dark)
{
    if (dark == palette.isDark)
        return;

    palette = dark ? Palette::darkTheme() : Palette::lightTheme();
    sendChangeMessage();
}
