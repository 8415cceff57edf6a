// The main component's operations on whole documents: new, open, save, close, quit and
// recording into a new tab.
#include "app/MainComponent.h"
#include "document/DocumentIO.h"
#include "document/RecordSettings.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/dialogs/RecordDialog.h"
#include "ui/look/ChangeListening.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/MicPermission.h"
#include "ui/look/Palette.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <utility>

namespace
{
bool isProjectFile (const juce::File& file)
{
    return file.getFileExtension().equalsIgnoreCase (".qel");
}

// How a question about closing a document names it.
juce::String nameForQuestions (const AudioDocument& document)
{
    return document.file == juce::File() ? juce::String ("this project") : document.file.getFileName();
}
} // namespace

EditorTab& MainComponent::addEditorTab (const juce::String& label)
{
    auto* tab = new EditorTab();
    tab->tabId = tabs.nextTabId++;
    tabs.addTab (label, ThemeManager::getInstance().palette.background, tab, true, -1);
    wireTab (*tab);
    return *tab;
}

void MainComponent::relabelTab (int index, const EditorTab& tab)
{
    tabs.setTabName (index, tab.getTitle());
}

void MainComponent::newFile()
{
    auto& tab = addEditorTab ("Untitled");
    selectTab (tabs.getNumTabs() - 1);
    tab.timeline.setSelection ({ 0, 0 });
    tab.timeline.zoomToFit();
}

void MainComponent::openFile()
{
    FileChoosers::Request request;
    request.title = "Open a project or audio file";
    request.patterns = "*.qel;*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.m4a;*.aac;*.mp4;*.caf";
    ChooserQueue::Ask ask;
    ask.request = request;
    ask.onResult = [weak = juce::WeakReference<MainComponent> (this)] (const juce::File& chosen)
    {
        if (auto* main = weak.get(); main != nullptr && chosen != juce::File())
            main->openPath (chosen);
    };
    choosers.ask (std::move (ask));
}

void MainComponent::openPath (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    startOpen (file, isProjectFile (file) ? DocumentOpens::Kind::project : DocumentOpens::Kind::audioFile);
}

void MainComponent::startOpen (const juce::File& file, DocumentOpens::Kind kind)
{
    documentOpens.start (file, kind,
                         [weak = juce::WeakReference<MainComponent> (this), kind] (DocumentOpens::Read& read)
                         {
                             auto* main = weak.get();
                             if (main == nullptr)
                                 return;
                             if (kind == DocumentOpens::Kind::project)
                                 main->finishProjectOpen (read);
                             else
                                 main->finishAudioFileOpen (read);
                         });
    updateStatusBar();
}

void MainComponent::finishProjectOpen (DocumentOpens::Read& read)
{
    if (! read.succeeded())
    {
        updateStatusBar();
        MessageBoxes::showWarning ("Open failed", read.error, this);
        return;
    }

    auto& tab = addEditorTab (read.file.getFileNameWithoutExtension());
    Selection selection;
    juce::StringArray warnings;
    juce::String error;
    if (! DocumentIO::finishLoad (*read.project, tab.document, pluginManager, selection, warnings, error))
    {
        closeTabAt (tabs.getNumTabs() - 1);
        MessageBoxes::showWarning ("Open failed", error, this);
        return;
    }

    showOpenedTab (tab, read.file, selection);
    if (! warnings.isEmpty())
        MessageBoxes::showWarning ("Project opened with warnings", warnings.joinIntoString ("\n\n"), this);
}

void MainComponent::finishAudioFileOpen (DocumentOpens::Read& read)
{
    if (! read.succeeded())
    {
        updateStatusBar();
        MessageBoxes::showWarning ("Open failed", read.error.isNotEmpty() ? read.error : "Could not read: " + read.file.getFullPathName());
        return;
    }

    auto& tab = addEditorTab (read.file.getFileName());
    tab.document.adoptAudio (std::move (*read.audio));
    // The reader leaves the document without a project file; Save offers one beside the audio.
    showOpenedTab (tab, read.file, { 0, 0 });
}

