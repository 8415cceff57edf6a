/*
 * Runs a PluginManager over a fake plug-in format and checks what it scans, stores, offers and
 * refuses to load. FakeHost supplies the manager, the format and temporary settings; a scan
 * started on the manager fills its list, which is saved as XML in those settings and read back by
 * the next manager built on them. Progress arrives through the message loop, so a test has to pump
 * messages until isScanning() turns false before it looks at results. The crash file links one
 * scan to the next, since a plug-in named there is blocklisted instead of being scanned. The last
 * test uses a plain manager with the real formats.
 */
#include "plugins/PluginManager.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

using fakeplugins::Entry;
using fakeplugins::Kind;
using testhost::FakeHost;

namespace
{
// The three escaped bytes are one ellipsis character in UTF-8; CharPointer_UTF8 makes juce::String
// decode them as such, which its plain char constructor does not.
const juce::String startingScan (juce::CharPointer_UTF8 ("Starting scan\xe2\x80\xa6"));

// ChangeBroadcaster merges notifications that are still pending, so count may be lower than the
// number of changes made.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

// Keeps the order of the descriptions, so comparing its result checks the sorting as well as the
// content.
juce::StringArray names (const juce::Array<juce::PluginDescription>& descriptions)
{
    juce::StringArray result;
    for (const auto& d : descriptions)
        result.add (d.name);
    return result;
}

juce::PluginDescription describe (const juce::String& format, const juce::String& category, bool instrument)
{
    juce::PluginDescription d;
    d.name = "X";
    d.pluginFormatName = format;
    d.category = category;
    d.isInstrument = instrument;
    return d;
}
}

// Follows one list through its whole life: scanned, saved, read back by a second manager, then
// scanned again with nothing left to do.
TEST (PluginManager, ScanReportsEachFileEndsIdleAndPersistsTheList)
{
    FakeHost host ({ { "fake:a", "Alpha" }, { "fake:b", "Beta" }, { "fake:c", "Gamma" } });
    std::vector<juce::String> statusWhileScanning;
    // Reads the status from inside the scan of a file, the moment at which it names that file.
    host.format->onScanFile = [&] (const juce::String&)
    {
        statusWhileScanning.push_back (host.manager->getScanStatus());
    };
    ChangeCounter changes;
    host.manager->addChangeListener (&changes);

    host.manager->startScan();
    EXPECT_TRUE (host.manager->isScanning());
    // No message has been pumped yet, so the status still holds the text that startScan() itself
    // set.
    EXPECT_EQ (host.manager->getScanStatus(), startingScan);
    host.manager->startScan(); // ignored while the first one runs
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! host.manager->isScanning(); }));
    // The broadcaster keeps a plain pointer, and changes is destroyed before host, so it has to be
    // unregistered here.
    host.manager->removeChangeListener (&changes);

    // The files come in the reverse of the order in which the host was given them.
    EXPECT_EQ (statusWhileScanning, (std::vector<juce::String> { "Gamma", "Beta", "Alpha" }));
    // Three identifiers and not six: the second startScan() queued no further pass.
    EXPECT_EQ (host.format->scannedIdentifiers().size(), 3);
    EXPECT_EQ (host.manager->getScanStatus(), juce::String());
    EXPECT_GE (changes.count, 1);

    // The list reaches the settings file and a new manager reads it back.
    const auto xml = host.temp.settings->getValue ("knownPluginsXml");
    EXPECT_TRUE (xml.startsWith ("<?xml")) << xml;
    EXPECT_TRUE (xml.contains ("fake:b"));
    // The old manager goes before the settings it was built on are reopened, and the new one is
    // made last, so that it loads what was written.
    host.manager.reset();
    host.temp.reopen();
    host.remake();
    EXPECT_EQ (names (host.manager->getKnownPlugins()), juce::StringArray ("Alpha", "Beta", "Gamma"));

    // A rescan skips entries that are up to date.
    ASSERT_TRUE (host.scanToEnd());
    EXPECT_TRUE (host.format->scannedIdentifiers().isEmpty());
}

TEST (PluginManager, AnEmptyOrUnreadableListLoadsAsNothing)
{
    // The last two values fail differently: one does not parse as XML, the other parses but has a
    // foreign root tag.
    for (const juce::String stored : { "", "not xml at all <", "<OTHER/>" })
    {
        FakeHost host;
        host.temp.settings->setValue ("knownPluginsXml", stored);
        // The manager has to be made anew after the value is set, because it reads the list when
        // it is built.
        host.remake();
        EXPECT_EQ (host.manager->getNumKnownPlugins(), 0) << stored;
        EXPECT_EQ (host.manager->inventoryJson().dump(), "[]");
    }

    FakeHost empty;
    ASSERT_TRUE (empty.scanToEnd());
    // A scan that finds nothing still saves its list.
    EXPECT_TRUE (empty.temp.settings->containsKey ("knownPluginsXml"));
}

