#include "tests/ui/dialogs/DialogTestSupport.h"

namespace dialogtest
{
void closeAllDialogs()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            window->exitModalState (0);
    looktest::runUntil ([&]
                        {
                            for (int i = 0; i < desktop.getNumComponents(); ++i)
                                if (dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)) != nullptr)
                                    return false;
                            return true; });
}

} // namespace dialogtest
