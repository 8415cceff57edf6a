/*
 * Assembles the main window's content, connects its parts, lays them out and takes them down in a
 * fixed order. Panels report through callbacks that capture this component; those that need a tab
 * or document look up the current one when called, so they follow tab changes and must cope with
 * there being none. The constructor wires everything before it sets the size, which brings the
 * first real layout. The destructor closes windows, ends calls, detaches listeners and stops the
 * audio while the members are still alive.
 */
#include "app/MainComponent.h"
#include "app/NoteEditor.h"
#include "services/SecretStore.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/look/ChangeListening.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/RichTooltip.h"
#include "ui/look/ThemeManager.h"

// The settings member is declared before the account client and the chat, so it is ready when both
// are built from it. The chat receives functions rather than a document, so each request sees the
// tabs as they are at that moment.
MainComponent::MainComponent()
    : authClient (std::make_shared<AuthClient> (AuthConfig::fromEnvironment (settings.accountApiKey(), settings.accountProjectId()),
                                                SecretStore::createDefault())),
      chat (
          settings,
          [this]
          { return activeSelection(); },
          [this]
          { return getOpenDocuments(); })
{
    // Applied before the title bar reads the palette further down.
    ThemeManager::getInstance().setDark (settings.isDarkTheme());
    ThemeManager::getInstance().addChangeListener (this);
    pluginManager.addChangeListener (this);
    // The window waits for the disk on neither of these: a long render or another program's
    // writes can hold an fsync, or a rename over the old file, for seconds.
    pluginManager.saveSettings = [this]
    {
        settings.writeChanges();
    };
    snippetLibrary.writeIndex = [this] (const juce::File& index, const juce::String& text)
    {
        return snippetIndexWrites.replace (index, text);
    };

    inspector.onOpenPluginEditor = [this] (int effectId)
    {
        openPluginEditor (effectId);
    };
    inspector.onRescanPlugin = [this] (int effectId)
    {
        if (auto* doc = activeDoc())
            doc->retryUnavailablePlugin (effectId);
    };
    inspector.snippetLibrary = &snippetLibrary;
    inspector.audioEngine = &audioEngine;
    snippetsPanel.audioEngine = &audioEngine;

    chat.setPluginManager (pluginManager);
    chat.setSnippetLibrary (snippetLibrary);

    tooltipWindow.setLookAndFeel (&apptooltip::lookAndFeel());
    tooltipWindow.setOpaque (false);

    // Later children lie above earlier ones, so the order here and below puts the picker over the
    // scrim and the scrim over the panels. The render indicator, scrim and picker are added
    // hidden.
    for (auto* child : std::initializer_list<juce::Component*> { &titleBar, &transportBar, &tabs,
                                                                 &docks.resizer (SidePanel::Side::left),
                                                                 &docks.resizer (SidePanel::Side::right),
                                                                 &docks.dock (SidePanel::Side::left),
                                                                 &docks.dock (SidePanel::Side::right), &statusBar })
        addAndMakeVisible (child);
    // Clicks on the indicator pass through to what lies beneath it.
    renderIndicator.setInterceptsMouseClicks (false, false);
    addChildComponent (renderIndicator);
    // The scrim takes clicks itself, so a click beside the open picker dismisses it instead of
    // reaching a panel.
    scrim.setInterceptsMouseClicks (true, false);
    addChildComponent (scrim);
    addChildComponent (effectPicker);

    scrim.onClick = [this]
    {
        dismissEffectPicker();
    };
    effectPicker.onDismiss = [this]
    {
        dismissEffectPicker();
    };
    // The picker is dismissed before the command runs; the id is a copy, so it survives the
    // dismissal.
    effectPicker.onPick = [this] (int commandId)
    {
        dismissEffectPicker();
        doCommand (commandId);
    };

    buildDocks();

    snippetsPanel.onCaptureSelection = [this]
    {
        captureSelectionToSnippet();
    };
    snippetsPanel.onInsert = [this] (const Snippet& snippet)
    {
        insertSnippet (snippet);
    };
    snippetsPanel.onFileAdded = [this] (const juce::File& file, const juce::String& failure)
    {
        fileAddedToSnippets (file, failure);
    };
    snippetsPanel.onPreviewNotRead = [this] (const juce::String& snippetName, const juce::String& failure)
    {
        tellSnippetNotRead ("Snippet not played", snippetName, failure);
    };
    // The library is a member and was built before this body ran, so a load failure is looked up
    // here rather than reported through a callback.
    if (snippetLibrary.loadError.isNotEmpty())
        MessageBoxes::showWarning ("Snippets",
                                   "The snippets store could not be read: " + snippetLibrary.loadError + "\n\nIt was left untouched on disk.",
                                   this);

    titleBar.setDark (ThemeManager::getInstance().palette.isDark);
    titleBar.onToggleTheme = [this]
    {
        toggleTheme();
    };
    titleBar.onAccountClicked = [this]
    {
        accountClicked();
    };

    if (backgroundTasksEnabled())
    {
        startAccountTasks();
        startReleaseCheck();
    }

    auto& executor = chat.executor;
    executor.setSelectionCallback = [this] (Selection selection)
    {
        if (auto* timeline = activeTimeline())
            timeline->setSelection (selection);
    };
    // Switches the tab to its spectrogram segment and then sets the mask on the spectrogram.
    executor.spectralSelectionCallback = [this] (const SpectralMask& mask)
    {
        if (auto* tab = activeTab())
        {
            tab->viewSwitch.setSelected (1); // the last segment, clamped by the switch
            tab->spectrogram.setAgentSelection (mask);
        }
    };

    chat.onAgentFeedback = [this] (const juce::String& rating, const juce::String& conversationId,
                                   const ChatPanel::ExportedTranscript& transcript)
    {
        // The work holds copies and its own share of the client, not this component, so replacing
        // the client leaves a call under way with a live one.
        backgroundCalls.launch ([client = authClient, installId = settings.installId(), rating, conversationId, transcript] (const std::atomic<bool>&)
                                {
                                  juce::String error;
                                  client->submitAgentFeedback (installId, rating, conversationId, transcript, error); });
    };

    tabs.onCurrentTabChanged = [this]
    {
        onActiveTabChanged();
    };
    // The close button may belong to a tab behind, while closeActiveTab takes no index. With tab 0
    // in front, closing tab 2 first brings tab 2 forward.
    tabs.onCloseTab = [this] (int index)
    {
        tabs.setCurrentTabIndex (index, true);
        closeActiveTab();
    };
    // The new-tab button asks for a file to open rather than adding an empty document.
    tabs.onNewTab = [this]
    {
        openFile();
    };
    // Called while the tab still exists, so the index can still lead to the document that is to be
    // released.
    tabs.onAboutToRemoveTab = [this] (int index)
    {
        releaseTabDocument (index);
    };

    buildTransportCallbacks();
    transportBar.setOutputDevices (audioEngine.getOutputDeviceNames(), audioEngine.getCurrentOutputDeviceName());
    audioEngine.getDeviceManager().addChangeListener (this);
    audioEngine.addChangeListener (this);

    buildCommands();
    buildMenuBar();

    setWantsKeyboardFocus (true);
    // Setting the size calls resized at once, so the children, docks and menu bar width must be in
    // place by now.
    setSize (defaultWidth, defaultHeight);
    updateStatusBar();

    openDemoDocument();
}