void MainComponent::showOpenedTab (EditorTab& tab, const juce::File& file, Selection selection)
{
    tab.setFile (file);
    const auto index = tabs.getNumTabs() - 1;
    relabelTab (index, tab);
    selectTab (index);
    tab.timeline.setSelection (selection);
    tab.timeline.zoomToFit();
}

void MainComponent::saveProject()
{
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;

    if (doc->file != juce::File() && isProjectFile (doc->file))
        startProjectSave (doc, doc->file);
    else
        saveProjectAs();
}

void MainComponent::saveProjectAs()
{
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;

    FileChoosers::Request request;
    request.saving = true;
    request.title = "Save project";
    request.initialFile = doc->file == juce::File() ? juce::File() : doc->file.withFileExtension ("qel");
    request.patterns = "*.qel";
    request.warnIfExists = true;
    const auto documentName = activeTab()->getTitle();
    const juce::WeakReference<MainComponent> weak (this);
    const juce::WeakReference<AudioDocument> docRef (doc);
    const auto tellClosed = [weak, documentName] (const juce::String& what)
    {
        MessageBoxes::showWarning ("Save failed", documentName + " was closed before its file was chosen: " + what, weak.get());
    };
    ChooserQueue::Ask ask;
    ask.request = request;
    ask.onResult = [weak, docRef, tellClosed] (const juce::File& chosen)
    {
        auto* main = weak.get();
        if (main == nullptr || chosen == juce::File())
            return;
        const auto target = isProjectFile (chosen) ? chosen : chosen.withFileExtension ("qel");
        // Another tab may be in front by now: the project is still this document's.
        if (docRef.get() != nullptr)
            main->startProjectSave (docRef.get(), target);
        else
            tellClosed (target.getFileName() + " was not written.");
    };
    ask.stillWanted = [docRef]
    {
        return docRef.get() != nullptr;
    };
    ask.onPassedBy = [tellClosed]
    {
        tellClosed ("it was not saved.");
    };
    choosers.ask (std::move (ask));
}

bool MainComponent::writeProject (AudioDocument* document, const juce::File& file)
{
    if (document == nullptr)
        return false;
    takeOpenEditorsEdits (document);

    // A project stores its own tab's selection, also when another tab is in front.
    auto* ownTab = tabHolding (*document);
    const auto selection = ownTab != nullptr ? ownTab->timeline.selection : Selection {};
    juce::String error;
    if (! DocumentIO::saveDocument (*document, file, selection, error))
    {
        MessageBoxes::showWarning ("Save failed", error, this);
        return false;
    }

    document->markClean();
    adoptSavedFile (*document, file);
    return true;
}

void MainComponent::adoptSavedFile (AudioDocument& document, const juce::File& file)
{
    document.file = file;
    // Its tab may be behind another by now: it is named after the file all the same.
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* tab = dynamic_cast<EditorTab*> (tabs.getTabContentComponent (i)); tab != nullptr && &tab->document == &document)
        {
            tab->setFile (file);
            relabelTab (i, *tab);
        }
    updateActiveTabTitle();
}

void MainComponent::startProjectSave (AudioDocument* document, const juce::File& file, std::function<void (bool saved)> done)
{
    if (document == nullptr)
        return;
    takeOpenEditorsEdits (document);

    // A project stores its own tab's selection, also when another tab is in front.
    auto* ownTab = tabHolding (*document);
    const auto selection = ownTab != nullptr ? ownTab->timeline.selection : Selection {};
    auto prepared = DocumentIO::prepareSave (*document, file, selection);
    // The document stays marked changed until its file is complete: a tab closed or a quit
    // asked for meanwhile waits for the file, and a save that fails has lost nothing.
    const auto changesAtStart = document->dirty.getChangeCount();
    projectSaves.push_back ({ document, file.getFileName(), false });
    updateStatusBar();
    fileSaves.start ([prepared = std::move (prepared)] (juce::String& error)
                     { return DocumentIO::writeSave (*prepared, error); },
                     [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (document),
                      file, changesAtStart, done = std::move (done)] (bool saved, const juce::String& error)
                     {
                         if (auto* main = weak.get())
                             main->finishProjectSave (docRef.get(), file, changesAtStart, saved, error, done);
                     });
}

