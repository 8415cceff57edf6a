// Opening, closing and quitting with their questions, the demo start and recordings that
// must not be lost.
#include "tests/app/MainTestSupport.h"
#include "tests/support/DummyJack.h"
#include "tests/support/MessagePump.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"

namespace
{
using apptest::MainTest;
using apptest::tabAt;

// Answers every box with a fixed button and keeps what was asked.
struct BoxAnswers
{
    explicit BoxAnswers (int answer)
        : responder ([this, answer] (const MessageBoxes::Box& box)
                     {
                         asked.push_back (box);
                         return answer; })
    {
    }

    std::vector<MessageBoxes::Box> asked;
    MessageBoxes::ScopedResponder responder;
};

void makeDirty (AudioDocument& doc)
{
    doc.convertChannels (1);
    doc.dispatchPendingMessages();
    ASSERT_TRUE (doc.dirty);
}

TEST_F (MainTest, ClosingAskedAboutUnsavedChangesActsOnlyOnConsent)
{
    auto& main = start();
    const auto wav = writeWav ("song.wav", 1.0);
    main.openPath (wav);
    makeDirty (tabAt (main, 0)->document);

    struct Case
    {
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
        FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request& request)
                                               {
                                                   ++choosersShown;
                                                   EXPECT_EQ (request.title, "Save project");
                                                   EXPECT_EQ (request.initialFile, wav.withFileExtension ("qel"));
                                                   return juce::File(); });
        BoxAnswers boxes (c.answer);
        main.doCommand (CommandIds::closeTab);
        testsupport::pumpMessages (50);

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
        main.openPath (writeWav (name, 0.25));
    BoxAnswers boxes (-1);

    // Closing the current middle tab selects the one after it; the last one, the one before.
    main.getTabs().setCurrentTabIndex (1);
    main.doCommand (CommandIds::closeTab);
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "a.wav", "c.wav", "d.wav" }));
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "c.wav");

    main.getTabs().setCurrentTabIndex (2);
    main.doCommand (CommandIds::closeTab);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "c.wav");
    EXPECT_EQ (main.getObservedDocument(), main.activeDoc());

    // A tab's cross makes it current first and closes it as the command does.
    main.getTabs().onCloseTab (0);
    EXPECT_EQ (main.getTabs().getTabNames(), juce::StringArray ({ "c.wav" }));
    main.closeTabAt (0);
    EXPECT_EQ (main.activeDoc(), nullptr);
    EXPECT_EQ (main.getObservedDocument(), nullptr);
    EXPECT_EQ (main.getChat().document, nullptr);
    EXPECT_TRUE (boxes.asked.empty());
}

TEST_F (MainTest, QuitAsksOnceAboutDirtyDocumentsAndQuitsOnlyOnConsent)
{
    auto& main = start();
    int quits = 0;
    {
        BoxAnswers boxes (-1);
        main.confirmQuit ([&]
                          { ++quits; });
        EXPECT_EQ (quits, 1);
        EXPECT_TRUE (boxes.asked.empty());
    }

    main.openPath (writeWav ("a.wav", 0.5));
    main.openPath (writeWav ("b.wav", 0.5));
    makeDirty (tabAt (main, 0)->document);
    makeDirty (tabAt (main, 1)->document);
    for (const auto& [answer, quitsAfter] : { std::pair { 1, 1 }, std::pair { 0, 2 } })
    {
        BoxAnswers boxes (answer);
        main.confirmQuit ([&]
                          { ++quits; });
        testsupport::pumpMessages (30);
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
    broken.replaceWithText ("RIFF but not audio");
    BoxAnswers boxes (0);

    main.openPath (broken);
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
    main.openPath (notAProject);
    testsupport::pumpMessages (30);
    EXPECT_EQ (main.getTabs().getNumTabs(), 0);
    ASSERT_EQ (boxes.asked.size(), 2u);
    EXPECT_EQ (boxes.asked[1].title, "Open failed");

    // A path that names nothing opens nothing and says nothing.
    main.openPath (folder.getChildFile ("missing.wav"));
    main.openPath (folder);
    EXPECT_EQ (boxes.asked.size(), 2u);
}

TEST_F (MainTest, SavingAnOpenedFileWritesAProjectAndRenamesTheTab)
{
    auto& main = start();
    main.openPath (writeWav ("song.wav", 0.5));
    makeDirty (tabAt (main, 0)->document);
    const auto target = folder.getChildFile ("take2");
    FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request&)
                                           { return target; });

    main.doCommand (CommandIds::saveProject);
    testsupport::pumpMessages (50);
    const auto written = target.withFileExtension ("qel");
    EXPECT_TRUE (written.existsAsFile());
    EXPECT_FALSE (main.activeDoc()->dirty);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "take2.qel");
    EXPECT_EQ (main.getTitleBar().layoutTitle().suffix, juce::String::fromUTF8 ("  —  take2.qel"));

    // The project opens again as a project, whatever the case of its extension.
    const auto upper = folder.getChildFile ("TAKE2.QEL");
    ASSERT_TRUE (written.copyFileTo (upper));
    main.openPath (upper);
    EXPECT_EQ (main.getTabs().getNumTabs(), 2);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "TAKE2.QEL");
    EXPECT_EQ (main.activeDoc()->getLength(), tabAt (main, 0)->document.getLength());
}

