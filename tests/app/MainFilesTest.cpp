// Opening, closing and quitting with their questions, the demo start and recordings that
// must not be lost.
#include "document/DocumentIO.h"
#include "document/GrowingAudio.h"
#include "document/RecordSettings.h"
#include "effects/Gain.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/DummyJack.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TestSignals.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/dialogs/RecordDialog.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/MicPermission.h"

namespace
{
using apptest::BoxAnswers;
using apptest::finishSaves;
using apptest::MainTest;
using apptest::makeDirty;
using apptest::openNow;
using apptest::tabAt;

// One tab goes through three answers in turn. Cancel and Save come first because both leave it
// open and dirty, so a single makeDirty serves all the rounds. Discard has to be last, as it takes
// away the tab the others need.
TEST_F (MainTest, ClosingAskedAboutUnsavedChangesActsOnlyOnConsent)
{
    auto& main = start();
    const auto wav = writeWav ("song.wav", 1.0);
    openNow (main, wav);
    makeDirty (tabAt (main, 0)->document);

    struct Case
    {
        // Index of the button pressed, counted from 0 in the order of the box's buttons: 0 is
        // Save, 1 Discard, 2 Cancel.
        int answer;
        bool closes;
        bool offersSaveAs;
    };
    // "Save", "Discard", "Cancel": saving an audio file goes through the project chooser and
    // leaves the tab open; only "Discard" closes.
    for (const auto& c : { Case { 2, false, false }, Case { 0, false, true }, Case { 1, true, false } })
    {
        SCOPED_TRACE (c.answer);
        int choosersShown = 0;
        // The empty File it returns means that no file was chosen. Nothing is written then, so the
        // document stays dirty and the next round is asked again.
        FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request& request)
                                               {
                                                   ++choosersShown;
                                                   EXPECT_EQ (request.title, "Save project");
                                                   EXPECT_EQ (request.initialFile, wav.withFileExtension ("qel"));
                                                   return juce::File(); });
        BoxAnswers boxes (c.answer);
        main.doCommand (CommandIds::closeTab);
        testsupport::pumpMessages (50);

        // A fatal check, because the lines below index asked[0] and would read past the end of an
        // empty list.
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Save changes?");
        EXPECT_EQ (boxes.asked[0].message, "Do you want to save the changes you made to song.wav?");
        EXPECT_EQ (boxes.asked[0].buttons, juce::StringArray ({ "Save", "Discard", "Cancel" }));
        EXPECT_EQ (main.getTabs().getNumTabs(), c.closes ? 0 : 1);
        EXPECT_EQ (choosersShown, c.offersSaveAs ? 1 : 0);
    }
}

TEST_F (MainTest, ACleanTabClosesAtOnceAndItsNeighbourTakesOver)
{
    auto& main = start();
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        openNow (main, writeWav (name, 0.25));
    BoxAnswers boxes (-1);

    // Closing the current middle tab selects the one after it; the last one, the one before.
    main.getTabs().setCurrentTabIndex (1);
    // With b.wav closed at index 1, c.wav moves into its place and becomes current.
    main.doCommand (CommandIds::closeTab);
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "a.wav", "c.wav", "d.wav" }));
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "c.wav");

    // Index 2 is now d.wav, the last of three. Nothing follows it, so the selection falls back to
    // c.wav at index 1.
    main.getTabs().setCurrentTabIndex (2);
    main.doCommand (CommandIds::closeTab);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "c.wav");
    EXPECT_EQ (main.getObservedDocument(), main.activeDoc());

    // A tab's cross makes it current first and closes it as the command does.
    main.getTabs().onCloseTab (0);
    // The cross was pressed on a.wav while c.wav was current, so c.wav must be current again once
    // the other has gone.
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "c.wav" }));
    main.closeTabAt (0);
    // With the last tab gone, the window, its observer and the chat must each let go of the
    // document. A pointer kept in one of them would dangle.
    EXPECT_EQ (main.activeDoc(), nullptr);
    EXPECT_EQ (main.getObservedDocument(), nullptr);
    EXPECT_EQ (main.getChat().document, nullptr);
    EXPECT_TRUE (boxes.asked.empty());
}

