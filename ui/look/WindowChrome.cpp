/*
 * An empty implementation: the window passed in is neither read nor changed.
 */
#include "ui/look/WindowChrome.h"

void WindowChrome::configureUnifiedTitleBar (juce::Component&)
{
}
