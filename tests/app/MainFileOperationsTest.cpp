// Open, save, save as, export and sample rate through the choosers and boxes, and answers that
// arrive for a window or a document that is no longer there.
#include "tests/app/MainTestSupport.h"
#include "tests/document/FileSizeLimit.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/look/FileChoosers.h"

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace
{
using apptest::BoxAnswers;
using apptest::finishSaves;
using apptest::HeldSaveWorker;
using apptest::MainTest;
using apptest::makeDirty;
using apptest::openNow;
using apptest::tabAt;

// Answers every chooser with one file and keeps what was asked.
struct ChooserAnswers
{
    explicit ChooserAnswers (juce::File answer)
        : responder ([this, answer] (const FileChoosers::Request& request)
                     {
                         asked.push_back (request);
                         return answer; })
    {
    }

    std::vector<FileChoosers::Request> asked;
    FileChoosers::ScopedResponder responder;
};

// Places an effect on doc whose renders wait while the hold it gives is closed (open now), and
// waits for its first render.
std::shared_ptr<testsupport::Hold> placeHeldEffect (AudioDocument& doc)
{
    doc.setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    testsupport::HeldEffect held (0.5f, hold);
    doc.applyEffect (held, {}, {});
    looktest::runUntil ([&doc]
                        { return doc.isRenderCurrent(); });
    return hold;
}

// Keeps the export dialog's launches in place of the window.
struct ExportLaunches
{
    struct Launch
    {
        AudioDocument* document;
        ExportDialog::ExportCallback onExport;
    };

    std::vector<Launch> launches;
    ExportDialog::ScopedLauncher launcher { [this] (AudioDocument& document, ExportDialog::ExportCallback onExport)
                                            {
                                                launches.push_back ({ &document, std::move (onExport) });
                                            } };
};

// Changes the held effect's factor while its renders wait, then clicks the dialog's Export: the
// export waits for that render.
void beginExportWaitingForItsRender (MainComponent& main, AudioDocument& doc, testsupport::Hold& hold, float factor)
{
    hold.closed = true;
    doc.setEffectParameter (doc.effects.front().id, "factor", factor, true, 0.5f, false);
    main.doCommand (CommandIds::exportAudio);
    auto* dialog = dynamic_cast<ExportDialog*> (FloatingWindow::registry().getLast()->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->exportButton().triggerClick();
    testsupport::pumpMessages (30);
    ASSERT_TRUE (dialog->isExportWaiting());
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

TEST_F (MainTest, OpenAsksForAFileAndOpensAProjectOrAnAudioFile)
{
    auto& main = start();
    const auto wav = writeWav ("song.wav", 0.5);
    {
        ChooserAnswers chooser (wav);
        main.doCommand (CommandIds::openFile);
        testsupport::pumpMessages (30);
        apptest::waitForOpens (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].title, "Open a project or audio file");
        EXPECT_EQ (chooser.asked[0].patterns, "*.qel;*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3;*.m4a;*.aac;*.mp4;*.caf");
        EXPECT_FALSE (chooser.asked[0].saving);
        EXPECT_EQ (chooser.asked[0].initialFile, juce::File());
    }
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "song.wav");

    // A project keeps its selection.
    const auto project = folder.getChildFile ("mix.qel");
    main.activeTimeline()->setSelection ({ 1000, 5000 });
    ASSERT_TRUE (main.writeProject (main.activeDoc(), project));
    {
        ChooserAnswers chooser (project);
        main.openFile();
        testsupport::pumpMessages (30);
        apptest::waitForOpens (main);
    }
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "mix.qel");
    EXPECT_EQ (main.activeSelection().start, 1000);
    EXPECT_EQ (main.activeSelection().end, 5000);
    EXPECT_EQ (main.getObservedDocument(), main.activeDoc());

    // A cancelled chooser, or one naming nothing that exists, opens nothing.
    for (const auto& answer : { juce::File(), folder.getChildFile ("gone.wav") })
    {
        ChooserAnswers chooser (answer);
        BoxAnswers boxes (0);
        main.openFile();
        testsupport::pumpMessages (30);
        apptest::waitForOpens (main);
        EXPECT_EQ (main.getTabs().getNumTabs(), 2);
        EXPECT_TRUE (boxes.asked.empty());
    }
}

TEST_F (MainTest, AFailedOpenThroughTheChooserKeepsTheOpenTabsAsTheyWere)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 0.5));
    auto* before = main.activeDoc();
    const auto brokenWav = folder.getChildFile ("broken.wav");
    brokenWav.replaceWithText ("RIFF but not audio");
    const auto brokenProject = folder.getChildFile ("broken.qel");
    brokenProject.replaceWithText ("not an archive");

    for (const auto& file : { brokenWav, brokenProject })
    {
        SCOPED_TRACE (file.getFileName());
        ChooserAnswers chooser (file);
        BoxAnswers boxes (0);
        main.openFile();
        testsupport::pumpMessages (30);
        apptest::waitForOpens (main);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Open failed");
        EXPECT_FALSE (boxes.asked[0].message.isEmpty());
        EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "song.wav" }));
        EXPECT_EQ (main.activeDoc(), before);
        EXPECT_EQ (main.getObservedDocument(), before);
        EXPECT_EQ (main.getChat().document, before);
    }
}