TEST_F (MainTest, QuitAsksOnceAboutDirtyDocumentsAndQuitsOnlyOnConsent)
{
    auto& main = start();
    // Counts consents over the whole test: 1 after the empty window, still 1 after Cancel, 2 after
    // the final consent.
    int quits = 0;
    {
        // The block ends this set of answers before the loop below installs its own.
        BoxAnswers boxes (-1);
        main.confirmQuit ([&]
                          { ++quits; });
        // Checked without pumping messages: with nothing to lose, the callback has run by the time
        // confirmQuit returns.
        EXPECT_EQ (quits, 1);
        EXPECT_TRUE (boxes.asked.empty());
    }

    openNow (main, writeWav ("a.wav", 0.5));
    openNow (main, writeWav ("b.wav", 0.5));
    makeDirty (tabAt (main, 0)->document);
    makeDirty (tabAt (main, 1)->document);
    // Each pair is the button index and the total of quits expected after it. Cancel (1) leaves
    // the total at 1, then "Quit Without Saving" (0) raises it to 2. The callback only counts, so
    // the window and its dirty documents are still there for the second round.
    for (const auto& [answer, quitsAfter] : { std::pair { 1, 1 }, std::pair { 0, 2 } })
    {
        BoxAnswers boxes (answer);
        main.confirmQuit ([&]
                          { ++quits; });
        testsupport::pumpMessages (30);
        // Two documents are dirty, yet there is one box: quitting asks for the window as a whole,
        // not for each tab.
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Unsaved changes");
        EXPECT_EQ (boxes.asked[0].buttons, juce::StringArray ({ "Quit Without Saving", "Cancel" }));
        EXPECT_EQ (quits, quitsAfter);
    }
}

TEST_F (MainTest, AFailedOpenIntoAnEmptyWindowLeavesNoTabBehind)
{
    auto& main = start();
    const auto broken = folder.getChildFile ("broken.wav");
    // The name and the first four letters look like a WAV file, so the failure has to come from
    // reading the content.
    broken.replaceWithText ("RIFF but not audio");
    BoxAnswers boxes (0);

    openNow (main, broken);
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    EXPECT_EQ (main.activeDoc(), nullptr);
    EXPECT_EQ (main.getObservedDocument(), nullptr);
    EXPECT_EQ (main.getStatusBar().getInfoText(), "No file loaded");
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Open failed");
    EXPECT_EQ (boxes.asked[0].message, "Could not read: " + broken.getFullPathName());

    // A project that is not one fails the same way.
    const auto notAProject = folder.getChildFile ("mix.QEL");
    notAProject.replaceWithText ("no zip");
    openNow (main, notAProject);
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    // The list still holds the box about broken.wav, so this failure is the second entry.
    ASSERT_EQ (boxes.asked.size(), 2u);
    EXPECT_EQ (boxes.asked[1].title, "Open failed");

    // A path that names nothing opens nothing and says nothing.
    openNow (main, folder.getChildFile ("missing.wav"));
    // The folder does exist, but it is not a file, and it is passed over as quietly as the missing
    // path.
    openNow (main, folder);
    EXPECT_EQ (boxes.asked.size(), 2u);
}