bool MainComponent::isSavingProject (const AudioDocument& document) const
{
    return std::any_of (projectSaves.begin(), projectSaves.end(), [&document] (const ProjectSave& save)
                        { return save.document.get() == &document; });
}

void MainComponent::finishProjectSave (AudioDocument* document, const juce::File& file, juce::uint64 changesAtStart, bool saved,
                                       const juce::String& error, const std::function<void (bool)>& done)
{
    // Saves end in the order they started: the first entry is this one (or one whose document is gone).
    bool closeWhenSaved = false;
    if (! projectSaves.empty())
    {
        closeWhenSaved = projectSaves.front().closeWhenSaved;
        projectSaves.erase (projectSaves.begin());
    }
    // A later save of the same document still running decides about closing.
    if (closeWhenSaved && document != nullptr && isSavingProject (*document))
    {
        for (auto& later : projectSaves)
            later.closeWhenSaved = later.closeWhenSaved || later.document.get() == document;
        closeWhenSaved = false;
    }
    updateStatusBar();

    if (document != nullptr && saved)
    {
        // Only what the file holds counts as saved: an edit made meanwhile keeps the mark.
        if (document->dirty.getChangeCount() == changesAtStart)
            document->markClean();
        adoptSavedFile (*document, file);
    }
    if (! saved)
    {
        // The user asked to quit trusting the file would be written: they decide again.
        quitAfterSaves = nullptr;
        MessageBoxes::showWarning ("Save failed", error, this);
    }
    const bool kept = saved && document != nullptr && ! document->dirty;
    if (done)
        done (kept);
    if (closeWhenSaved && saved && document != nullptr)
    {
        if (activeDoc() == document)
            closeActiveTab(); // asks about a change made meanwhile
        else
            closeSavedTabBehind (*document);
    }
    quitIfSavesEnded();
}

void MainComponent::closeSavedTabBehind (AudioDocument& document)
{
    // An edit in an open editor is a change made meanwhile, as it is for the tab in front: the
    // tab then stays.
    takeOpenEditorsEdits (&document);
    if (document.dirty)
        return;
    confirmClosingTab (&document, [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (&document)] (bool mayClose)
                       {
                           auto* main = weak.get();
                           if (main == nullptr || ! mayClose || docRef.get() == nullptr)
                               return;
                           for (int i = 0; i < main->tabs.getNumTabs(); ++i)
                               if (auto* tab = dynamic_cast<EditorTab*> (main->tabs.getTabContentComponent (i)); tab != nullptr && &tab->document == docRef.get())
                               {
                                   main->closeTabAt (i);
                                   return;
                               } });
}

void MainComponent::quitIfSavesEnded()
{
    if (quitAfterSaves != nullptr && ! isSavingFiles())
        confirmQuit (std::exchange (quitAfterSaves, nullptr));
}

void MainComponent::saveFileAs()
{
    auto* doc = activeDoc();
    if (doc == nullptr)
        return;

    ExportDialog::show (*doc, audioEngine,
                        [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (doc)] (const juce::String& extension, const AudioExport::ExportOptions& options)
                        {
                            // The dialog stays open while the user works on, in other tabs too:
                            // the export is of the document it was opened for, wherever it is.
                            if (auto* main = weak.get(); main != nullptr && docRef.get() != nullptr)
                                main->runExportChooser (docRef.get(), extension, options);
                        });
}

juce::File MainComponent::defaultExportFile (const AudioDocument& document, const juce::String& extension) const
{
    juce::String baseName ("audio");
    if (auto* tab = tabHolding (document))
    {
        // Up to the last dot: voice.take.wav gives voice.take, and .wav gives nothing.
        const auto title = tab->getTitle();
        const auto stem = title.upToLastOccurrenceOf (".", false, false);
        if (stem.isNotEmpty())
            baseName = stem;
    }
    // JUCE names ~/Music even where it does not exist; a target there could not be written.
    auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    return folder.getChildFile (baseName + "." + extension);
}

