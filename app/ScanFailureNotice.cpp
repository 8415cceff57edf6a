#include "app/ScanFailureNotice.h"

#include "ui/look/MessageBoxes.h"

ScanFailureNotice::ScanFailureNotice (PluginManager& managerToWatch, juce::Component& windowToUse)
    : manager (managerToWatch), window (windowToUse)
{
    manager.addChangeListener (this);
}

ScanFailureNotice::~ScanFailureNotice()
{
    manager.removeChangeListener (this);
}

void ScanFailureNotice::startScan()
{
    watching = true;
    manager.startScan();
}

void ScanFailureNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The scan is marked running as it starts, so a message from before it cannot end the watch.
    if (! watching || manager.isScanning())
        return;
    watching = false;
    if (manager.lastScanFailed())
        MessageBoxes::showWarning ("Plugin scan failed", manager.getScanNotices().joinIntoString ("\n"), &window);
}
