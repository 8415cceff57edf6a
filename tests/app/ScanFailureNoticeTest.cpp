// A plug-in scan asked for from the main window's menus tells its failure there, in a box, not
// only in the settings; a scan started elsewhere, or one that works, shows none.
#include "app/ScanFailureNotice.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

namespace
{
using apptest::BoxAnswers;
using apptest::MainTest;

// A scanner program that ends before it reads any plug-in, as one whose library the system's
// loader cannot find does.
juce::File scannerMissingALibrary (const juce::File& folder)
{
    const auto file = folder.getChildFile ("Scanner");
    file.replaceWithText ("#!/bin/sh\nexit 127\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}
} // namespace

TEST (ScanFailureNotice, AFailedScanFromTheMenusSaysSoThereAndBlocklistsNothing)
{
    struct Case
    {
        const char* what;
        bool scannerFails;
        bool startedHere;
        bool boxShown;
    };
    for (const auto& c : { Case { "failed, started here", true, true, true }, Case { "failed, started in the settings", true, false, false },
                           Case { "worked, started here", false, true, false } })
    {
        SCOPED_TRACE (c.what);
        testhost::TempSettings temp;
        PluginManager manager (
            *temp.settings, [] (juce::AudioPluginFormatManager& formats)
            { formats.addFormat (new fakeplugins::FakeFormat ({ { "fake:a", "Alpha" }, { "fake:b", "Beta" } })); },
            temp.crashFile(), c.scannerFails ? scannerMissingALibrary (temp.folder) : juce::File());
        juce::Component window;
        ScanFailureNotice notice (manager, window);
        BoxAnswers boxes (0);

        if (c.startedHere)
            notice.startScan();
        else
            manager.startScan();
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          { return ! manager.isScanning(); }));
        testhost::pumpFor (50);

        EXPECT_TRUE (manager.getBlocklist().isEmpty());
        EXPECT_EQ (manager.lastScanFailed(), c.scannerFails);
        ASSERT_EQ (boxes.asked.size(), c.boxShown ? 1u : 0u);
        if (c.boxShown)
        {
            EXPECT_EQ (boxes.asked[0].title, "Plugin scan failed");
            EXPECT_TRUE (boxes.asked[0].message.contains ("could not load a library it needs")) << boxes.asked[0].message;
            EXPECT_EQ (boxes.asked[0].associatedComponent, &window);
        }

        // Told once: the next scan, started elsewhere, shows nothing.
        manager.startScan();
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          { return ! manager.isScanning(); }));
        testhost::pumpFor (50);
        EXPECT_EQ (boxes.asked.size(), c.boxShown ? 1u : 0u);
    }
}

// The window's own scanner program is missing here (the tests run from another folder), so a
// scan that finds a VST3 file fails.
TEST_F (MainTest, AScanFromThePluginsMenuThatFailsSaysSoInTheWindow)
{
    ASSERT_TRUE (folder.getChildFile (".vst3/Unread.vst3").createDirectory());
    auto& main = start();
    BoxAnswers boxes (0);
    main.doCommand (CommandIds::scanPlugins);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return ! boxes.asked.empty(); },
                                     60000));
    EXPECT_EQ (boxes.asked[0].title, "Plugin scan failed");
    EXPECT_TRUE (boxes.asked[0].message.contains ("was not found")) << boxes.asked[0].message;
    EXPECT_EQ (boxes.asked[0].associatedComponent, &main);
}