// Anything that could call back into this component is cut off here, because afterwards the
// members go one by one in reverse order of declaration.
MainComponent::~MainComponent()
{
    closeOpenWindows();
    stopAccountCalls();
    menuBar.setModel (nullptr);
    // A look must not be destroyed while a component still uses it, so the menu bar lets go of its
    // look first.
    menuBar.setLookAndFeel (nullptr);
    ThemeManager::getInstance().removeChangeListener (this);
    pluginManager.removeChangeListener (this);
    audioEngine.getDeviceManager().removeChangeListener (this);
    audioEngine.removeChangeListener (this);

    // Stops observing the current document while it still exists; the tabs that hold the documents
    // go later.
    retargetChangeListener (observedDocument, nullptr, *this);

    // No document may go below while the audio thread can still read it.
    audioEngine.stop();
    // The engine is declared before the tabs and so outlives them; a document pointer left in it
    // would dangle. It is stopped first, then detached.
    audioEngine.setDocument (nullptr);
    // The Timer base is destroyed after the members, so without this a tick could still be pending
    // while they go.
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
}

void MainComponent::closeOpenWindows()
{
    // However the program ends (Quit, the window manager's close button, the session ending),
    // every window opened from here goes before what it works on: the documents, the plug-in
    // manager, the settings and the account client all live below.
    juce::PopupMenu::dismissAllActiveMenus();
    noteeditor::closeAll();
    pluginWindows.clear();
    FloatingWindow::closeAll();
    dialoglauncher::closeAll();
    // The dialog deletes itself when dismissed, which turns this pointer null, and deleting null
    // does nothing.
    delete sampleRateWindow.getComponent();
    MessageBoxes::closeAll();
}

