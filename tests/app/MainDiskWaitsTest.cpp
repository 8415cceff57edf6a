// What the window writes of the user's own files (the plug-in list in the settings, the
// snippets' index) it writes at once, leaving the wait for the disk to other threads: while a
// long render or another program fills the disk, an fsync, or a rename that frees the file it
// replaces, waits seconds.
#include "plugins/PluginManager.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/FileRemovalCalls.h"
#include "tests/support/FsyncCalls.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

class MainDiskWaits : public MainTest
{
protected:
    // Fails unless neither an fsync nor a removal of a file's last name was made on this (the
    // message) thread since the counts were taken.
    void takeCounts()
    {
        fsyncs = fsynccalls::onThisThread();
        removals = fileremovals::onThisThread();
    }

    void expectNoWaitHere (const char* what)
    {
        EXPECT_EQ (fsynccalls::onThisThread(), fsyncs) << what << " synced a file on the message thread";
        EXPECT_EQ (fileremovals::onThisThread(), removals) << what << " freed a file on the message thread";
    }

    std::int64_t fsyncs = 0, removals = 0;
};
} // namespace

TEST_F (MainDiskWaits, ThePluginListIsSavedWithoutWaitingForTheDisk)
{
    auto& main = start();
    main.getSettings().setLayoutInt ("dockWidth.left", 250); // a settings file to replace
    takeCounts();
    main.getSettings().properties().setValue ("knownPluginsXml", "<KNOWNPLUGINS/>");
    main.getPluginManager().persist();
    expectNoWaitHere ("saving the plug-in list");

    juce::PropertiesFile reader (settingsFile(), AppSettings::defaultOptions());
    EXPECT_TRUE (reader.containsKey ("knownPluginsXml")) << "the list is on disk when persist returns";
    EXPECT_FALSE (reader.getValue ("knownPluginsXml").contains ("PLUGIN ")) << "no plug-in was scanned";
}

TEST_F (MainDiskWaits, TheSnippetIndexIsWrittenWithoutWaitingForTheDisk)
{
    auto& main = start();
    openNow (main, writeWav ("a.wav", 1.0));
    auto& library = main.getSnippetLibrary();
    tabAt (main, 0)->timeline.setSelection ({ 1000, 3000 });
    main.captureSelectionToSnippet();
    ASSERT_TRUE (looktest::runUntil ([&library]
                                     { return library.snippets.size() == 1; }));
    main.captureSelectionToSnippet();
    ASSERT_TRUE (looktest::runUntil ([&library]
                                     { return library.snippets.size() == 2; }));

    // The captures' clips are written and synced on their worker; each snippet stored, renamed
    // or removed (a chain: it has no file) replaces the index here.
    takeCounts();
    main.captureSelectionToSnippet();
    ASSERT_TRUE (looktest::runUntil ([&library]
                                     { return library.snippets.size() == 3; }));
    library.rename (0, "Kept");
    ASSERT_EQ (library.addEffect ("Chain", { { "Gain", {}, {}, {} } }), 3);
    library.remove (3);
    expectNoWaitHere ("writing the snippet index");

    SnippetLibrary reader (library.directory());
    reader.loadIndex();
    ASSERT_EQ (reader.snippets.size(), 3u);
    EXPECT_EQ (reader.snippets[0].name, "Kept");
    EXPECT_EQ (reader.snippets[2].name, "Snippet 3");
}
