#pragma once

#include "app/BackgroundCalls.h"
#include "app/DocumentOpens.h"
#include "app/DocumentTabs.h"
#include "app/EditorTab.h"
#include "app/FallbackCommandManager.h"
#include "app/FileSaves.h"
#include "app/MainCommands.h"
#include "app/ScanFailureNotice.h"
#include "app/SnippetCapture.h"
#include "app/SnippetsPanel.h"
#include "document/AudioEngine.h"
#include "document/AudioExport.h"
#include "document/SnippetLibrary.h"
#include "plugins/PluginManager.h"
#include "plugins/PluginWindow.h"
#include "services/AppSettings.h"
#include "services/AuthClient.h"
#include "services/QuietFileReplace.h"
#include "services/ReleaseClient.h"
#include "ui/look/ChooserQueue.h"
#include "ui/look/EffectPickerOverlay.h"
#include "ui/look/EffectPickerPanel.h"
#include "ui/look/MenuBarLook.h"
#include "ui/look/OverlayScrim.h"
#include "ui/look/RenderProgressBar.h"
#include "ui/look/SideDocks.h"
#include "ui/look/StatusBar.h"
#include "ui/look/TitleBar.h"
#include "ui/panes/ChatPanel.h"
#include "ui/panes/EffectInspector.h"
#include "ui/timeline/TransportBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

class PluginEffect;
struct RecordSettings;