TEST_F (MainTest, FilesAreReadWhileTheWindowAnswersAndTheirTabsComeInTheOrderAsked)
{
    auto& main = start();
    // The first file is four times as long as the last and has another sample rate. Its tab must
    // still come first, and its rate must survive the opening.
    const auto first = writeWav ("first.wav", 2.0, 48000.0);
    const auto brokenWav = folder.getChildFile ("broken.wav");
    brokenWav.replaceWithText ("RIFF but not audio");
    const auto brokenProject = folder.getChildFile ("broken.qel");
    brokenProject.replaceWithText ("not an archive");
    const auto last = writeWav ("last.wav", 0.5);

    AudioDocument saved;
    saved.setAudio (testsignals::sine (2, 30000, 44100.0, 220.0, 0.5f), 44100.0, 24);
    Gain gain;
    gain.gainDb = -6.0f;
    // The effect, the note and the selection saved below each get distinct numbers, so that the
    // checks at the end can tell that each came back from the project.
    saved.applyEffect (gain, { 1000, 9000 }, {});
    saved.addAnnotation (100, 5000, "Verse", "user");
    const auto project = folder.getChildFile ("mix.qel");
    juce::String error;
    ASSERT_TRUE (DocumentIO::saveDocument (saved, project, { 200, 800 }, error)) << error;

    BoxAnswers boxes (0);
    for (const auto& file : { first, brokenWav, project, brokenProject, last })
        main.openPath (file);
    // Nothing is read on the message thread: no tab until the loop tells the results.
    EXPECT_TRUE (main.isOpeningFiles());
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    // The bytes at the end are an ellipsis in UTF-8, which needs fromUTF8 to become one character.
    // Of the five files waiting, the status names the one at the head.
    EXPECT_EQ (main.getStatusBar().getInfoText(), juce::String::fromUTF8 ("No file loaded  |  Opening first.wav\xe2\x80\xa6"));

    apptest::waitForOpens (main);
    // Five files were asked for. The two broken ones leave no gap or empty tab, and the other
    // three keep their order.
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "first.wav", "mix.qel", "last.wav" }));
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "last.wav");
    EXPECT_EQ (main.getStatusBar().getInfoText(), "44.1 kHz  |  16-bit  |  Stereo  |  0.500 s");
    // The failures are told in the order asked too: the broken WAV file first, then the broken
    // project, each with the message of its own kind.
    ASSERT_EQ (boxes.asked.size(), 2u);
    EXPECT_EQ (boxes.asked[0].title, "Open failed");
    EXPECT_EQ (boxes.asked[0].message, "Could not read: " + brokenWav.getFullPathName());
    EXPECT_EQ (boxes.asked[1].title, "Open failed");
    EXPECT_EQ (boxes.asked[1].message, "This doesn't look like a QEL project (.qel) file.");

    // Each document is the one the program's reading on the message thread made.
    AudioDocument audioFile;
    ASSERT_TRUE (audioFile.loadWav (first));
    const auto& opened = tabAt (main, 0)->document;
    // Compared bit for bit, since opening must not resample, rescale or otherwise touch the
    // samples.
    EXPECT_TRUE (testsignals::bitIdentical (opened.source.toBuffer(), audioFile.source.toBuffer()));
    EXPECT_EQ (opened.sampleRate, 48000.0);
    EXPECT_EQ (tabAt (main, 0)->getFile(), first);
    EXPECT_FALSE (opened.dirty);

    auto* mix = tabAt (main, 1);
    EXPECT_TRUE (testsignals::bitIdentical (mix->document.source.toBuffer(), saved.source.toBuffer()));
    EXPECT_EQ (mix->document.file, project);
    ASSERT_EQ (mix->document.effects.size(), 1u);
    EXPECT_EQ (mix->document.effects[0].effect->getName(), "Gain");
    EXPECT_EQ (mix->document.effects[0].region.start, 1000);
    ASSERT_EQ (mix->document.annotations.size(), 1u);
    EXPECT_EQ (mix->document.annotations[0].text, "Verse");
    // The selection was handed to saveDocument beside the document, and it comes back in the tab's
    // timeline rather than in the document.
    EXPECT_EQ (mix->timeline.selection.start, 200);
    EXPECT_EQ (mix->timeline.selection.end, 800);
    EXPECT_FALSE (mix->document.dirty);
}

