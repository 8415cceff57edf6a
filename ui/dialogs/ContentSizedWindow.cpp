/*
 * Fits the window to its content first, so the width and height used for centring are final before
 * it joins the desktop.
 */
#include "ui/dialogs/ContentSizedWindow.h"

namespace contentsizedwindow
{
void show (juce::ResizableWindow& window, juce::Component* content)
{
    jassert (! window.isOnDesktop());
    window.setUsingNativeTitleBar (true);
    window.setContentOwned (content, true);
    window.setResizable (false, false);
    window.centreWithSize (window.getWidth(), window.getHeight());
    window.addToDesktop();
    window.setVisible (true);
}
} // namespace contentsizedwindow