TEST (PluginManager, ThePluginLeftInTheCrashFileIsBlocklistedUntilUnblocked)
{
    FakeHost host ({ { "fake:a", "Alpha" }, { "fake:crasher", "Crasher" } });
    // Stands in for an earlier scan that died inside this plug-in and left its identifier behind.
    host.temp.crashFile().replaceWithText ("fake:crasher\n");

    ASSERT_TRUE (host.scanToEnd());
    EXPECT_EQ (host.manager->getBlocklist(), juce::StringArray ("fake:crasher"));
    EXPECT_FALSE (host.format->scannedIdentifiers().contains ("fake:crasher"));
    EXPECT_EQ (names (host.manager->getKnownPlugins()), juce::StringArray ("Alpha"));
    // The blocklist is saved within the same XML as the known plug-ins, so it outlasts the
    // manager.
    EXPECT_TRUE (host.temp.settings->getValue ("knownPluginsXml").contains ("BLACKLISTED"));

    juce::String error;
    const auto crasher = fakeplugins::FakeFormat::describe ({ "fake:crasher", "Crasher" });
    EXPECT_EQ (host.manager->createInstance (crasher, 48000.0, 512, error), nullptr);
    EXPECT_TRUE (error.contains ("blocklisted"));

    ChangeCounter changes;
    host.manager->addChangeListener (&changes);
    host.manager->unblock ("fake:crasher");
    // Delivers the pending change notification at once, without running the message loop, which is
    // why the count can be exact here.
    host.manager->dispatchPendingMessages();
    host.manager->removeChangeListener (&changes);
    EXPECT_EQ (changes.count, 1);
    EXPECT_TRUE (host.manager->getBlocklist().isEmpty());
    EXPECT_FALSE (host.temp.settings->getValue ("knownPluginsXml").contains ("BLACKLISTED"));
    // The identifier has to leave the crash file too, or the next scan would blocklist the plug-in
    // again.
    EXPECT_FALSE (host.temp.crashFile().loadFileAsString().contains ("fake:crasher"));

    ASSERT_TRUE (host.scanToEnd());
    EXPECT_EQ (names (host.manager->getKnownPlugins()), juce::StringArray ("Alpha", "Crasher"));
}

TEST (PluginManager, UnblockDuringAScanWaitsForItsEnd)
{
    FakeHost host ({ { "fake:a", "Alpha" }, { "fake:b", "Beta" }, { "fake:c", "Gamma" } });
    host.temp.crashFile().replaceWithText ("fake:c");
    ASSERT_TRUE (host.scanToEnd());
    ASSERT_EQ (host.manager->getBlocklist(), juce::StringArray ("fake:c"));

    // Slows each file down so that the scan is still running when unblock() is called.
    host.format->scanDelayMs = 50;
    host.temp.crashFile().replaceWithText ("fake:late");
    host.manager->startScan();
    host.manager->unblock ("fake:c");
    EXPECT_TRUE (host.manager->getBlocklist().contains ("fake:c"));
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! host.manager->isScanning(); }));
    // Both effects of the scan's end show here: fake:c is gone through the delayed unblock, and
    // fake:late, read from the crash file, was not lost to it.
    EXPECT_EQ (host.manager->getBlocklist(), juce::StringArray ("fake:late"));
}

// A hundred files at 20 ms each take about 2 s. With the manager destroyed after two or so,
// finishing the scan would need some 1.9 s more, well over the 1 s allowed.
TEST (PluginManager, DestroyingTheManagerStopsTheScanBetweenFiles)
{
    std::vector<Entry> many;
    for (int i = 0; i < 100; ++i)
        many.push_back ({ "fake:" + juce::String (i), "Plug " + juce::String (i) });
    FakeHost host (many);
    host.format->scanDelayMs = 20;

    host.manager->startScan();
    auto* format = host.format;
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return format->scannedIdentifiers().size() >= 2; }));
    const auto started = juce::Time::getMillisecondCounter();
    host.manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 1000u);

    // Messages the scan posted find no manager.
    testhost::pumpFor (50);
}