TEST_F (MainTest, SavingANewDocumentAsksForANameAndWritesAProject)
{
    auto& main = start();

    // Without audio there is nothing to save: no chooser.
    main.newFile();
    {
        ChooserAnswers chooser (folder.getChildFile ("nothing"));
        main.saveProject();
        main.saveProjectAs();
        testsupport::pumpMessages (30);
        EXPECT_TRUE (chooser.asked.empty());
    }

    struct Case
    {
        const char* typed;
        const char* written;
    };
    for (const auto& c : { Case { "mix.wav", "mix.qel" }, Case { "take2", "take2.qel" }, Case { "Loud.QEL", "Loud.QEL" } })
    {
        SCOPED_TRACE (c.typed);
        main.newFile();
        main.activeDoc()->setAudio (testsignals::sine (2, 22050, 44100.0, 440.0, 0.5f), 44100.0, 16);
        makeDirty (*main.activeDoc());

        ChooserAnswers chooser (folder.getChildFile (c.typed));
        main.doCommand (CommandIds::saveProject);
        finishSaves (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].title, "Save project");
        EXPECT_TRUE (chooser.asked[0].saving);
        EXPECT_TRUE (chooser.asked[0].warnIfExists);
        EXPECT_EQ (chooser.asked[0].patterns, "*.qel");
        EXPECT_EQ (chooser.asked[0].initialFile, juce::File());

        const auto written = folder.getChildFile (c.written);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (main.activeDoc()->file, written);
        EXPECT_FALSE (main.activeDoc()->dirty);
        EXPECT_EQ (main.getTabs().getCurrentTabName(), c.written);
    }
}

TEST_F (MainTest, SaveAsWritesANewProjectAndLaterSavesGoThere)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 0.5));
    const auto first = folder.getChildFile ("first.qel");
    ASSERT_TRUE (main.writeProject (main.activeDoc(), first));
    const auto firstBytes = bytesOf (first);

    makeDirty (*main.activeDoc());
    {
        ChooserAnswers chooser (folder.getChildFile ("second"));
        main.doCommand (CommandIds::saveProjectAs);
        finishSaves (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].initialFile, first);
    }
    const auto second = folder.getChildFile ("second.qel");
    ASSERT_TRUE (second.existsAsFile());
    const auto secondBytes = bytesOf (second);
    EXPECT_EQ (bytesOf (first), firstBytes);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "second.qel");
    EXPECT_FALSE (main.activeDoc()->dirty);

    // Save now writes in place without asking.
    main.activeDoc()->convertChannels (2);
    main.activeDoc()->dispatchPendingMessages();
    ChooserAnswers chooser (folder.getChildFile ("elsewhere"));
    main.doCommand (CommandIds::saveProject);
    finishSaves (main);
    EXPECT_TRUE (chooser.asked.empty());
    EXPECT_FALSE (main.activeDoc()->dirty);
    EXPECT_EQ (main.activeDoc()->getRendered().getNumChannels(), 2);
    EXPECT_NE (bytesOf (second), secondBytes);
}

TEST_F (MainTest, AFailedSaveSaysWhyLeavesTheFileAndKeepsTheDocumentDirty)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 2.0));
    const auto project = folder.getChildFile ("song.qel");
    ASSERT_TRUE (main.writeProject (main.activeDoc(), project));
    const auto before = bytesOf (project);
    ASSERT_GT (before.getSize(), 8192u);

    makeDirty (*main.activeDoc());
    BoxAnswers boxes (0);
    {
        // A disk that fills up half way through.
        documenttest::FileSizeLimit full (4096);
        main.doCommand (CommandIds::saveProject);
        finishSaves (main);
    }
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Save failed");
    EXPECT_EQ (boxes.asked[0].message, "Could not write the project data. The file is too large for this disk.");
    EXPECT_EQ (bytesOf (project), before);
    EXPECT_TRUE (main.activeDoc()->dirty);
    EXPECT_EQ (main.activeDoc()->file, project);

    // The same from the close question's "Save": the tab stays.
    main.doCommand (CommandIds::closeTab);
    {
        documenttest::FileSizeLimit full (4096);
        finishSaves (main);
    }
    ASSERT_EQ (boxes.asked.size(), 3u);
    EXPECT_EQ (boxes.asked[1].title, "Save changes?");
    EXPECT_EQ (boxes.asked[1].message, "Do you want to save the changes you made to song.qel?");
    EXPECT_EQ (boxes.asked[2].title, "Save failed");
    EXPECT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (bytesOf (project), before);

    // With room on the disk "Save" writes the project in place and then closes the tab.
    main.doCommand (CommandIds::closeTab);
    finishSaves (main);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_NE (bytesOf (project), before);
}

