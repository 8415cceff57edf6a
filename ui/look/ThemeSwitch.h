#pragma once

class AppSettings;
class TitleBar;

// Switching the theme always goes settings first, then the palette, then the title bar, so
// that the title bar re-tints its account button from the new palette.
namespace themeswitch
{
// At start-up: applies the saved theme (dark by default).
void applySaved (const AppSettings& settings, TitleBar& titleBar);

// The title bar's toggle: stores the other theme and switches to it.
void toggle (AppSettings& settings, TitleBar& titleBar);
} // namespace themeswitch