void MainComponent::buildMenuBar()
{
    // The menu bar sits in the free left end of the title bar, which widens to fit it.
    menuBar.setLookAndFeel (&menuBarLook);
    menuBar.setModel (this);
    titleBar.addAndMakeVisible (menuBar);
    // Reserves the bar's width plus an inset on each side: a 200 pixel bar reserves 216. The
    // resized method takes the two insets of 8 off again to get back to 200.
    titleBar.setLeftReserve (menuBarLeftInset + MenuBarLook::barWidth (menuBar, getMenuBarNames()) + menuBarLeftInset);
}

// Panes and the layout callback are set before the restore, since restoring already triggers a
// layout.
void MainComponent::buildDocks()
{
    docks.registerPane ("Agent", chat);
    docks.registerPane ("Effect", inspector);
    docks.registerPane ("Snippets", snippetsPanel);
    docks.onLayoutChanged = [this]
    {
        resized();
    };
    // Restoring writes nothing; the docks remember what the user changes from here on.
    docks.restore();
}

void MainComponent::assignPane (const juce::String& name, SidePanel::Side side, bool save)
{
    docks.assignPane (name, side, save);
}

void MainComponent::revealPane (const juce::String& name)
{
    docks.revealPane (name);
}

void MainComponent::setDockWidth (SidePanel::Side side, int width)
{
    docks.setDockWidth (side, width);
}

void MainComponent::buildTransportCallbacks()
{
    transportBar.onPlay = [this]
    {
        audioEngine.play();
    };
    transportBar.onPause = [this]
    {
        audioEngine.pause();
    };
    transportBar.onGoToStart = [this]
    {
        const auto selection = activeSelection();
        // With 100 to 500 selected this goes to 100; with nothing selected, to the document's
        // start.
        audioEngine.setPosition (selection.start < selection.end ? selection.start : 0);
    };
    transportBar.onGoToEnd = [this]
    {
        const auto selection = activeSelection();
        auto* doc = activeDoc();
        // The selection's end comes first, then the document's length, then 0 when no tab is open.
        audioEngine.setPosition (selection.start < selection.end ? selection.end : (doc != nullptr ? doc->getLength() : 0));
    };
    transportBar.onToggleLoop = [this]
    {
        // The loop covers the selection, or the whole document when nothing is selected. The
        // button is then set from the engine's own state, not from what was requested.
        audioEngine.setLoop (! audioEngine.looping.load(), effectiveSelection());
        transportBar.setLoop (audioEngine.looping.load());
    };
    // Goes through the common dispatcher, so the button and the Record command share one path.
    transportBar.onRecord = [this]
    {
        doCommand (CommandIds::record);
    };
    transportBar.onZoomIn = [this]
    {
        if (auto* timeline = activeTimeline())
            timeline->zoomIn();
    };
    transportBar.onZoomOut = [this]
    {
        if (auto* timeline = activeTimeline())
            timeline->zoomOut();
    };
    transportBar.onZoomToFit = [this]
    {
        if (auto* timeline = activeTimeline())
            timeline->zoomToFit();
    };
    transportBar.onOutputDeviceChosen = [this] (const juce::String& name)
    {
        audioEngine.setOutputDevice (name);
    };
}