// A tab closed while its project is written closes only once the file is complete: when the
// save fails the tab stays, marked changed, and the user is told why.
TEST_F (MainTest, ClosingATabWhileItsSaveRunsWaitsForTheFile)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 2.0));
    const auto project = folder.getChildFile ("song.qel");
    ASSERT_TRUE (main.writeProject (main.activeDoc(), project));
    makeDirty (*main.activeDoc());

    BoxAnswers boxes (2); // "Cancel" to anything asked
    {
        documenttest::FileSizeLimit full (4096); // a disk that fills up half way through
        main.doCommand (CommandIds::saveProject);
        ASSERT_TRUE (main.isSavingFiles());
        EXPECT_TRUE (main.activeDoc()->dirty) << "nothing counts as saved before the file is complete";
        main.doCommand (CommandIds::closeTab);
        EXPECT_EQ (main.getTabs().getNumTabs(), 1);
        EXPECT_TRUE (main.getStatusBar().getInfoText().contains ("Saving song.qel")) << main.getStatusBar().getInfoText();
        EXPECT_TRUE (main.getStatusBar().getInfoText().contains ("closes once it is saved")) << main.getStatusBar().getInfoText();
        finishSaves (main);
    }
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Save failed");
    EXPECT_EQ (boxes.asked[0].message, "Could not write the project data. The file is too large for this disk.");
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_TRUE (main.activeDoc()->dirty);
    EXPECT_FALSE (main.getStatusBar().getInfoText().contains ("Saving"));

    // A change made while the save runs is not in the file: the tab is asked about, not closed.
    main.doCommand (CommandIds::saveProject);
    main.doCommand (CommandIds::closeTab);
    main.activeDoc()->deleteSelection ({ 0, 1000 });
    finishSaves (main);
    ASSERT_EQ (boxes.asked.size(), 2u);
    EXPECT_EQ (boxes.asked[1].title, "Save changes?");
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_TRUE (main.activeDoc()->dirty);

    // With room on the disk the tab closes once the file is complete, asking nothing.
    main.doCommand (CommandIds::saveProject);
    main.doCommand (CommandIds::closeTab);
    EXPECT_EQ (main.getTabs().getNumTabs(), 1);
    finishSaves (main);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_EQ (boxes.asked.size(), 2u);
}

// A save writes the document as it was when it began, on the save worker: a change made
// meanwhile is not in the file and leaves the document marked changed, and a quit asked for
// meanwhile waits for the file, then asks about the change as usual.
TEST_F (MainTest, AChangeDuringASaveStaysOutOfTheFileAndAQuitWaitsForTheSave)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 1.0));
    const auto project = folder.getChildFile ("song.qel");
    ASSERT_TRUE (main.writeProject (main.activeDoc(), project));
    auto* doc = main.activeDoc();
    const auto savedLength = doc->getLength();
    makeDirty (*doc);

    BoxAnswers boxes (1); // "Cancel"
    int quits = 0;
    main.doCommand (CommandIds::saveProject);
    ASSERT_TRUE (main.isSavingFiles());
    doc->deleteSelection ({ 0, 1000 });
    main.confirmQuit ([&]
                      { ++quits; });
    EXPECT_TRUE (boxes.asked.empty()) << "the quit waits for the save";

    finishSaves (main);
    EXPECT_FALSE (main.isSavingFiles());
    EXPECT_TRUE (doc->dirty);
    EXPECT_EQ (quits, 0);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Unsaved changes");

    EXPECT_EQ (doc->getLength(), savedLength - 1000);
    openNow (main, project);
    ASSERT_NE (main.activeDoc(), doc);
    EXPECT_EQ (main.activeDoc()->getLength(), savedLength);
}

TEST_F (MainTest, ExportOpensItsDialogThenAsksWhereAndWrites)
{
    auto& main = start();
    openNow (main, writeWav ("voice.take.wav", 0.5));
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);
    EXPECT_EQ (dialog.launches[0].document, main.activeDoc());

    AudioExport::ExportOptions options;
    options.bitsPerSample = 16;
    {
        ChooserAnswers chooser (folder.getChildFile ("final"));
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("flac", options);
        finishSaves (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].title, "Export audio");
        EXPECT_EQ (chooser.asked[0].initialFile, folder.getChildFile ("voice.take.flac")); // HOME has no Music folder
        EXPECT_EQ (chooser.asked[0].patterns, "*.flac");
        EXPECT_TRUE (chooser.asked[0].saving);
        EXPECT_TRUE (chooser.asked[0].warnIfExists);
        EXPECT_TRUE (boxes.asked.empty());
    }
    EXPECT_GT (folder.getChildFile ("final.flac").getSize(), 0);

    // A target the writer refuses: "Export failed" with the writer's own words.
    const auto blocked = folder.getChildFile ("blocked.wav");
    ASSERT_TRUE (blocked.createDirectory());
    {
        ChooserAnswers chooser (blocked);
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", options);
        finishSaves (main);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Export failed");
        EXPECT_TRUE (boxes.asked[0].message.contains (blocked.getFullPathName()));
    }
}