TEST (PluginManager, LV2AndVST3AreScannedOnTheMessageThreadOneFileAtATime)
{
    // JUCE's LV2 instances share the world a scan loads, and its VST3 instances the module cache.
    for (const juce::String formatName : { "LV2", "VST3" })
    {
        FakeHost host ({ { "fake:a", "Alpha" }, { "fake:b", "Beta" } }, formatName);
        std::vector<bool> onMessageThread;
        std::vector<juce::String> statusWhileScanning;
        host.format->onScanFile = [&] (const juce::String&)
        {
            onMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
            statusWhileScanning.push_back (host.manager->getScanStatus());
        };

        host.manager->startScan();
        EXPECT_TRUE (onMessageThread.empty()); // the first file comes in a message of its own
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          { return ! host.manager->isScanning(); }));
        EXPECT_EQ (onMessageThread, (std::vector<bool> { true, true })) << formatName;
        EXPECT_EQ (statusWhileScanning, (std::vector<juce::String> { "Beta", "Alpha" }));
        EXPECT_EQ (host.manager->getScanStatus(), juce::String());
        EXPECT_EQ (host.manager->getNumKnownPlugins(), 2);
        EXPECT_TRUE (host.temp.settings->getValue ("knownPluginsXml").contains ("fake:b"));
    }

    // A manager destroyed meanwhile scans nothing more.
    std::vector<Entry> many;
    for (int i = 0; i < 100; ++i)
        many.push_back ({ "fake:" + juce::String (i), "Plug " + juce::String (i) });
    FakeHost host (many, "LV2");
    int scanned = 0;
    host.format->onScanFile = [&] (const juce::String&)
    {
        ++scanned;
    };
    host.manager->startScan();
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return scanned >= 2; }));
    host.manager.reset();
    // Taken after the manager is gone; the pumping that follows would run any scan message still
    // queued and raise the count.
    const auto scannedBeforeDestruction = scanned;
    testhost::pumpFor (50);
    EXPECT_EQ (scanned, scannedBeforeDestruction);
}