// The main window's content and the program's composition root: it owns every long-lived
// service and panel, wires them to each other through their callbacks, follows the current
// document tab, carries the commands and menus and tears everything down in order.
class MainComponent : public juce::Component,
                      public juce::MenuBarModel,
                      public juce::ApplicationCommandTarget,
                      public juce::ChangeListener,
                      public juce::DragAndDropContainer,
                      public juce::Timer
{
public:
    static constexpr int defaultWidth = 1360;
    static constexpr int defaultHeight = 864;
    static constexpr int titleBarHeight = 44;
    static constexpr int tickHz = 30;
    static constexpr int menuBarLeftInset = 8;
    static constexpr int menuBarTop = 8;
    static constexpr int menuBarHeight = 28;
    static constexpr int effectsDrawerStrip = 36;

    MainComponent();
    ~MainComponent() override;

    // juce::Component
    bool keyPressed (const juce::KeyPress& key) override;
    // A key that reached the window outside this component: the key mappings, then keyPressed.
    bool handleWindowKey (const juce::KeyPress& key);
    void resized() override;

    // juce::MenuBarModel
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    // juce::ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;

    // juce::ChangeListener
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // juce::Timer: the 30 Hz tick, running only while something moves on its own (playback, a
    // recording, a render); it stops itself once nothing does.
    void timerCallback() override;
    bool isTickNeeded() const;
    // Shows the transport as it is now and starts the tick if something moves: what the
    // engine's and the current document's change messages come to.
    void followTransport();

    // The one dispatcher of every command, menu item and picker choice.
    void doCommand (int id);

    // The current tab and what it shows; none (or {0, 0}) without a current tab.
    EditorTab* activeTab() const;
    AudioDocument* activeDoc() const;
    TimelineView* activeTimeline() const;
    Selection activeSelection() const;
    // The current selection when not empty, else the whole document.
    Selection effectiveSelection() const;
    std::vector<OpenDoc> getOpenDocuments() const;

    // Docks and panes.
    void assignPane (const juce::String& name, SidePanel::Side side, bool save);
    void revealPane (const juce::String& name);
    void setDockWidth (SidePanel::Side side, int width);
    void dismissEffectPicker();

    // Tabs and status.
    void wireTab (EditorTab& tab);
    void onActiveTabChanged();
    void updateStatusBar();
    void updateActiveTabTitle();
    void refreshRenderIndicator();

    // Whole documents.
    void newFile();
    void openFile();
    // Opens read their file on the opening worker, in the order asked; the tab comes once its
    // read has ended well (a failure is told in a box and leaves no tab).
    void openPath (const juce::File& file);
    bool isOpeningFiles() const noexcept { return documentOpens.isRunning(); }
    void saveProject();
    void saveProjectAs();
    // Saves on the message thread (tests, tools): true once the file is written.
    bool writeProject (AudioDocument* document, const juce::File& file);
    // Saves the document as it is now on the save worker; done (saved) follows on this thread,
    // saved only when the file is complete and the document has not changed since the save began.
    // The document counts as saved only then: until the file is complete it stays marked changed.
    void startProjectSave (AudioDocument* document, const juce::File& file, std::function<void (bool saved)> done = {});
    // Whether a project save of document has started and not yet told its result.
    bool isSavingProject (const AudioDocument& document) const;
    // Whether a project save or an export has started and not yet told its result, or a
    // snippet captured or a file added to the snippets is not yet stored.
    bool isSavingFiles() const noexcept
    {
        return fileSaves.isRunning() || snippetCapture.isBusy() || snippetLibrary.isAddingFiles();
    }
    // Whether an export the user asked for has not yet started writing: its Export waits for
    // the render, or its chooser is open or waits behind another.
    bool hasExportsNotYetWritten() const;
    void adoptSavedFile (AudioDocument& document, const juce::File& file);
    void saveFileAs();
    void runExportChooser (AudioDocument* document, const juce::String& extension,
                           const AudioExport::ExportOptions& options);
    // Writes the document's rendered audio as it is now on the save worker; a failure is told
    // on this thread. The export goes on if the document closes meanwhile.
    void startExport (const AudioDocument& document, const juce::File& target, const AudioExport::ExportOptions& options);
    void closeActiveTab();
    void closeTabAt (int index);
    void confirmDiscardIfDirty (AudioDocument* document, std::function<void (bool mayDiscard)> continuation);
    // The questions a tab's close asks: an export of its document waiting for its render, then
    // its unsaved changes.
    void confirmClosingTab (AudioDocument* document, std::function<void (bool mayClose)> continuation);
    // The close of a tab not in front, asked before its save ended: its editors' edits are
    // taken first, and a change made meanwhile keeps it.
    void closeSavedTabBehind (AudioDocument& document);
    void confirmQuit (std::function<void()> quit);
    // The rest of a quit's questions: an export not yet written, then unsaved changes.
    void confirmDroppingExports (std::function<void()> quit);
    void confirmDiscardingChanges (std::function<void()> quit);
    bool hasUnsavedDocuments() const;
    void changeSampleRate();

    // Recording.
    bool isRecording() const;
    void toggleRecording();
    void openRecordDialog();
    void startRecording (const RecordSettings& settings);
    // Ends the take. afterNote runs once its note (a silent take, a take cut short) has been
    // answered, or at once when there is none: a question shown with the note would lie beneath
    // it, out of the user's reach.
    void stopRecording (std::function<void()> afterNote = {});

    // Snippets, effect picker, plug-in effects, account and theme: grown by later work.
    void captureSelectionToSnippet();
    void captureEffectToSnippet (const std::vector<int>& effectIds, int clickedId);
    void insertSnippet (const Snippet& snippet);
    // A dropped snippet's audio, once read, placed by the drop's mode in the tab dropped on.
    void placeDroppedSnippet (EditorTab& tab, SourceAudio::SharedVersion clip, double rate, const juce::String& name,
                              juce::int64 position, int mode);
    // mode: 0 inserts the clip at position, 1 replaces the selection with it, 2 overdubs it
    // from position.
    void dropSnippet (int snippetIndex, juce::int64 position, int mode);
    void applyEffectSnippet (int snippetIndex);
    std::unique_ptr<Effect> buildEffectFromStep (const Snippet::EffectStep& step);
    void selectEffect (int effectId);
    // Tells the user and answers false when the document's stack has no room for `count` more.
    bool roomForEffects (const AudioDocument& doc, size_t count);
    void showEffectPicker();
    std::vector<EffectPickerPanel::Group> buildPickerModel();
    // Where the picker opens above, in this component's coordinates.
    juce::Rectangle<int> effectPickerAnchor() const;
    // Places the catalogue effect of this id over the effective selection and selects it;
    // false for an id outside the catalogue.
    bool placeCatalogEffect (AudioDocument& doc, int commandId);
    void showEffectsMenu();
    void openPluginEditor (int effectId);
    void prunePluginWindows();
    void takePluginEditorEdits (std::pair<AudioDocument*, int> key);
    void notePluginEditorInput (std::pair<AudioDocument*, int> key);
    // What a save, a close or a quit does first: the open plug-in editors of document (of every
    // document when nullptr) hand it what they show, each edit one undo step.
    void takeOpenEditorsEdits (const AudioDocument* document = nullptr);
    // Whether an open plug-in editor of document (of any when nullptr) had input whose edit has
    // not reached its plug-in yet.
    bool hasEditorEditOnItsWay (const AudioDocument* document = nullptr);
    void closePluginWindow (std::pair<AudioDocument*, int> key);
    PluginEffect* pluginEffectShowing (std::pair<AudioDocument*, int> key, const juce::AudioPluginInstance& shown);
    // The effect whose editor the window for key shows; nullptr without one.
    PluginEffect* pluginOfOpenWindow (std::pair<AudioDocument*, int> key);
    void addPluginEffect (int knownPluginIndex);
    SnippetLibrary& getSnippetLibrary() { return snippetLibrary; }
    SnippetsPanel& getSnippetsPanel() { return snippetsPanel; }
    SnippetCapture& getSnippetCapture() { return snippetCapture; }
    void toggleTheme();
    void accountClicked();
    void refreshAccountButton();
    void startReleaseCheck();
    void showReleaseNotice (const qel::release::Status& status);
    // False when DOREZ_NO_NETWORK is set: no account or release call starts at start-up.
    static bool backgroundTasksEnabled();
    // Restores the saved sign-in and records the install, off the message thread.
    void startAccountTasks();
    // The account button's menu for the signed-in account, and what its items do.
    static constexpr int accountMenuSignOut = 1;
    static constexpr int accountMenuSendFeedback = 2;
    juce::PopupMenu accountMenu() const;
    void accountMenuChosen (int result);
    // The end of the browser sign-in started as this attempt.
    void signInFinished (int attempt, bool ok, const juce::String& message);
    int getSignInAttempt() const { return signInAttempt; }
    // Opens the feedback dialog for the account client; tests replace it.
    std::function<void (AuthClient&)> feedbackOpener;
    // Points the account button and every later account call at another client (tests use a
    // local server); a sign-in still running ends without its callback.
    void replaceAuthClient (std::shared_ptr<AuthClient> client);
    AuthClient& getAuthClient() { return *authClient; }
    BackgroundCalls& getBackgroundCalls() { return backgroundCalls; }

    // For tests and the application's own checks.
    DocumentTabs& getTabs() { return tabs; }
    AudioEngine& getAudioEngine() { return audioEngine; }
    AppSettings& getSettings() { return settings; }
    PluginManager& getPluginManager() { return pluginManager; }
    SideDocks& getDocks() { return docks; }
    TitleBar& getTitleBar() { return titleBar; }
    TransportBar& getTransportBar() { return transportBar; }
    StatusBar& getStatusBar() { return statusBar; }
    RenderProgressBar& getRenderIndicator() { return renderIndicator; }
    juce::MenuBarComponent& getMenuBar() { return menuBar; }
    ChatPanel& getChat() { return chat; }
    EffectPickerPanel& getEffectPicker() { return effectPicker; }
    EffectInspector& getInspector() { return inspector; }
    FallbackCommandManager& getCommandManager() { return commandManager; }
    AudioDocument* getObservedDocument() const { return observedDocument; }
    FileSaves& getFileSaves() { return fileSaves; }

private:
    void buildTransportCallbacks();
    void buildDocks();
    void buildCommands();
    void buildMenuBar();
    // Closes every window opened from here, at once; the destructor's first step.
    void closeOpenWindows();
    // Ends the sign-in and aborts the account and release calls, waiting a moment for them.
    void stopAccountCalls();
    void openDemoDocument();
    CommandState commandState() const;
    bool runApplicationCommand (int id);
    void runDocumentCommand (EditorTab& tab, int id);
    EditorTab& addEditorTab (const juce::String& label);
    void relabelTab (int index, const EditorTab& tab);
    // Makes index the current tab and points the engine, panes and listeners at it once.
    void selectTab (int index);
    // Names the newest tab after its file, brings it to the front and fits its time line.
    void showOpenedTab (EditorTab& tab, const juce::File& file, Selection selection);
    // Hands the file to the opening worker; its end comes to the matching finish below.
    void startOpen (const juce::File& file, DocumentOpens::Kind kind);
    // The ends of the opens, on the message thread once the worker has read the file.
    void finishProjectOpen (DocumentOpens::Read& read);
    void finishAudioFileOpen (DocumentOpens::Read& read);
    void finishDemoOpen (DocumentOpens::Read& read, EditorTab* tab);
    // In the Music folder (the home folder where there is none), named after the document's tab
    // with the export's extension.
    juce::File defaultExportFile (const AudioDocument& document, const juce::String& extension) const;
    void detachDocument (AudioDocument* document);
    void releaseTabDocument (int index);
    // Appends what the recorder captured to the take, every third tick.
    void drainRecording();
    void showTransport();
    // Moves the time line's playhead and draws the lanes' old and new play columns again.
    void showPlayhead (EditorTab& tab, juce::int64 position);
    bool isCurrentTab (const EditorTab& tab) const;
    // The tab whose document this is, or null.
    EditorTab* tabHolding (const AudioDocument& document) const;
    // The time line's snippet callbacks, acting only while their tab is the current one.
    void wireTabSnippets (EditorTab& tab);
    void saveEffectChain (std::vector<Snippet::EffectStep> steps);
    // Shows the snippets pane with a new entry (index -1: none was stored) up for naming.
    // Shows a snippet just stored, with its name open for editing when rename is set.
    void showNewSnippet (int index, bool rename = true);
    // A file added to the snippets has been stored, or could not be (failure says why).
    void fileAddedToSnippets (const juce::File& file, const juce::String& failure);
    // A snippet's audio could not be read to be inserted, dropped or previewed: a box of that title.
    void tellSnippetNotRead (const juce::String& title, const juce::String& snippetName, const juce::String& failure);

    // Members in construction order; the destructor's own steps come first, then these go
    // in reverse.
    FallbackCommandManager commandManager;
    AudioEngine audioEngine;
    AppSettings settings;
    PluginManager pluginManager { settings.properties() };
    // Scans asked for from the menus and the picker, whose failure is told there.
    ScanFailureNotice scanFailureNotice { pluginManager, *this };
    std::shared_ptr<AuthClient> authClient;
    bool signingIn = false;
    int signInAttempt = 0;
    BackgroundCalls backgroundCalls;
    juce::Array<juce::PluginDescription> knownPlugins;
    std::map<std::pair<AudioDocument*, int>, std::unique_ptr<PluginWindow>> pluginWindows;
    TitleBar titleBar;
    MenuBarLook menuBarLook;
    juce::MenuBarComponent menuBar;
    TransportBar transportBar;
    DocumentTabs tabs;
    ChatPanel chat;
    EffectInspector inspector;
    // The snippet index's writes: in place at once, durable on a thread of its own.
    QuietFileReplace snippetIndexWrites;
    SnippetLibrary snippetLibrary;
    SnippetsPanel snippetsPanel { snippetLibrary };
    // Gone before the tabs: a capture's render under way stops first.
    SnippetCapture snippetCapture;
    SideDocks docks { settings };
    StatusBar statusBar;
    RenderProgressBar renderIndicator;
    bool renderIndicatorActive = false;
    OverlayScrim scrim;
    EffectPickerPanel effectPicker;
    EffectPickerOverlay pickerOverlay { *this, effectPicker, scrim };
    AudioDocument* observedDocument = nullptr;
    EditorTab* recordingTab = nullptr;
    juce::AudioBuffer<float> recordBuffer;
    int recordTickCount = 0;
    juce::TooltipWindow tooltipWindow { this, 600 };
    // Open, Save As and the exports' choosers, one at a time: none replaces another.
    ChooserQueue choosers;
    // Declared after the tabs: destroyed first, it waits for the saves and exports still running.
    FileSaves fileSaves;
    // The names of the files being exported, for the status row.
    juce::StringArray exportsUnderway;
    // Exports whose chooser is open or waiting for its turn.
    int exportChoosersAsked = 0;
    // Declared after the tabs: destroyed first, a read under way gives up and no result is told.
    DocumentOpens documentOpens;
    // A quit asked for while saves ran, made once they have ended.
    std::function<void()> quitAfterSaves;
    void quitIfSavesEnded();
    // The project saves under way; a tab closed meanwhile closes once its file is complete.
    struct ProjectSave
    {
        juce::WeakReference<AudioDocument> document;
        juce::String fileName;
        bool closeWhenSaved = false;
    };
    std::vector<ProjectSave> projectSaves;
    void finishProjectSave (AudioDocument* document, const juce::File& file, juce::uint64 changesAtStart, bool saved,
                            const juce::String& error, const std::function<void (bool)>& done);
    // Deletes itself when dismissed.
    juce::Component::SafePointer<juce::AlertWindow> sampleRateWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