void MainComponent::runExportChooser (AudioDocument* document, const juce::String& extension,
                                      const AudioExport::ExportOptions& options)
{
    if (document == nullptr)
        return;

    FileChoosers::Request request;
    request.saving = true;
    request.title = "Export audio";
    request.initialFile = defaultExportFile (*document, extension);
    request.patterns = "*." + extension;
    request.warnIfExists = true;
    const auto* tab = tabHolding (*document);
    const auto documentName = tab != nullptr ? tab->getTitle() : juce::String ("The document");
    const juce::WeakReference<MainComponent> weak (this);
    const juce::WeakReference<AudioDocument> docRef (document);
    const auto tellClosed = [weak, documentName] (const juce::String& what)
    {
        MessageBoxes::showWarning ("Export failed", documentName + " was closed before its file was chosen: " + what, weak.get());
    };
    // Exports of several tabs may come at once, each as its render lands: their choosers open
    // one after another, after any chooser already open.
    ChooserQueue::Ask ask;
    ask.request = request;
    ask.onResult = [weak, docRef, extension, options, tellClosed] (const juce::File& chosen)
    {
        auto* main = weak.get();
        if (main == nullptr)
            return;
        --main->exportChoosersAsked;
        if (chosen == juce::File())
            return;
        const auto target = chosen.hasFileExtension (extension) ? chosen : chosen.withFileExtension (extension);
        // Another tab may be in front by now: the file is still this document's.
        if (auto* doc = docRef.get())
            main->startExport (*doc, target, options);
        else
            tellClosed (target.getFileName() + " was not written.");
    };
    ask.stillWanted = [docRef]
    {
        return docRef.get() != nullptr;
    };
    ask.onPassedBy = [weak, tellClosed]
    {
        if (auto* main = weak.get())
            --main->exportChoosersAsked;
        tellClosed ("it was not exported.");
    };
    ++exportChoosersAsked;
    choosers.ask (std::move (ask));
}

bool MainComponent::hasExportsNotYetWritten() const
{
    return exportChoosersAsked > 0 || ExportDialog::isAnExportWaiting();
}

void MainComponent::startExport (const AudioDocument& document, const juce::File& target, const AudioExport::ExportOptions& options)
{
    const auto showFailure = [target] (const juce::String& error)
    {
        MessageBoxes::showWarning ("Export failed", error.isNotEmpty() ? error : "Could not write: " + target.getFullPathName());
    };
    juce::String error;
    auto prepared = document.prepareExport (target, options, error);
    if (! prepared.has_value())
    {
        showFailure (error);
        return;
    }

    // An hour of audio takes seconds to encode: the window goes on meanwhile, and says so.
    exportsUnderway.add (target.getFileName());
    updateStatusBar();
    fileSaves.start ([prepared = std::move (*prepared)] (juce::String& writeError)
                     { return AudioExport::writePrepared (prepared, writeError); },
                     [weak = juce::WeakReference<MainComponent> (this), name = target.getFileName(), showFailure] (bool saved, const juce::String& writeError)
                     {
                         auto* main = weak.get();
                         if (main == nullptr)
                             return;
                         main->exportsUnderway.remove (main->exportsUnderway.indexOf (name));
                         main->updateStatusBar();
                         if (! saved)
                         {
                             // The user asked to quit trusting the file would be written: they decide again.
                             main->quitAfterSaves = nullptr;
                             showFailure (writeError);
                         }
                         main->quitIfSavesEnded();
                     });
}

void MainComponent::closeActiveTab()
{
    // A running take is never dropped silently: it ends first, leaving its document dirty,
    // and the question below covers it once the take's note has been answered.
    if (auto* tab = activeTab(); tab != nullptr && tab == recordingTab && isRecording())
    {
        stopRecording ([weak = juce::WeakReference<MainComponent> (this), take = juce::WeakReference<AudioDocument> (&tab->document)]
                       {
                           // Another tab in front by now was never asked about: it stays.
                           auto* main = weak.get();
                           if (main != nullptr && take.get() != nullptr && main->activeDoc() == take.get())
                               main->closeActiveTab(); });
        return;
    }

    auto* doc = activeDoc();
    if (doc == nullptr)
        return;
    takeOpenEditorsEdits (doc);

    // Its changes count as saved only once the file is complete: the tab closes then, or stays
    // and says why when the save fails.
    if (isSavingProject (*doc))
    {
        for (auto& save : projectSaves)
            save.closeWhenSaved = save.closeWhenSaved || save.document.get() == doc;
        updateStatusBar();
        return;
    }

    confirmClosingTab (doc,
                       [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (doc)] (bool mayDiscard)
                       {
                           // Another tab in front by now was never asked about: it stays.
                           auto* main = weak.get();
                           if (main != nullptr && mayDiscard && docRef.get() != nullptr && main->activeDoc() == docRef.get())
                               main->closeTabAt (main->tabs.getCurrentTabIndex());
                       });
}