// The category test for AudioUnit is exact: "Effect" passes, "effect" and "Effects" do not. The
// format name is compared exactly as well, so "audiounit" with "Delay" escapes that test and
// passes. The ARA marker is found in any case, as "fx|onlyara" shows, and the instrument flag
// rules out a plug-in whose category is fine.
TEST (PluginManager, UsableEffectFilter)
{
    struct Case
    {
        juce::String format;
        juce::String category;
        bool instrument;
        bool usable;
    };
    const std::vector<Case> cases {
        { "VST3", "Fx", false, true },
        { "VST3", "Fx", true, false },
        { "VST3", "Fx|OnlyARA", false, false },
        { "LV2", "fx|onlyara", false, false },
        { "AudioUnit", "Effect", false, true },
        { "AudioUnit", "effect", false, false },
        { "AudioUnit", "Effects", false, false },
        { "AudioUnit", "Synth", false, false },
        { "audiounit", "Delay", false, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (PluginManager::isSupportedEffect (describe (c.format, c.category, c.instrument)), c.usable)
            << c.format << " " << c.category << " " << c.instrument;
}

// The filter acts when plug-ins are offered, not when they are stored: five are scanned and saved,
// three are listed, sorted by name and not in the order given.
TEST (PluginManager, UnusablePluginsStayListedButAreNeverOffered)
{
    FakeHost host ({ { "fake:g", "gamma" },
                     { "fake:synth", "Synth", Kind::passThrough, "Instrument", true },
                     { "fake:ara", "Ara Thing", Kind::passThrough, "Fx|onlyARA" },
                     { "fake:a", "Alpha" },
                     { "fake:b", "beta" } });
    ASSERT_TRUE (host.scanToEnd());

    EXPECT_EQ (names (host.manager->getKnownPlugins()), juce::StringArray ("Alpha", "beta", "gamma"));
    EXPECT_EQ (host.manager->getNumKnownPlugins(), 3);
    EXPECT_EQ (host.manager->findByName ("Synth"), nullptr);
    EXPECT_EQ (host.manager->findByName ("Ara Thing"), nullptr);
    EXPECT_FALSE (juce::String (host.manager->inventoryJson().dump()).contains ("Synth"));
    const auto xml = host.temp.settings->getValue ("knownPluginsXml");
    EXPECT_TRUE (xml.contains ("fake:synth") && xml.contains ("fake:ara"));
}

// The exact pass minds case, the partial one does not. "Reverb" therefore finds its namesake,
// while "reverb" has no exact match and takes the first partial one, "Pro Reverb Lite". A partial
// match works both ways: "my compressor x deluxe" contains the stored name "Compressor X". "Synth"
// finds nothing, as its only candidate is an instrument.
TEST (PluginManager, FindByNamePrefersExactThenPartialInStoredOrder)
{
    FakeHost host ({ { "fake:lite", "Pro Reverb Lite" },
                     { "fake:reverb", "Reverb" },
                     { "fake:comp", "Compressor X" },
                     { "fake:pad", "Synth Pad", Kind::passThrough, "Instrument", true } });
    ASSERT_TRUE (host.scanToEnd());

    struct Case
    {
        juce::String query;
        juce::String found;
    };
    const std::vector<Case> cases {
        { "Reverb", "Reverb" },
        { "reverb", "Pro Reverb Lite" },
        { "REVERB LITE", "Pro Reverb Lite" },
        { "my compressor x deluxe", "Compressor X" },
        { "Synth", "" },
        { "Flanger", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        const auto found = host.manager->findByName (c.query);
        // A null result becomes an empty name, so one comparison covers both hits and misses.
        EXPECT_EQ (found != nullptr ? found->name : juce::String(), c.found) << c.query;
    }
}

TEST (PluginManager, InventoryJsonText)
{
    const juce::String accented (juce::CharPointer_UTF8 ("Alpha \xc3\xa9"));
    FakeHost host ({ { "fake:b", "beta", Kind::passThrough, "Delay" }, { "fake:a", accented } });
    ASSERT_TRUE (host.scanToEnd());
    // Pins the exact text: keys in alphabetical order, entries sorted by name although beta was
    // given first, and the accented letter as raw UTF-8 bytes instead of an escape.
    EXPECT_EQ (host.manager->inventoryJson().dump(),
               "[{\"category\":\"Effect\",\"format\":\"Fake\",\"manufacturer\":\"Test Works\",\"name\":\"Alpha \xc3\xa9\"},"
               "{\"category\":\"Delay\",\"format\":\"Fake\",\"manufacturer\":\"Test Works\",\"name\":\"beta\"}]");
}

TEST (PluginManager, InstancesComeOnlyFromTheKnownListsOwnDescription)
{
    FakeHost host (std::vector<Entry> { { "fake:a", "Alpha" } });
    ASSERT_TRUE (host.scanToEnd());

    juce::String error;
    auto renamed = host.known ("Alpha");
    // The changed name does not stop the lookup, and the instance carries the list's name, not the
    // caller's.
    renamed.name = "Something a file claims";
    auto instance = host.manager->createInstance (renamed, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getPluginDescription().name, "Alpha");

    const auto stranger = fakeplugins::FakeFormat::describe ({ "fake:elsewhere", "Elsewhere" });
    EXPECT_EQ (host.manager->createInstance (stranger, 48000.0, 512, error), nullptr);
    EXPECT_TRUE (error.contains ("rescan"));
    // Still one, so the refused description never reached the format.
    EXPECT_EQ (host.format->instancesCreated(), 1);

    struct Delivery
    {
        bool arrived = false;
        bool hasInstance = false;
        juce::String error;
    };
    Delivery known, unknown;
    host.manager->createInstanceAsync (host.known ("Alpha"), 48000.0, 512, [&] (auto made, const juce::String& e)
                                       { known = { true, made != nullptr, e }; });
    host.manager->createInstanceAsync (stranger, 48000.0, 512, [&] (auto made, const juce::String& e)
                                       { unknown = { true, made != nullptr, e }; });
    // Neither callback may run before createInstanceAsync() returns, not even the one that reports
    // a refusal.
    EXPECT_FALSE (known.arrived || unknown.arrived);
    // Both callbacks write to locals of this test, so it has to wait for the two of them before it
    // ends.
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return known.arrived && unknown.arrived; }));
    EXPECT_TRUE (known.hasInstance);
    EXPECT_FALSE (unknown.hasInstance);
    EXPECT_TRUE (unknown.error.contains ("rescan"));
}

// The settings passed in are temporary, yet the crash file's path does not follow them: it lies in
// the user's application data folder, which exists once the manager has been asked for it.
TEST (PluginManager, TheCrashFileLivesInTheUsersSettingsFolder)
{
    testhost::TempSettings temp;
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("DOR EZ");
    PluginManager manager (*temp.settings);
    EXPECT_EQ (manager.getCrashProtectionFile(), folder.getChildFile ("PluginScan.dmp"));
    EXPECT_TRUE (folder.isDirectory());
    juce::StringArray formats;
    for (auto* format : manager.getFormats().getFormats())
        formats.add (format->getName());
    // Looks for these two by name instead of comparing the whole list, so other registered formats
    // do not matter.
    EXPECT_TRUE (formats.contains ("VST3"));
    EXPECT_TRUE (formats.contains ("LV2"));
}
