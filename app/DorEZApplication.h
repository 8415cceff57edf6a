#pragma once

#include "app/PendingWindowEvents.h"
#include "ui/look/AppLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

// The process's application object: it makes the one main window, hands the desktop's
// open-file and quit requests to the main component, and tears the window down at exit.
class DorEZApplication : public juce::JUCEApplication
{
public:
    // The one window; its content is the main component, which owns everything else.
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);

        // The close button takes the same road as the system's Quit.
        void closeButtonPressed() override;

        // The menu bar lives inside the window, so nothing outside it catches shortcuts: a key
        // that reaches the window without having passed through the main component (focus on
        // the window itself, or nowhere) goes to the main component's keys here.
        bool keyPressed (const juce::KeyPress& key) override;
        void focusGained (FocusChangeType cause) override;

        // Runs callback once the window has painted itself (soon after when it already has).
        void afterFirstPaint (std::function<void()> callback);
        bool hasPainted() const noexcept { return painted; }
        void paintOverChildren (juce::Graphics&) override;

    private:
        bool painted = false;
        std::vector<std::function<void()>> waitingForPaint;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    DorEZApplication() = default;
    ~DorEZApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // The existing files (not folders) a launcher's command line names, in its order: paths
    // separated by white space, those with spaces in double quotes.
    static juce::Array<juce::File> filesInOpenRequest (const juce::String& commandLine);

    // Opens every existing file of an open request in the window's main component and brings
    // the window to the front; does nothing without a window.
    static void handleOpenRequest (juce::DocumentWindow* window, const juce::String& commandLine);

    // The start's open request: handled once the window has painted, so that a file that takes
    // seconds to read never leaves the new window blank meanwhile.
    static void handleOpenRequestOncePainted (MainWindow& window, const juce::String& commandLine);

private:
    // Declared first so it outlives every window that draws with it.
    std::unique_ptr<applook::ScopedDefault> look;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<PendingWindowEvents> pendingWindowEvents;

    JUCE_DECLARE_NON_COPYABLE (DorEZApplication)
};
