#include "app/DorEZApplication.h"
#include "app/MainComponent.h"
#include "storage/AudioDiskCache.h"
#include "ui/look/WindowChrome.h"

#if DOREZ_NEURAL_MODELS
#include "analysis/neural/NeuralCaches.h"
#endif

DorEZApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (name,
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::allButtons,
                            true)
{
    setUsingNativeTitleBar (true);
    // The window takes the main component's own size (1360 x 864).
    setContentOwned (new MainComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    WindowChrome::configureUnifiedTitleBar (*this);
}

void DorEZApplication::MainWindow::afterFirstPaint (std::function<void()> callback)
{
    if (painted)
        juce::MessageManager::callAsync (std::move (callback));
    else
        waitingForPaint.push_back (std::move (callback));
}

void DorEZApplication::MainWindow::paintOverChildren (juce::Graphics&)
{
    if (painted)
        return;
    painted = true;
    // After this paint has reached the screen, not inside it.
    for (auto& callback : waitingForPaint)
        juce::MessageManager::callAsync (std::move (callback));
    waitingForPaint.clear();
}

void DorEZApplication::MainWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

void DorEZApplication::MainWindow::focusGained (FocusChangeType)
{
    // Given the focus itself (shown, brought forward, back from a menu), the window passes it
    // on to the main component, which owns the key mappings.
    if (auto* content = getContentComponent(); content != nullptr && content->isShowing())
        content->grabKeyboardFocus();
}

bool DorEZApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    auto* main = dynamic_cast<MainComponent*> (getContentComponent());
    if (main == nullptr)
        return false;

    // Keys from inside the main component have been through its mappings already.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == main || main->isParentOf (focused))
        return false;

    return main->handleWindowKey (key);
}

DorEZApplication::~DorEZApplication() = default;

const juce::String DorEZApplication::getApplicationName()
{
    return "DOR EZ";
}

const juce::String DorEZApplication::getApplicationVersion()
{
    return "0.1.1";
}

bool DorEZApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void DorEZApplication::initialise (const juce::String& commandLine)
{
    look = std::make_unique<applook::ScopedDefault>();
    // What a crashed run left in the audio cache goes before anything is opened.
    AudioDiskCache::removeStaleFolders();
    mainWindow = std::make_unique<MainWindow> (getApplicationName());
    pendingWindowEvents = std::make_unique<PendingWindowEvents>();
    // Linux launchers hand the files to open on the command line; they take the same road as
    // the desktop's later open requests, once the window shows.
    handleOpenRequestOncePainted (*mainWindow, commandLine);
}

void DorEZApplication::shutdown()
{
    // The window goes first: the main component and its documents still use the models.
    pendingWindowEvents.reset();
    mainWindow.reset();
    look.reset();
    // The audio of the closed documents is gone with them: the cache folder goes too.
    AudioDiskCache::removeProcessFolder();
#if DOREZ_NEURAL_MODELS
    NeuralCaches::clearAll();
#endif
}

void DorEZApplication::anotherInstanceStarted (const juce::String& commandLine)
{
    handleOpenRequest (mainWindow.get(), commandLine);
}

void DorEZApplication::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        if (auto* main = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
        {
            main->confirmQuit ([]
                               { juce::JUCEApplicationBase::quit(); });
            return;
        }

    quit();
}

juce::Array<juce::File> DorEZApplication::filesInOpenRequest (const juce::String& commandLine)
{
    juce::Array<juce::File> files;
    for (const auto& token : juce::StringArray::fromTokens (commandLine, true))
    {
        const auto path = token.unquoted().trim();
        if (path.isEmpty())
            continue;

        // A path typed in a shell may be relative to where the program was started.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
        if (file.existsAsFile())
            files.add (file);
    }
    return files;
}

void DorEZApplication::handleOpenRequest (juce::DocumentWindow* window, const juce::String& commandLine)
{
    if (window == nullptr)
        return;

    auto* main = dynamic_cast<MainComponent*> (window->getContentComponent());
    if (main == nullptr)
        return;

    for (const auto& file : filesInOpenRequest (commandLine))
        main->openPath (file);

    window->toFront (true);
}

void DorEZApplication::handleOpenRequestOncePainted (MainWindow& window, const juce::String& commandLine)
{
    window.afterFirstPaint ([target = juce::Component::SafePointer<MainWindow> (&window), commandLine]
                            { handleOpenRequest (target.getComponent(), commandLine); });
}