void MainComponent::confirmClosingTab (AudioDocument* document, std::function<void (bool mayClose)> continuation)
{
    // An export of it waiting for its render would go with the tab without a word: the user
    // decides, as for a quit; then about its changes.
    if (document == nullptr || ! ExportDialog::isAnExportWaiting (document))
    {
        confirmDiscardIfDirty (document, std::move (continuation));
        return;
    }
    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::WarningIcon;
    box.title = "Export not written";
    box.message = "An export of " + nameForQuestions (*document) + " has not been written yet: it waits for the effects to render. Close without exporting?";
    box.buttons = { "Close Without Exporting", "Cancel" };
    box.associatedComponent = this;
    MessageBoxes::show (box,
                        [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (document),
                         continuation] (int result)
                        {
                            auto* main = weak.get();
                            if (main == nullptr || docRef.get() == nullptr)
                                return;
                            if (result == 0)
                                main->confirmDiscardIfDirty (docRef.get(), continuation);
                            else
                                continuation (false);
                        });
}

void MainComponent::detachDocument (AudioDocument* document)
{
    if (document == nullptr)
        return;

    if (document == observedDocument)
        retargetChangeListener (observedDocument, nullptr, *this);

    for (auto it = pluginWindows.begin(); it != pluginWindows.end();)
        it = it->first.first == document ? pluginWindows.erase (it) : std::next (it);

    FloatingWindow::closeAllOwnedBy (document);
}

void MainComponent::releaseTabDocument (int index)
{
    auto* tab = dynamic_cast<EditorTab*> (tabs.getTabContentComponent (index));
    if (tab == nullptr)
        return;

    auto* doc = &tab->document;
    if (activeDoc() == doc)
    {
        // Nothing took its place as the current document: nothing may point at it any more.
        audioEngine.stop();
        audioEngine.setDocument (nullptr);
        chat.setDocument (nullptr, {});
    }
    if (inspector.getDocument() == doc)
        inspector.clear();
    detachDocument (doc);
    if (tab == recordingTab)
        recordingTab = nullptr;
}

void MainComponent::closeTabAt (int index)
{
    if (index < 0 || index >= tabs.getNumTabs())
        return;

    auto* tab = dynamic_cast<EditorTab*> (tabs.getTabContentComponent (index));
    if (tab != nullptr && tab == recordingTab && isRecording())
        stopRecording();

    // Every change of the current index calls back onActiveTabChanged; it runs here only when
    // neither the move below nor the renumbering on removal did.
    const bool closingCurrent = tabs.getCurrentTabIndex() == index;
    if (closingCurrent)
    {
        const auto count = tabs.getNumTabs();
        const auto neighbour = count == 1 ? -1 : (index == count - 1 ? index - 1 : index + 1);
        // Re-targets the engine, the panes and the listeners at the neighbour (or at nothing)
        // while this tab's document still exists.
        tabs.setCurrentTabIndex (neighbour, true);
    }

    const auto currentBefore = tabs.getCurrentTabIndex();
    tabs.removeTabSafely (index);
    if (! closingCurrent && tabs.getCurrentTabIndex() == currentBefore)
        onActiveTabChanged();
}

