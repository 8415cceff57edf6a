#pragma once

#include "plugins/PluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Starts plug-in scans for a place outside the settings (the main window's Plugins menu, the
// effect picker) and, should the scan fail, tells the user there with a box: the settings'
// status line is not where they are looking. Message thread only.
class ScanFailureNotice : private juce::ChangeListener
{
public:
    // The box is shown over window.
    ScanFailureNotice (PluginManager& manager, juce::Component& window);
    ~ScanFailureNotice() override;

    // Starts a scan and watches it; a scan already running is watched to its end instead.
    void startScan();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    PluginManager& manager;
    juce::Component& window;
    bool watching = false;

    JUCE_DECLARE_NON_COPYABLE (ScanFailureNotice)
};