TEST_F (MainTest, TheWindowGoesSafelyWhileFilesAreRead)
{
    // A minute at 48 kHz is 2,880,000 frames, long enough that reading is likely to be still under
    // way when the window is taken down.
    const auto wav = writeWav ("long.wav", 60.0, 48000.0);
    const auto shortWav = writeWav ("short.wav", 0.1);
    AudioDocument doc;
    ASSERT_TRUE (doc.loadWav (wav));
    juce::String error;
    // The same audio as a project, so that the window is also destroyed with a file of the other
    // kind waiting to be opened.
    ASSERT_TRUE (DocumentIO::saveDocument (doc, folder.getChildFile ("long.qel"), {}, error)) << error;

    // Destroyed while reading, and once a result is on its way to the message loop.
    for (const bool resultPosted : { false, true })
    {
        SCOPED_TRACE (resultPosted);
        auto& main = restart();
        BoxAnswers boxes (0);
        if (resultPosted)
        {
            main.openPath (shortWav);
            // Sleeping blocks the message thread instead of running its loop. The short file can
            // be read and its result posted, but the result cannot be delivered before stop.
            juce::Thread::sleep (300);
        }
        else
        {
            main.openPath (wav);
            main.openPath (folder.getChildFile ("long.qel"));
        }
        // Nothing is waited for here: taking the window down has to cope with an unfinished read
        // or an undelivered result by itself.
        stop();
        EXPECT_TRUE (boxes.asked.empty());
    }
    // A result meant for a destroyed window must not turn up as a tab in the next one.
    EXPECT_EQ (restart().getTabs().getNumTabs(), 0);
}

TEST_F (MainTest, SavingAnOpenedFileWritesAProjectAndRenamesTheTab)
{
    auto& main = start();
    openNow (main, writeWav ("song.wav", 0.5));
    makeDirty (tabAt (main, 0)->document);
    // Given without an extension, so that the save has to add "qel" to what the chooser returned.
    const auto target = folder.getChildFile ("take2");
    FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request&)
                                           { return target; });

    main.doCommand (CommandIds::saveProject);
    // The file and the tab's new name are checked only once the save has finished.
    finishSaves (main);
    const auto written = target.withFileExtension ("qel");
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_FALSE (main.activeDoc()->dirty);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "take2.qel");
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  take2.qel"));

    // The project opens again as a project, whatever the case of its extension.
    const auto upper = folder.getChildFile ("TAKE2.QEL");
    ASSERT_TRUE (written.copyFileTo (upper));
    openNow (main, upper);
    EXPECT_EQ (main.getTabs().getNumTabs(), 2);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "TAKE2.QEL");
    // The same length in both tabs shows that the copy was opened with its audio, not as an empty
    // document.
    EXPECT_EQ (main.activeDoc()->getLength(), tabAt (main, 0)->document.getLength());
}

TEST_F (MainTest, DebugOpenStartsWithTheDemoTab)
{
    const auto wav = writeWav ("demo.wav", 2.0);
    // The variable has to be set before start, because the window opens the demo file as it comes
    // up.
    ScopedEnv demo ("QEL_DEBUG_OPEN", wav.getFullPathName().toStdString());
    auto& main = start();
    apptest::waitForOpens (main);

    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabIndex(), 0);
    auto* tab = tabAt (main, 0);
    EXPECT_EQ (tab->getFile(), wav);
    EXPECT_EQ (main.getObservedDocument(), &tab->document);

    const auto length = tab->document.getLength();
    const auto& notes = tab->document.annotations;
    ASSERT_EQ (notes.size(), 6u);
    // Ends as fractions of the length; the starts go up in steps of 0.05. In this file of 2 s,
    // note 4 (k = 3) runs from 0.15 to 0.65, that is 0.3 s to 1.3 s. From 0.25 to 0.5 of the
    // length all six notes overlap.
    const double ends[] = { 0.5, 0.55, 0.6, 0.65, 0.7, 0.75 };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (notes[(size_t) k].text, "note " + juce::String (k + 1));
        EXPECT_EQ (notes[(size_t) k].author, "user");
        // The cast cuts the fraction off, so grouping the factors another way could land one frame
        // away through rounding of the doubles.
        EXPECT_EQ (notes[(size_t) k].start, (juce::int64) (k * (length * 0.05)));
        EXPECT_EQ (notes[(size_t) k].end, (juce::int64) (length * ends[k]));
    }

    // A missing file starts empty, silently.
    ScopedEnv missing ("QEL_DEBUG_OPEN", folder.getChildFile ("nothing.wav").getFullPathName().toStdString());
    EXPECT_EQ (restart().getTabs().getNumTabs(), 0);
}