// The export dialog stays open while the user goes on in other tabs, and its Export may come
// once a render lands with another tab in front: the file is still written from the document
// the dialog was opened for, or the user is told why not.
TEST_F (MainTest, AnExportGoesOnForItsOwnDocumentWhateverTabIsInFront)
{
    auto& main = start();
    openNow (main, writeWav ("voice.wav", 0.5));
    auto* voice = main.activeDoc();
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);
    main.newFile();
    main.activeDoc()->setAudio (testsignals::sine (1, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16);
    ASSERT_NE (main.activeDoc(), voice);
    const auto holdsVoice = [voice] (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr && reader->lengthInSamples == voice->getLength() && (int) reader->numChannels == 2;
    };

    // Export with another tab in front: the chooser proposes the dialog's document, and its
    // audio is written.
    {
        ChooserAnswers chooser (folder.getChildFile ("behind"));
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", {});
        finishSaves (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].initialFile, folder.getChildFile ("voice.wav"));
        EXPECT_TRUE (boxes.asked.empty());
    }
    EXPECT_TRUE (holdsVoice (folder.getChildFile ("behind.wav")));

    // Switching tabs while the chooser is open: written all the same.
    main.getTabs().setCurrentTabIndex (0);
    {
        ChooserAnswers chooser (folder.getChildFile ("switched"));
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", {});
        main.getTabs().setCurrentTabIndex (1);
        finishSaves (main);
        EXPECT_EQ (chooser.asked.size(), 1u);
        EXPECT_TRUE (boxes.asked.empty());
    }
    EXPECT_TRUE (holdsVoice (folder.getChildFile ("switched.wav")));

    // Its tab closed while the chooser is open: nothing to write, and the user is told.
    main.getTabs().setCurrentTabIndex (0);
    {
        ChooserAnswers chooser (folder.getChildFile ("closed"));
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", {});
        main.closeTabAt (0);
        finishSaves (main);
        EXPECT_EQ (chooser.asked.size(), 1u);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Export failed");
        EXPECT_EQ (boxes.asked[0].message, "voice.wav was closed before its file was chosen: closed.wav was not written.");
    }
    EXPECT_FALSE (folder.getChildFile ("closed.wav").exists());
}

// Exports of two tabs whose renders land together, behind an Open chooser the user has open:
// each chooser opens once the one before it has answered, so every one is answered and both
// files are written. One whose tab closes before its turn opens no chooser and says so.
TEST_F (MainTest, ExportsAskedForAtOnceAreEachAskedWhereInTurn)
{
    auto& main = start();
    openNow (main, writeWav ("short.wav", 0.25));
    openNow (main, writeWav ("long.wav", 0.5));
    ExportLaunches dialog;
    for (int tab : { 0, 1 })
    {
        main.getTabs().setCurrentTabIndex (tab);
        main.doCommand (CommandIds::exportAudio);
    }
    ASSERT_EQ (dialog.launches.size(), 2u);
    const auto framesIn = [] (const juce::File& file) -> juce::int64
    {
        if (! file.existsAsFile())
            return -1;
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    };

    // Each chooser is answered with a name after its proposal; Open is cancelled.
    juce::StringArray asked;
    FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request& request)
                                           {
                                               asked.add (request.title + ": " + request.initialFile.getFileName());
                                               if (! request.saving)
                                                   return juce::File();
                                               return folder.getChildFile ("exported-" + request.initialFile.getFileName()); });
    {
        BoxAnswers boxes (0);
        main.openFile();
        dialog.launches[0].onExport ("wav", {});
        dialog.launches[1].onExport ("wav", {});
        finishSaves (main);
        EXPECT_EQ (asked, juce::StringArray ({ "Open a project or audio file: ", "Export audio: short.wav", "Export audio: long.wav" }));
        EXPECT_TRUE (boxes.asked.empty());
    }
    EXPECT_EQ (framesIn (folder.getChildFile ("exported-short.wav")), tabAt (main, 0)->document.getLength());
    EXPECT_EQ (framesIn (folder.getChildFile ("exported-long.wav")), tabAt (main, 1)->document.getLength());

    // The second tab closed while the first export's chooser is open.
    asked.clear();
    {
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", {});
        dialog.launches[1].onExport ("wav", {});
        main.closeTabAt (1);
        finishSaves (main);
        EXPECT_EQ (asked, juce::StringArray ({ "Export audio: short.wav" }));
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Export failed");
        EXPECT_EQ (boxes.asked[0].message, "long.wav was closed before its file was chosen: it was not exported.");
    }
}