void MainComponent::confirmDiscardIfDirty (AudioDocument* document, std::function<void (bool)> continuation)
{
    // An edit still on its way from an editor is asked about as one made.
    if (document == nullptr || ! (document->dirty || hasEditorEditOnItsWay (document)))
    {
        continuation (true);
        return;
    }

    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::QuestionIcon;
    box.title = "Save changes?";
    box.message = "Do you want to save the changes you made to " + nameForQuestions (*document) + "?";
    box.buttons = { "Save", "Discard", "Cancel" };
    box.associatedComponent = this;
    MessageBoxes::show (box,
                        [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (document),
                         continuation] (int result)
                        {
                            auto* main = weak.get();
                            auto* doc = docRef.get();
                            if (main == nullptr || doc == nullptr)
                                return;
                            if (result == 1)
                            {
                                continuation (true);
                                return;
                            }
                            if (result != 0)
                            {
                                continuation (false);
                                return;
                            }
                            if (doc->file != juce::File() && isProjectFile (doc->file))
                            {
                                main->startProjectSave (doc, doc->file, continuation);
                                return;
                            }
                            // Saved through the chooser; the user closes again afterwards.
                            if (main->activeDoc() == doc)
                                main->saveProjectAs();
                            continuation (false);
                        });
}

bool MainComponent::hasUnsavedDocuments() const
{
    for (const auto& open : getOpenDocuments())
        if (open.doc != nullptr && open.doc->dirty)
            return true;
    return false;
}

void MainComponent::confirmQuit (std::function<void()> quit)
{
    // A running take would be lost silently: stopping it ends the recording document, which
    // is then dirty and asked about like any other, once the take's note has been answered.
    if (isRecording())
    {
        stopRecording ([weak = juce::WeakReference<MainComponent> (this), quit = std::move (quit)]
                       {
                           if (auto* main = weak.get())
                               main->confirmQuit (quit); });
        return;
    }
    takeOpenEditorsEdits();

    // A save, an export or a snippet still writing would be cut off: the quit waits for it, then
    // asks as usual.
    if (isSavingFiles())
    {
        quitAfterSaves = std::move (quit);
        return;
    }
    if (hasExportsNotYetWritten())
        confirmDroppingExports (std::move (quit));
    else
        confirmDiscardingChanges (std::move (quit));
}

void MainComponent::confirmDroppingExports (std::function<void()> quit)
{
    // An export waiting for its render or its file would end without a word: the user decides.
    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::WarningIcon;
    box.title = "Export not written";
    box.message = "An export has not been written yet: it waits for the effects to render or for its file to be chosen. Quit without exporting?";
    box.buttons = { "Quit Without Exporting", "Cancel" };
    box.associatedComponent = this;
    MessageBoxes::show (box,
                        [weak = juce::WeakReference<MainComponent> (this), quit] (int result)
                        {
                            auto* main = weak.get();
                            if (main == nullptr || result != 0)
                                return;
                            // A file that began to be written meanwhile is still waited for.
                            if (main->isSavingFiles())
                                main->quitAfterSaves = quit;
                            else
                                main->confirmDiscardingChanges (quit);
                        });
}

void MainComponent::confirmDiscardingChanges (std::function<void()> quit)
{
    if (! hasUnsavedDocuments() && ! hasEditorEditOnItsWay())
    {
        quit();
        return;
    }

    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::WarningIcon;
    box.title = "Unsaved changes";
    box.message = "One or more open projects have unsaved changes. Quit without saving?";
    box.buttons = { "Quit Without Saving", "Cancel" };
    box.associatedComponent = this;
    MessageBoxes::show (box,
                        [weak = juce::WeakReference<MainComponent> (this), quit] (int result)
                        {
                            if (weak.get() != nullptr && result == 0)
                                quit();
                        });
}