TEST_F (MainTest, ARecordingThatCannotStartLeavesNoTabBehind)
{
    auto& main = start();
    BoxAnswers boxes (0);
    RecordSettings settings;
    // A name that matches no device makes the start fail without depending on the machine's own
    // hardware.
    settings.inputDevice = "No Such Input";

    // Into an empty window, and beside an open document that must stay in front.
    for (const bool withDocument : { false, true })
    {
        SCOPED_TRACE (withDocument);
        if (withDocument)
            openNow (main, writeWav ("a.wav", 0.25));
        // Null in the first round and a.wav's document in the second. The same comparisons below
        // then cover both the empty window and the tab that must stay in front.
        auto* before = main.activeDoc();
        const auto tabsBefore = main.getTabs().getTabNames();
        // The boxes are shared by both rounds, so the first round's message is dropped before
        // counting again.
        boxes.asked.clear();

        main.startRecording (settings);
        // A tick called by hand after the failed start: it must not revive the recording or
        // disturb the tabs.
        main.timerCallback();
        testsupport::pumpMessages (30);
        EXPECT_FALSE (main.isRecording());
        EXPECT_FALSE (main.getTransportBar().isRecording());
        EXPECT_EQ (main.getTabs().getTabNames(), tabsBefore);
        EXPECT_EQ (main.activeDoc(), before);
        EXPECT_EQ (main.getObservedDocument(), before);
        EXPECT_EQ (main.getChat().document, before);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Recording failed");
        EXPECT_EQ (boxes.asked[0].message, "Could not open an audio input device.");
        EXPECT_EQ (boxes.asked[0].icon, juce::MessageBoxIconType::WarningIcon);
    }
}

TEST_F (MainTest, RefusedMicrophoneAccessSaysSoAndOpensNothing)
{
    auto& main = start();
    // Stands in for the system's answer, so the test neither shows a permission question nor
    // depends on the machine's settings.
    MicPermission::ScopedDecision refused (false);
    BoxAnswers boxes (0);
    main.doCommand (CommandIds::record);
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Microphone access needed");
    EXPECT_EQ (boxes.asked[0].message, "DOR EZ can't record without microphone access. Enable it in System Settings > Privacy & "
                                       "Security > Microphone, then try again.");
}