// Save As answered once another tab is in front saves the document it was asked for, whose tab
// takes the project's name; one whose tab closed meanwhile says that nothing was saved.
TEST_F (MainTest, SaveAsAnsweredBehindAnotherTabSavesItsOwnDocumentOrSaysItClosed)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    openNow (main, writeWav ("b.wav", 0.25));
    BoxAnswers boxes (0);
    {
        ChooserAnswers chooser (folder.getChildFile ("b-project"));
        main.saveProjectAs();
        main.getTabs().setCurrentTabIndex (0);
        finishSaves (main);
        ASSERT_EQ (chooser.asked.size(), 1u);
    }
    EXPECT_TRUE (folder.getChildFile ("b-project.qel").existsAsFile());
    EXPECT_EQ (tabAt (main, 1)->document.file, folder.getChildFile ("b-project.qel"));
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "a.wav", "b-project.qel" }));
    EXPECT_TRUE (boxes.asked.empty());

    // Asked for behind an open chooser, and its tab closed before its turn.
    {
        ChooserAnswers chooser (folder.getChildFile ("a-project"));
        main.openFile();
        main.saveProjectAs();
        main.closeTabAt (0);
        finishSaves (main);
        EXPECT_EQ (chooser.asked.size(), 1u);
    }
    EXPECT_FALSE (folder.getChildFile ("a-project.qel").exists());
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Save failed");
    EXPECT_EQ (boxes.asked[0].message, "a.wav was closed before its file was chosen: it was not saved.");
}

// The file chosen is written on the save worker, not within the chooser's answer: the window
// names it in the status row meanwhile, a closed tab leaves it going, and a quit waits for it.
// It holds what the export made at once holds.
TEST_F (MainTest, AnExportIsWrittenOffTheMessageThreadAndAQuitWaitsForIt)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 1.0));
    const auto reference = folder.getChildFile ("reference.wav");
    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    juce::String error;
    ASSERT_TRUE (main.activeDoc()->save (reference, options, error)) << error;

    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);
    const auto target = folder.getChildFile ("final.wav");
    int quits = 0;
    {
        HeldSaveWorker held (main);
        ChooserAnswers chooser (target);
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", options);
        testsupport::pumpMessages (30);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_FALSE (target.exists());
        EXPECT_TRUE (main.isSavingFiles());
        EXPECT_TRUE (main.getStatusBar().getInfoText().endsWith (juce::String (juce::CharPointer_UTF8 ("|  Exporting final.wav\xe2\x80\xa6"))))
            << main.getStatusBar().getInfoText();

        main.doCommand (CommandIds::closeTab);
        EXPECT_EQ (main.getTabs().getNumTabs(), 0);
        main.confirmQuit ([&]
                          { ++quits; });
        testsupport::pumpMessages (30);
        EXPECT_EQ (quits, 0) << "the quit waits for the export";
        EXPECT_EQ (main.getStatusBar().getInfoText(), juce::String (juce::CharPointer_UTF8 ("No file loaded  |  Exporting final.wav\xe2\x80\xa6")));

        held.release();
        finishSaves (main);
        EXPECT_TRUE (boxes.asked.empty());
    }
    EXPECT_FALSE (main.isSavingFiles());
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (main.getStatusBar().getInfoText(), "No file loaded");
    EXPECT_EQ (bytesOf (target), bytesOf (reference));
}

// A write that fails on the worker says so in the export's own words, and the file it would
// have replaced stays as it was.
TEST_F (MainTest, AnExportThatFailsOnTheWorkerSaysWhyAndKeepsTheTarget)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 2.0));
    const auto target = folder.getChildFile ("final.wav");
    ASSERT_TRUE (target.replaceWithText ("the previous take"));
    const auto before = bytesOf (target);
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);

    ChooserAnswers chooser (target);
    BoxAnswers boxes (0);
    {
        HeldSaveWorker held (main);
        dialog.launches[0].onExport ("wav", {});
        testsupport::pumpMessages (30);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_TRUE (boxes.asked.empty());
        // The disk fills up while the file is written.
        documenttest::FileSizeLimit full (65536);
        held.release();
        finishSaves (main);
    }
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Export failed");
    EXPECT_EQ (boxes.asked[0].message, "Failed to write audio data. The file is too large for this disk.");
    EXPECT_EQ (bytesOf (target), before);
    EXPECT_EQ (main.getStatusBar().getInfoText().indexOf ("Exporting"), -1);
}

// A quit that waits for an export which then fails does not go ahead: the user is told why
// the export failed and decides again; the next quit goes.
TEST_F (MainTest, AQuitWaitingForAnExportThatFailsStopsAndSaysWhy)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 2.0));
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);

    ChooserAnswers chooser (folder.getChildFile ("final.wav"));
    BoxAnswers boxes (0);
    int quits = 0;
    {
        HeldSaveWorker held (main);
        dialog.launches[0].onExport ("wav", {});
        testsupport::pumpMessages (30);
        ASSERT_EQ (chooser.asked.size(), 1u);
        main.confirmQuit ([&]
                          { ++quits; });
        documenttest::FileSizeLimit full (65536);
        held.release();
        finishSaves (main);
    }
    EXPECT_EQ (quits, 0);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Export failed");

    main.confirmQuit ([&]
                      { ++quits; });
    EXPECT_EQ (quits, 1);
}

