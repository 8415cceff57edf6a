#pragma once

#include "tests/ui/look/LookTestSupport.h"
#include "ui/dialogs/DialogLauncher.h"

namespace dialogtest
{
// The content of the open dialog window of this title, as the given type, or null.
template <typename Content>
Content* openDialog (const juce::String& title)
{
    if (auto* window = dialoglauncher::findOpen (title))
        return dynamic_cast<Content*> (window->getContentComponent());
    return nullptr;
}

// Closes every dialog window a test left open and waits until they are gone.
void closeAllDialogs();

} // namespace dialogtest