TEST_F (MainTest, DebugOpenStartsWithTheDemoTab)
{
    const auto wav = writeWav ("demo.wav", 2.0);
    ScopedEnv demo ("QEL_DEBUG_OPEN", wav.getFullPathName().toStdString());
    auto& main = start();

    ASSERT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabIndex(), 0);
    auto* tab = tabAt (main, 0);
    EXPECT_EQ (tab->getFile(), wav);
    EXPECT_EQ (main.getObservedDocument(), &tab->document);

    const auto length = tab->document.getLength();
    const auto& notes = tab->document.annotations;
    ASSERT_EQ (notes.size(), 6u);
    const double ends[] = { 0.5, 0.55, 0.6, 0.65, 0.7, 0.75 };
    for (int k = 0; k < 6; ++k)
    {
        EXPECT_EQ (notes[(size_t) k].text, "note " + juce::String (k + 1));
        EXPECT_EQ (notes[(size_t) k].author, "user");
        EXPECT_EQ (notes[(size_t) k].start, (juce::int64) (k * (length * 0.05)));
        EXPECT_EQ (notes[(size_t) k].end, (juce::int64) (length * ends[k]));
    }

    // A missing file starts empty, silently.
    ScopedEnv missing ("QEL_DEBUG_OPEN", folder.getChildFile ("nothing.wav").getFullPathName().toStdString());
    EXPECT_EQ (restart().getTabs().getNumTabs(), 0);
}

// A real device thread through JACK's dummy back end: recordings and playback at the end.
class MainJackTest : public MainTest
{
protected:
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

    void TearDown() override
    {
        stop();
        server.reset();
        MainTest::TearDown();
    }

    MainComponent& startOnJack()
    {
        auto& main = start();
        EXPECT_TRUE (testsupport::openJackOutput (main.getAudioEngine().getDeviceManager()));
        return main;
    }

    void record (MainComponent& main)
    {
        RecordSettings settings;
        settings.inputDevice = main.getAudioEngine().getDefaultInputDeviceName();
        settings.sampleRate = 48000.0;
        settings.numChannels = 2;
        main.startRecording (settings);
        ASSERT_TRUE (main.isRecording());
        EXPECT_TRUE (looktest::runUntil ([&]
                                         {
                                             main.timerCallback();
                                             return main.activeDoc()->getLength() > 4800; }));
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
    EXPECT_GT (main.activeDoc()->getLength(), 4800);
    EXPECT_EQ (quits, 0);
    ASSERT_FALSE (boxes.asked.empty());
    EXPECT_EQ (boxes.asked.back().title, "Unsaved changes");
}

TEST_F (MainJackTest, ClosingTheRecordingTabStopsTheTakeThenAsks)
{
    auto& main = startOnJack();
    record (main);
    BoxAnswers boxes (2); // "Cancel"
    main.doCommand (CommandIds::closeTab);
    testsupport::pumpMessages (50);

    EXPECT_FALSE (main.isRecording());
    EXPECT_EQ (main.getTabs().getNumTabs(), 1);
    EXPECT_EQ (main.getTabs().getCurrentTabName(), "Recording");
    ASSERT_FALSE (boxes.asked.empty());
    EXPECT_EQ (boxes.asked.back().title, "Save changes?");
    EXPECT_EQ (boxes.asked.back().message, "Do you want to save the changes you made to this project?");
}

TEST_F (MainJackTest, ShutdownWhilePlayingIsClean)
{
    auto& main = startOnJack();
    main.openPath (writeWav ("a.wav", 5.0, 48000.0));
    main.getAudioEngine().play();
    EXPECT_TRUE (looktest::runUntil ([&]
                                     { return main.getAudioEngine().position.load() > 4800; }));
    stop();
}
} // namespace