// A quit while an export is not yet written, with its Export waiting for the render or its
// chooser open or queued behind another, asks first: Cancel lets the export go on to its file,
// and "Quit Without Exporting" quits as the user chose.
TEST_F (MainTest, AQuitWithAnExportNotYetWrittenAsksFirst)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 0.5));
    auto& doc = *main.activeDoc();
    const auto hold = placeHeldEffect (doc);
    ASSERT_TRUE (doc.isRenderCurrent());
    // Open is cancelled; every export goes to final.wav.
    const auto target = folder.getChildFile ("final.wav");
    FileChoosers::ScopedResponder chooser ([&target] (const FileChoosers::Request& request)
                                           { return request.saving ? target : juce::File(); });

    struct Case
    {
        const char* waitingFor;
        std::function<void()> beginExport;
    };
    const std::vector<Case> cases {
        { "its chooser", [&main]
          {
              ExportLaunches dialog;
              main.doCommand (CommandIds::exportAudio);
              dialog.launches.at (0).onExport ("wav", {});
          } },
        { "its chooser behind Open's", [&main]
          {
              ExportLaunches dialog;
              main.doCommand (CommandIds::exportAudio);
              main.openFile();
              dialog.launches.at (0).onExport ("wav", {});
          } },
        { "its render", [&main, &doc, hold]
          {
              beginExportWaitingForItsRender (main, doc, *hold, 0.25f);
          } },
    };
    for (const auto& c : cases)
    {
        for (const int answer : { 1, 0 }) // "Cancel", then "Quit Without Exporting" (and without saving)
        {
            target.deleteFile();
            BoxAnswers boxes (answer);
            int quits = 0;
            c.beginExport();
            main.confirmQuit ([&quits]
                              { ++quits; });
            testsupport::pumpMessages (30);
            ASSERT_FALSE (boxes.asked.empty()) << c.waitingFor;
            EXPECT_EQ (boxes.asked[0].title, "Export not written") << c.waitingFor;
            EXPECT_EQ (boxes.asked[0].buttons, juce::StringArray ({ "Quit Without Exporting", "Cancel" })) << c.waitingFor;

            hold->closed = false;
            ASSERT_TRUE (looktest::runUntil ([&main]
                                             { return ! main.hasExportsNotYetWritten() && ! main.isSavingFiles(); }));
            testsupport::pumpMessages (30);
            EXPECT_EQ (quits, answer == 0 ? 1 : 0) << c.waitingFor << " " << answer;
            if (answer == 1)
            {
                EXPECT_GT (target.getSize(), 0) << c.waitingFor << ": the export went on";
            }
        }
    }
}

// Closing a tab whose export waits for its render asks first, as a quit does: Cancel keeps the
// tab and lets the export go on to its file; "Close Without Exporting" closes it.
TEST_F (MainTest, ClosingATabWhoseExportWaitsForItsRenderAsksFirst)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 0.5));
    auto& doc = *main.activeDoc();
    const auto hold = placeHeldEffect (doc);
    ASSERT_TRUE (doc.isRenderCurrent());
    const auto target = folder.getChildFile ("final.wav");
    FileChoosers::ScopedResponder chooser ([&target] (const FileChoosers::Request& request)
                                           { return request.saving ? target : juce::File(); });
    const auto exportWaitingForTheRender = [&] (float factor)
    {
        beginExportWaitingForItsRender (main, doc, *hold, factor);
        doc.markClean(); // the question about changes is another's
    };
    const auto closeAnswering = [&main] (int answer)
    {
        BoxAnswers boxes (answer);
        main.doCommand (CommandIds::closeTab);
        testsupport::pumpMessages (30);
        ASSERT_EQ (boxes.asked.size(), 1u) << "the close did not ask";
        EXPECT_EQ (boxes.asked[0].title, "Export not written");
        EXPECT_EQ (boxes.asked[0].message, "An export of take.wav has not been written yet: it waits for the effects to render. Close without exporting?");
        EXPECT_EQ (boxes.asked[0].buttons, juce::StringArray ({ "Close Without Exporting", "Cancel" }));
    };

    exportWaitingForTheRender (0.25f);
    closeAnswering (1); // "Cancel"
    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([&main]
                                     { return ! main.hasExportsNotYetWritten() && ! main.isSavingFiles(); }));
    EXPECT_GT (target.getSize(), 0) << "the export went on";

    target.deleteFile();
    exportWaitingForTheRender (0.125f);
    closeAnswering (0); // "Close Without Exporting"
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_FALSE (main.hasExportsNotYetWritten());
    hold->closed = false;
    testsupport::pumpMessages (30);
    EXPECT_FALSE (target.exists());
}

// The main component going while an export is queued waits for the file to be written; the
// result that follows finds it gone.
TEST_F (MainTest, DestroyingTheWindowDuringAnExportWaitsForTheFile)
{
    auto& main = start();
    openNow (main, writeWav ("take.wav", 1.0));
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);
    const auto target = folder.getChildFile ("final.flac");

    auto held = std::make_unique<HeldSaveWorker> (main);
    {
        ChooserAnswers chooser (target);
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("flac", {});
        testsupport::pumpMessages (30);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_FALSE (target.exists());
    }
    std::thread releaser ([&held]
                          {
                              std::this_thread::sleep_for (std::chrono::milliseconds (200));
                              held->release(); });
    stop();
    releaser.join();
    held.reset();
    EXPECT_GT (target.getSize(), 0);
}