void MainComponent::openDemoDocument()
{
    // Names a file to open at start-up, relative to the working directory or absolute. An unset
    // variable or a missing file adds no tab.
    const auto path = juce::SystemStats::getEnvironmentVariable ("QEL_DEBUG_OPEN", {});
    if (path.isEmpty())
        return;

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (! file.existsAsFile())
        return;

    // The tab shows while the file is read; a file that cannot be read leaves it empty, silently.
    auto& tab = addEditorTab (file.getFileName());
    // The read may outlast the tab or the whole window, so the callback holds neither strongly. A
    // closed tab arrives as null and a destroyed window ends it silently.
    documentOpens.start (file, DocumentOpens::Kind::audioFile,
                         [weak = juce::WeakReference<MainComponent> (this), tabRef = juce::Component::SafePointer<EditorTab> (&tab)] (DocumentOpens::Read& read)
                         {
                             if (auto* main = weak.get())
                                 main->finishDemoOpen (read, tabRef.getComponent());
                         });
    updateStatusBar();
}

void MainComponent::finishDemoOpen (DocumentOpens::Read& read, EditorTab* tab)
{
    if (tab == nullptr || ! read.succeeded())
    {
        updateStatusBar();
        return;
    }

    // Moves the samples out of the read, so its audio must not be used afterwards; the success
    // test above has to come before this dereference.
    tab->document.adoptAudio (std::move (*read.audio));
    tab->setFile (read.file);
    const auto length = (double) tab->document.getLength();
    static constexpr double noteEnds[] = { 0.5, 0.55, 0.6, 0.65, 0.7, 0.75 };
    // Makes six staggered, overlapping notes. For a length of 1000, note 1 runs from 0 to 500 and
    // note 6 from 250 to 750, so all six overlap between 250 and 500.
    for (int k = 1; k <= 6; ++k)
        tab->document.addAnnotation ((juce::int64) ((k - 1) * (length * 0.05)), (juce::int64) (length * noteEnds[k - 1]),
                                     "note " + juce::String (k), "user");

    // Looks the tab up by pointer, as its index may have changed while the file was being read.
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (tabs.getTabContentComponent (i) == tab)
            selectTab (i);
    // Comes after the audio is adopted, so the zoom fits the real length rather than an empty
    // document.
    tab->timeline.zoomToFit();
}

void MainComponent::resized()
{
    // Restoring the docks lays out before the component has its size; the dock rule would
    // clamp the restored widths to nothing and keep them so.
    if (getLocalBounds().isEmpty())
        return;

    auto area = getLocalBounds();
    // Each strip is cut to the height that is left: in a window 30 high the title bar gets 30 and
    // the transport bar 0.
    titleBar.setBounds (area.removeFromTop (juce::jmin (titleBarHeight, area.getHeight())));
    // The menu bar is a child of the title bar, so these bounds are in the title bar's coordinates
    // and are clipped to it.
    menuBar.setBounds (juce::Rectangle<int> (menuBarLeftInset, menuBarTop, titleBar.getLeftReserve() - 2 * menuBarLeftInset,
                                             menuBarHeight)
                           .getIntersection (titleBar.getLocalBounds()));
    transportBar.setBounds (area.removeFromTop (juce::jmin (TransportBar::barHeight, area.getHeight())));

    // The docks take their share before the status row is cut, so the status row spans only the
    // area they leave.
    area = docks.layout (area);

    auto statusRow = area.removeFromBottom (juce::jmin (StatusBar::height, area.getHeight()));
    // The indicator takes the left of the status row only while active; otherwise the status bar
    // has the full row.
    if (renderIndicatorActive)
        renderIndicator.setBounds (statusRow.removeFromLeft (juce::jmin (RenderProgressBar::preferredWidth, statusRow.getWidth())));
    statusBar.setBounds (statusRow);
    tabs.setBounds (area);

    if (scrim.isVisible())
        scrim.setBounds (getLocalBounds());
    // An open picker is dismissed rather than moved when the window changes size. The closing test
    // keeps a dismissal already under way from being started again.
    if (effectPicker.isVisible() && ! pickerOverlay.isClosing())
        dismissEffectPicker();
}

void MainComponent::dismissEffectPicker()
{
    pickerOverlay.dismiss();
}