// A real device thread through JACK's dummy back end: recordings and playback at the end.
class MainJackTest : public MainTest
{
protected:
    // A skip or a failed ASSERT here keeps the test body from running, but TearDown still runs.
    // That is why TearDown has to manage without a server.
    void SetUp() override
    {
        MainTest::SetUp();
        if (! testsupport::DummyJackServer::isAvailable())
            GTEST_SKIP() << "jackd is not installed";
        // A server of each test's own: tests run side by side.
        const auto name = juce::String ("dorez-app-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        server = std::make_unique<testsupport::DummyJackServer> (name.toRawUTF8());
        ASSERT_TRUE (server->started);
    }

    // The order matters: the window and its audio device go first, while the server they are
    // connected to is still alive. After a skip the server is null, and resetting it does nothing.
    void TearDown() override
    {
        stop();
        server.reset();
        MainTest::TearDown();
    }

    // Uses EXPECT because a fatal ASSERT needs a function that returns void. The window is
    // returned even if the device did not open, with the failure recorded.
    MainComponent& startOnJack()
    {
        auto& main = start();
        EXPECT_TRUE (testsupport::openJackOutput (main.getAudioEngine().getDeviceManager()));
        return main;
    }

    // A stereo take at 48 kHz from the default input.
    static void startTake (MainComponent& main)
    {
        RecordSettings settings;
        // Asked for only once the JACK device is open, so that the name belongs to the device in
        // use.
        settings.inputDevice = main.getAudioEngine().getDefaultInputDeviceName();
        settings.sampleRate = 48000.0;
        settings.numChannels = 2;
        main.startRecording (settings);
    }

    // Returns once the take holds more than 4800 frames, which is 0.1 s at 48 kHz. An ASSERT that
    // fails here leaves only this helper, and the calling test goes on.
    void record (MainComponent& main)
    {
        startTake (main);
        ASSERT_TRUE (main.isRecording());
        // The tick runs while the take records, and drains the recorder into it.
        EXPECT_TRUE (main.isTimerRunning());
        EXPECT_TRUE (looktest::runUntil ([&]
                                         { return main.activeDoc()->getLength() > 4800; }));
    }

    std::unique_ptr<testsupport::DummyJackServer> server;
};

TEST_F (MainJackTest, QuittingWhileRecordingStopsTheTakeThenAsks)
{
    auto& main = startOnJack();
    record (main);
    BoxAnswers boxes (1); // "Cancel"
    int quits = 0;
    main.confirmQuit ([&]
                      { ++quits; });
    testsupport::pumpMessages (50);

    EXPECT_FALSE (main.isRecording());
    EXPECT_TRUE (main.activeDoc()->dirty);
    // The take was already longer than this before the quit, so the check shows that stopping did
    // not drop what had been recorded.
    EXPECT_GT (main.activeDoc()->getLength(), 4800);
    EXPECT_EQ (quits, 0);
    ASSERT_FALSE (boxes.asked.empty());
    // The last box is the one checked, because a note about the silent take can come before the
    // question.
    EXPECT_EQ (boxes.asked.back().title, "Unsaved changes");
}

// A take that reaches the longest a document holds (a smaller limit stands in for it) stops by
// itself with all it recorded, and says why.
TEST_F (MainJackTest, ATakeAtTheLongestADocumentHoldsStopsKeepsItAllAndSaysWhy)
{
    auto& main = startOnJack();
    // 24000 frames are half a second at 48 kHz. The limit is in place before the take starts and
    // lasts until the test ends.
    const GrowingAudio::ScopedLengthLimit limit (24000);
    BoxAnswers boxes (0);
    startTake (main);
    ASSERT_TRUE (main.isRecording());
    auto* take = main.activeDoc();
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return ! main.isRecording(); }));
    testsupport::pumpMessages (30);

    EXPECT_FALSE (main.getTransportBar().isRecording());
    EXPECT_FALSE (take->isRecording());
    // Exactly the limit: the take is filled to its last frame, neither cut short at a block's edge
    // nor run over.
    EXPECT_EQ (take->getLength(), 24000);
    EXPECT_TRUE (take->dirty);
    // Only the reason for stopping is told. The dummy input is silent here too, but no second box
    // about that may follow.
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "Recording stopped");
    EXPECT_EQ (boxes.asked[0].message, "The recording stopped at the longest a file can be: DOR EZ holds at most 24,000 frames per file "
                                       "(0 h 0 min at 48 kHz). What was recorded is kept.");
}

TEST_F (MainJackTest, ClosingTheRecordingTabStopsTheTakeThenAsks)
{
    auto& main = startOnJack();
    record (main);
    // Cancel has index 2 in this box of three buttons, while in the quit question's box of two it
    // has index 1.
    BoxAnswers boxes (2); // "Cancel"
    main.doCommand (CommandIds::closeTab);
    testsupport::pumpMessages (50);

    EXPECT_FALSE (main.isRecording());
    EXPECT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "Recording");
    ASSERT_FALSE (boxes.asked.empty());
    EXPECT_EQ (boxes.asked.back().title, "Save changes?");
    // The take has never had a file, so the question says "this project" where an opened file
    // would be named.
    EXPECT_EQ (boxes.asked.back().message, "Do you want to save the changes you made to this project?");
}