TEST_F (MainTest, TheExportNameFollowsTheTabsFile)
{
    auto& main = start();
    struct Case
    {
        const char* file;
        const char* offered;
    };
    // A name that is only an extension leaves nothing: "audio". A new tab is "Untitled".
    for (const auto& c : { Case { "voice.take.wav", "voice.take.mp3" }, Case { ".wav", "audio.mp3" }, Case { "", "Untitled.mp3" } })
    {
        SCOPED_TRACE (c.file);
        if (juce::String (c.file).isEmpty())
        {
            main.newFile();
            main.activeDoc()->setAudio (testsignals::sine (1, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16);
        }
        else
        {
            openNow (main, writeWav (c.file, 0.1));
        }
        ExportLaunches dialog;
        ChooserAnswers chooser ({});
        main.saveFileAs();
        ASSERT_EQ (dialog.launches.size(), 1u);
        dialog.launches[0].onExport ("mp3", {});
        testsupport::pumpMessages (30);
        ASSERT_EQ (chooser.asked.size(), 1u);
        EXPECT_EQ (chooser.asked[0].initialFile, folder.getChildFile (c.offered));
    }
}

// The export is proposed in the user's music folder (XDG's, else ~/Music) where it exists, else
// in the home folder; the proposal taken as it is gets written.
TEST_F (MainTest, TheExportIsProposedInAMusicFolderThatExistsElseAtHome)
{
    auto& main = start();
    // The file opened lies away from home, where the export goes without a music folder.
    const auto take = folder.getChildFile ("takes/ten.wav");
    ASSERT_TRUE (take.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav ("ten.wav", 0.1).moveFileTo (take));
    openNow (main, take);
    const auto music = folder.getChildFile ("Music"), songs = folder.getChildFile ("Songs");
    const auto userDirs = folder.getChildFile (".config/user-dirs.dirs");
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::File expected;
    };
    const Case cases[] = {
        { "no Music folder", [] {}, folder },
        { "~/Music", [&]
          { ASSERT_TRUE (music.createDirectory()); },
          music },
        { "XDG's music folder", [&]
          {
              ASSERT_TRUE (songs.createDirectory());
              ASSERT_TRUE (userDirs.getParentDirectory().createDirectory());
              ASSERT_TRUE (userDirs.replaceWithText ("XDG_MUSIC_DIR=\"$HOME/Songs\"\n"));
          },
          songs },
        { "XDG's music folder and ~/Music gone", [&]
          {
              ASSERT_TRUE (songs.deleteRecursively());
              ASSERT_TRUE (music.deleteRecursively());
          },
          folder },
    };
    ExportLaunches dialog;
    main.doCommand (CommandIds::exportAudio);
    ASSERT_EQ (dialog.launches.size(), 1u);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        std::vector<FileChoosers::Request> asked;
        FileChoosers::ScopedResponder chooser ([&asked] (const FileChoosers::Request& request)
                                               {
                                                   asked.push_back (request);
                                                   return request.initialFile; });
        BoxAnswers boxes (0);
        dialog.launches[0].onExport ("wav", {});
        finishSaves (main);
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].initialFile, c.expected.getChildFile ("ten.wav"));
        EXPECT_TRUE (boxes.asked.empty());
        EXPECT_GT (c.expected.getChildFile ("ten.wav").getSize(), 0);
        c.expected.getChildFile ("ten.wav").deleteFile();
    }
}

TEST_F (MainTest, TheClosingQuestionAnsweredAfterASwitchClosesNothing)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    openNow (main, writeWav ("b.wav", 0.25));
    makeDirty (tabAt (main, 1)->document);

    BoxAnswers boxes (1); // "Discard"
    main.doCommand (CommandIds::closeTab);
    main.getTabs().setCurrentTabIndex (0);
    testsupport::pumpMessages (30);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "a.wav", "b.wav" }));
}

TEST_F (MainTest, AProjectSavedBehindAnotherTabKeepsItsOwnSelection)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 0.25));
    openNow (main, writeWav ("b.wav", 0.25));
    const auto project = folder.getChildFile ("b.qel");
    ASSERT_TRUE (main.writeProject (main.activeDoc(), project));
    makeDirty (tabAt (main, 1)->document);
    tabAt (main, 1)->timeline.setSelection ({ 1000, 5000 });
    tabAt (main, 0)->timeline.setSelection ({ 200, 300 });

    // "Save" answered once the other tab is in front.
    {
        BoxAnswers boxes (0);
        main.doCommand (CommandIds::closeTab);
        main.getTabs().setCurrentTabIndex (0);
        finishSaves (main);
        ASSERT_EQ (boxes.asked.size(), 1u);
    }
    EXPECT_FALSE (tabAt (main, 1)->document.dirty);

    openNow (main, project);
    ASSERT_EQ (main.getTabs().getCurrentTabName(), "b.qel");
    EXPECT_EQ (main.activeSelection().start, 1000);
    EXPECT_EQ (main.activeSelection().end, 5000);
}

