#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace WindowChrome
{
// Lets the application's own title bar sit at the top of the window's content. Linux
// window managers draw their decorations outside the content, so nothing needs to change
// and the window is left as it is.
void configureUnifiedTitleBar (juce::Component& window);
} // namespace WindowChrome
