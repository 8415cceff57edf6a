#pragma once

#include "app/FallbackCommandManager.h"
#include "app/MainCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace apptest
{
// The main component's command side on its own: the fifteen commands answered from a state
// the test sets, registered as the main component registers them, recording what runs.
class CommandHost : public juce::Component, public juce::ApplicationCommandTarget
{
public:
    CommandHost() { MainCommands::registerAll (manager, *this, *this); }
    ~CommandHost() override { removeKeyListener (manager.getKeyMappings()); }

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override { commands.addArray (MainCommands::registeredIds()); }
    void getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info) override { MainCommands::fillCommandInfo (id, state, info); }

    bool perform (const InvocationInfo& info) override
    {
        if (! MainCommands::isRegistered (info.commandID))
            return false;
        performed.push_back (info.commandID);
        return true;
    }

    FallbackCommandManager manager;
    CommandState state;
    std::vector<int> performed;
};

// A document with audio in the current tab, as the main component would report it.
inline CommandState withAudio (int numChannels = 2)
{
    CommandState state;
    state.hasTab = true;
    state.hasAudio = true;
    state.numChannels = numChannels;
    return state;
}
} // namespace apptest