void MainComponent::changeSampleRate()
{
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;

    const juce::StringArray rates { "44100", "48000", "88200", "96000" };
    auto* window = new juce::AlertWindow ("Sample Rate", "Resample the document to a new sample rate.",
                                          juce::MessageBoxIconType::NoIcon);
    window->addComboBox ("rate", rates, "Sample rate (Hz)");
    const auto current = rates.indexOf (juce::String ((int) std::lround (doc->sampleRate)));
    window->getComboBoxComponent ("rate")->setSelectedItemIndex (std::max (0, current), juce::dontSendNotification);
    window->addButton ("Convert", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The window is deleted only after this has run, so its choice can still be read.
    auto onDismissed = [weak = juce::WeakReference<MainComponent> (this), docRef = juce::WeakReference<AudioDocument> (doc),
                        safeWindow = juce::Component::SafePointer<juce::AlertWindow> (window)] (int result)
    {
        auto* main = weak.get();
        auto* target = docRef.get();
        if (result == 0 || main == nullptr || target == nullptr || safeWindow == nullptr || main->activeDoc() != target)
            return;
        target->resampleInBackground (safeWindow->getComboBoxComponent ("rate")->getText().getDoubleValue());
    };
    window->enterModalState (true, juce::ModalCallbackFunction::create (std::move (onDismissed)), true);
    sampleRateWindow = window;
}

bool MainComponent::isRecording() const
{
    return audioEngine.recorder.armed.load();
}

void MainComponent::toggleRecording()
{
    if (isRecording())
    {
        stopRecording();
        return;
    }

    MicPermission::request ([weak = juce::WeakReference<MainComponent> (this)] (bool granted)
                            {
                                auto* main = weak.get();
                                if (main == nullptr)
                                    return;
                                if (granted)
                                    main->openRecordDialog();
                                else
                                    MessageBoxes::showWarning ("Microphone access needed",
                                                               "DOR EZ can't record without microphone access. Enable it in System Settings > "
                                                               "Privacy & Security > Microphone, then try again."); });
}

void MainComponent::openRecordDialog()
{
    RecordDialog::show (audioEngine.getInputDeviceNames(), audioEngine.getDefaultInputDeviceName(),
                        [weak = juce::WeakReference<MainComponent> (this)] (RecordSettings recordSettings)
                        {
                            if (auto* main = weak.get())
                                main->startRecording (recordSettings);
                        });
}

void MainComponent::startRecording (const RecordSettings& recordSettings)
{
    // Record pressed twice before the first start arrived: one take, not a failed second one.
    if (isRecording())
        return;

    auto& tab = addEditorTab ("Recording");
    selectTab (tabs.getNumTabs() - 1);

    auto rate = recordSettings.sampleRate;
    auto channels = recordSettings.numChannels;
    if (! audioEngine.startRecording (recordSettings, rate, channels))
    {
        closeTabAt (tabs.getNumTabs() - 1);
        MessageBoxes::showWarning ("Recording failed", "Could not open an audio input device.");
        return;
    }

    tab.document.beginRecording (channels, rate, recordSettings.bitsPerSample);
    recordingTab = &tab;
    recordTickCount = 0;
    transportBar.setRecording (true);
    followTransport();
}

void MainComponent::stopRecording (std::function<void()> afterNote)
{
    if (! isRecording())
        return;

    auto& recorder = audioEngine.recorder;
    const auto silent = recorder.recordedFrames.load() > 0 && recorder.inputPeak.load() <= 0.0f;
    audioEngine.stopRecording();

    juce::String stoppedEarly;
    if (recordingTab != nullptr)
    {
        if (recorder.pull (recordBuffer) > 0)
            recordingTab->document.appendRecorded (recordBuffer);
        recordingTab->document.endRecording();
        stoppedEarly = std::exchange (recordingTab->document.recordingStopped, {});
        if (isCurrentTab (*recordingTab))
        {
            recordingTab->timeline.setSelection ({ 0, 0 });
            recordingTab->timeline.zoomToFit();
        }
    }

    recordingTab = nullptr;
    transportBar.setRecording (false);
    onActiveTabChanged();
    MessageBoxes::Box note;
    if (stoppedEarly.isNotEmpty())
    {
        note.icon = juce::MessageBoxIconType::WarningIcon;
        note.title = "Recording stopped";
        note.message = stoppedEarly;
    }
    else if (silent)
    {
        note.title = "No input captured";
        note.message = "The recording was silent. Check that the right input device is selected and not muted, and "
                       "that DOR EZ has microphone access (System Settings > Privacy & Security > Microphone).";
    }
    if (note.title.isEmpty())
    {
        if (afterNote)
            afterNote();
        return;
    }
    MessageBoxes::show (note, [afterNote = std::move (afterNote)] (int)
                        {
                            if (afterNote)
                                afterNote(); });
}
