#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The command manager of the main window. Commands go to the focused component's nearest
// command target as usual; with nothing focused, or focus in a window that holds no target
// (a plug-in editor, a dialog), they go to the fallback target, so keys and menu commands
// keep working.
class FallbackCommandManager : public juce::ApplicationCommandManager
{
public:
    // Not owned; set by the main component once its commands are registered.
    juce::ApplicationCommandTarget* fallbackTarget = nullptr;

    juce::ApplicationCommandTarget* getFirstCommandTarget (juce::CommandID commandId) override;
};