// A take ended by a quit or by closing its tab says it was silent (JACK's dummy input is) in a
// box of its own: the question about the take comes once that box is answered, never while it
// is open, where it would lie beneath it. Cancel then keeps the take.
TEST_F (MainJackTest, ATakeEndedByAQuitOrACloseAsksOnlyOnceItsNoteIsAnswered)
{
    struct Case
    {
        const char* ending;
        // How the take is ended; both ways must lead to the same order of boxes, with only the
        // question differing.
        std::function<void (MainComponent&)> end;
        juce::String question;
    };
    const Case cases[] = {
        { "quit", [] (MainComponent& main)
          { main.confirmQuit ([]
                              { FAIL() << "quit without consent"; }); },
          "Unsaved changes" },
        { "close", [] (MainComponent& main)
          { main.doCommand (CommandIds::closeTab); },
          "Save changes?" },
    };
    auto& main = startOnJack();
    // Each box answered with its last button (Cancel where there is a choice); with it, how many
    // boxes were still unanswered as it was asked. A box counts as answered just before its answer
    // arrives.
    std::vector<std::pair<juce::String, int>> asked;
    int unanswered = 0;
    MessageBoxes::ScopedResponder responder ([&] (const MessageBoxes::Box& box)
                                             {
                                                 // The count is stored first and raised afterwards.
                                                 // The note is stored with 0 and leaves 1 open, and
                                                 // its answer brings that back to 0, so the question
                                                 // is stored with 0 as well. A question asked while
                                                 // the note was still open would be stored with 1.
                                                 asked.emplace_back (box.title, unanswered++);
                                                 // Captures the counter by reference, so these calls
                                                 // have to run while the test does; the pumping in
                                                 // each round sees to that.
                                                 juce::MessageManager::callAsync ([&]
                                                                                  { --unanswered; });
                                                 // One button gives index 0 and three give 2. A box
                                                 // without buttons would give -1, which jmax raises
                                                 // to 0.
                                                 return juce::jmax (0, box.buttons.size() - 1); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ending);
        asked.clear();
        record (main);
        auto* take = main.activeDoc();
        c.end (main);
        testsupport::pumpMessages (50);

        using Asked = std::vector<std::pair<juce::String, int>>;
        // Compares the whole list, so an extra box, a missing one or the reverse order fails as
        // well.
        EXPECT_EQ (asked, (Asked { { "No input captured", 0 }, { c.question, 0 } }));
        EXPECT_FALSE (main.isRecording());
        EXPECT_EQ (main.activeDoc(), take);
        EXPECT_TRUE (take->dirty);
        EXPECT_GT (take->getLength(), 4800);
    }
    // Each round recorded into a new tab, and Cancel kept both.
    EXPECT_EQ (main.getTabs().getNumTabs(), 2);
}

TEST_F (MainJackTest, TheTickFollowsPlaybackToItsEndThenRests)
{
    auto& main = startOnJack();
    openNow (main, writeWav ("a.wav", 0.3, 48000.0));
    testsupport::pumpMessages (50);
    // The tick must be at rest before playing, or the checks below could not show that playback
    // started it.
    ASSERT_FALSE (main.isTimerRunning());
    main.getAudioEngine().play();
    // The transport bar's position moves only if ticks carry it over from the engine. The file
    // lasts 0.3 s, so 0.1 is passed well before its end.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return main.getTransportBar().getPosition() > 0.1; }));
    EXPECT_TRUE (main.getTransportBar().isPlaying());
    // Waits for both: the engine stops at the end of the file, and a later tick has to notice that
    // before the timer can rest.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return ! main.getAudioEngine().playing.load() && ! main.isTimerRunning(); }));
    EXPECT_FALSE (main.getTransportBar().isPlaying());
}

