/*
 * Writes the shared family name into whichever look-and-feel is currently the default.
 */
#include "ui/look/AppFonts.h"

#include <juce_gui_basics/juce_gui_basics.h>

void appfonts::useInstalledFamily()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (family);
}