TEST_F (MainTest, AnswersArrivingAfterTheWindowWentDoNothing)
{
    const auto wav = writeWav ("a.wav", 0.25);
    int quits = 0;
    ExportLaunches dialog;
    const std::vector<std::function<void (MainComponent&)>> questions {
        [&] (MainComponent& main)
        { main.confirmQuit ([&]
                            { ++quits; }); },
        [] (MainComponent& main)
        { main.saveProjectAs(); },
        [&] (MainComponent& main)
        {
            main.saveFileAs();
            dialog.launches.back().onExport ("wav", {});
        },
        [] (MainComponent& main)
        { main.closeActiveTab(); },
    };
    for (size_t i = 0; i < questions.size(); ++i)
    {
        SCOPED_TRACE (i);
        auto& main = start();
        openNow (main, wav);
        makeDirty (*main.activeDoc());
        ChooserAnswers chooser (folder.getChildFile ("late"));
        BoxAnswers boxes (0); // "Save" or "Quit Without Saving"
        questions[i](main);
        // Each answer is still on its way when the main component goes.
        stop();
    }
    EXPECT_EQ (quits, 0);
    EXPECT_FALSE (folder.getChildFile ("late.qel").exists());
    EXPECT_FALSE (folder.getChildFile ("late.wav").exists());

    // An export dialog that outlived the main component does nothing either.
    ASSERT_FALSE (dialog.launches.empty());
    dialog.launches.back().onExport ("wav", {});
}

TEST_F (MainTest, TheSampleRateWindowOffersTheCurrentRateAndResamples)
{
    auto& main = start();
    struct Case
    {
        double rate;
        const char* preselected;
        int chosenItem; // 0 based
        int button;
        double after;
    };
    for (const auto& c : { Case { 22050.0, "44100", 3, 1, 96000.0 }, Case { 48000.0, "48000", 0, 0, 48000.0 } })
    {
        SCOPED_TRACE (c.rate);
        openNow (main, writeWav (juce::String (c.rate) + ".wav", 0.2, c.rate));
        main.doCommand (CommandIds::sampleRate);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Sample Rate");
        auto* combo = window->getComboBoxComponent ("rate");
        ASSERT_NE (combo, nullptr);
        EXPECT_EQ (combo->getNumItems(), 4);
        EXPECT_EQ (combo->getItemText (3), "96000");
        EXPECT_EQ (combo->getText(), juce::String (c.preselected));

        combo->setSelectedItemIndex (c.chosenItem);
        window->exitModalState (c.button);
        testsupport::pumpMessages (30);
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        // The new rate lands once its worker is done.
        EXPECT_TRUE (looktest::runUntil ([&]
                                         { return ! main.activeDoc()->isConvertingFormat(); }));
        EXPECT_EQ (main.activeDoc()->sampleRate, c.after);
    }

    // Nothing to resample in an empty document.
    main.newFile();
    main.changeSampleRate();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F (MainTest, TheSelectionCaretAndLoopKeepTheirTimeThroughAResampleItsUndoAndRedo)
{
    auto& main = start();
    openNow (main, writeWav ("minute.wav", 60.0, 48000.0, 1));
    auto* tab = main.activeTab();
    ASSERT_NE (tab, nullptr);
    auto& engine = main.getAudioEngine();
    auto& doc = tab->document;
    const auto frameAt = [&doc] (double seconds)
    {
        return (juce::int64) std::llround (seconds * doc.sampleRate);
    };

    tab->timeline.setSelection ({ frameAt (10.0), frameAt (20.0) });
    tab->timeline.onSelectionChanged (tab->timeline.selection);
    engine.setLoop (true, tab->timeline.selection);
    engine.setPosition (frameAt (30.0)); // the caret, away from the selection
    testsupport::pumpMessages (10);

    const auto expectSameTimes = [&] (double rate)
    {
        ASSERT_EQ (doc.sampleRate, rate);
        EXPECT_EQ (tab->timeline.selection.start, frameAt (10.0));
        EXPECT_EQ (tab->timeline.selection.end, frameAt (20.0));
        EXPECT_EQ (main.getStatusBar().getSelectionText(), "10.000 - 20.000 s");
        EXPECT_EQ (engine.position.load(), frameAt (30.0));
        EXPECT_EQ (tab->timeline.playheadSample, frameAt (30.0));
        EXPECT_TRUE (engine.looping.load());
        EXPECT_EQ (engine.loopStart.load(), frameAt (10.0));
        EXPECT_EQ (engine.loopEnd.load(), frameAt (20.0));
    };

    main.doCommand (CommandIds::sampleRate);
    auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    window->getComboBoxComponent ("rate")->setSelectedItemIndex (0); // 44100
    window->exitModalState (1);
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return ! doc.isConvertingFormat() && doc.sampleRate < 48000.0; }));
    testsupport::pumpMessages (10);
    expectSameTimes (44100.0);

    main.doCommand (CommandIds::undo);
    testsupport::pumpMessages (10);
    expectSameTimes (48000.0);

    main.doCommand (CommandIds::redo);
    testsupport::pumpMessages (10);
    expectSameTimes (44100.0);
}
} // namespace