TEST_F (MainJackTest, ShutdownWhilePlayingIsClean)
{
    auto& main = startOnJack();
    openNow (main, writeWav ("a.wav", 5.0, 48000.0));
    main.getAudioEngine().play();
    // Waits until the device thread has really played 0.1 s, so that the shutdown meets running
    // audio. With 5 s in the file, the end is still far off.
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return main.getAudioEngine().position.load() > 4800; }));
    // TearDown calls stop again after this, so stop has to accept a window that is already gone.
    stop();
}
TEST_F (MainJackTest, RecordTakesANewTabUntilRecordAgainStopsIt)
{
    auto& main = startOnJack();
    openNow (main, writeWav ("a.wav", 0.5, 48000.0));
    BoxAnswers boxes (0);

    // The command asks for the microphone, then for the settings in "Record Audio", then
    // starts; pressed twice before that, both dialogs' starts still make one take.
    main.doCommand (CommandIds::record);
    main.doCommand (CommandIds::record);
    // Safe pointers turn null when a dialog is deleted, which may happen to one while the other is
    // being handled.
    std::vector<juce::Component::SafePointer<RecordDialog>> dialogs;
    // The list is built afresh at each try, because the dialogs open through the message loop and
    // may not appear together. A dialog window with other content would add a null entry, which
    // the ASSERT_NE below catches.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     {
                                         dialogs.clear();
                                         auto& desktop = juce::Desktop::getInstance();
                                         for (int i = 0; i < desktop.getNumComponents(); ++i)
                                             if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                                                 dialogs.emplace_back (dynamic_cast<RecordDialog*> (window->getContentComponent()));
                                         return dialogs.size() == 2; }));
    for (auto& dialog : dialogs)
    {
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getInputBox().getText(), main.getAudioEngine().getDefaultInputDeviceName());
        dialog->getChannelsBox().setSelectedId (1); // "Mono"
        dialog->getRateBox().setSelectedId (2);     // "48000 Hz"
        // triggerClick only posts the click. Both dialogs are therefore filled in and clicked
        // before either start is carried out.
        dialog->getStartButton().triggerClick();
    }
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return main.isRecording(); }));
    EXPECT_EQ (dialoglauncher::findOpen (RecordDialog::title), nullptr);
    testsupport::pumpMessages (30);
    // Two starts were asked for, but there is just one "Recording" tab beside a.wav.
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "a.wav", "Recording" }));
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "Recording");
    EXPECT_TRUE (main.getTransportBar().isRecording());
    auto* take = &tabAt (main, 1)->document;
    EXPECT_EQ (main.activeDoc(), take);
    EXPECT_TRUE (looktest::runUntil ([&]
                                     {
                                         // Calls the tick directly to move recorded audio into the
                                         // take, so the growth does not depend on the timer's
                                         // pace.
                                         main.timerCallback();
                                         return take->getLength() > 4800; }));

    main.doCommand (CommandIds::record);
    // No messages are pumped before these checks: the second command stops the take before it
    // returns.
    EXPECT_FALSE (main.isRecording());
    EXPECT_FALSE (main.getTransportBar().isRecording());
    EXPECT_TRUE (take->dirty);
    EXPECT_GT (take->getLength(), 4800);
    EXPECT_EQ (take->sampleRate, 48000.0);
    // The take has one channel, as "Mono" was chosen in the dialogs.
    EXPECT_EQ (take->getRendered().getNumChannels(), 1);
    EXPECT_EQ (main.activeSelection().start, 0);
    EXPECT_EQ (main.activeSelection().end, 0);
    EXPECT_EQ (main.getObservedDocument(), take);

    // JACK's dummy back end captures silence.
    testsupport::pumpMessages (30);
    // One box for the one take, even though the command was given twice at the start.
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].title, "No input captured");
    EXPECT_EQ (boxes.asked[0].icon, juce::MessageBoxIconType::InfoIcon);

    // Ticks after the stop leave the take alone.
    const auto length = take->getLength();
    // A late tick must not append anything to a finished take, so its length has to stay the same.
    main.timerCallback();
    EXPECT_EQ (take->getLength(), length);
}
} // namespace
