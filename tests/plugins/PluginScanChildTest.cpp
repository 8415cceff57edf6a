// Plug-in files are read in a child process (the real scanner program here): a plug-in that
// hangs in its scan holds neither the message thread nor the program's exit, and one that
// crashes in it is blocklisted while the program goes on.

#include "plugins/ChildProcessScanner.h"
#include "plugins/PluginManager.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/utsname.h>

namespace
{
const juce::File scannerProgram (DOREZ_PLUGIN_SCANNER);

// JUCE's VST3 format, looking in one folder only.
class Vst3InFolder : public juce::VST3PluginFormat
{
public:
    explicit Vst3InFolder (juce::File folderToSearch) : folder (std::move (folderToSearch)) {}
    juce::FileSearchPath getDefaultLocationsToSearch() override { return juce::FileSearchPath (folder.getFullPathName()); }

private:
    juce::File folder;
};

// A VST3 bundle called name in folder around a copy of module.
juce::File makeBundle (const juce::File& module, const juce::File& folder, const juce::String& name)
{
    utsname machine {};
    uname (&machine);
    const auto bundle = folder.getChildFile (name + ".vst3");
    const auto library = bundle.getChildFile ("Contents").getChildFile (juce::String (machine.machine) + "-linux").getChildFile (name + ".so");
    library.getParentDirectory().createDirectory();
    module.copyFileTo (library);
    return bundle;
}

// How many processes have text on their command line (the scanner's child has the bundle).
int processesWith (const juce::String& text)
{
    int count = 0;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        // The file's size reads as 0, so it is read to its end as a stream. A process that ends
        // while it is read fails the read (the stream throws): it counts as gone.
        try
        {
            std::ifstream file (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
            const std::string line ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
            count += line.find (text.toStdString()) != std::string::npos ? 1 : 0;
        }
        catch (const std::exception&) // NOLINT(bugprone-empty-catch)
        {
        }
    }
    return count;
}

// A manager over the VST3 bundles in a folder of its own, with the scanner program.
struct Vst3Host
{
    testhost::TempSettings temp;
    juce::File folder = temp.folder.getChildFile ("vst3");
    std::unique_ptr<PluginManager> manager;

    void start (int scanTimeoutMs = ChildProcessScanner::defaultTimeoutMs)
    {
        manager = std::make_unique<PluginManager> (
            *temp.settings, [this] (juce::AudioPluginFormatManager& formats)
            { formats.addFormat (new Vst3InFolder (folder)); },
            temp.crashFile(), scannerProgram, scanTimeoutMs);
        manager->startScan();
    }
};

// A stand-in scanner program: a shell script that runs script with the scanner's arguments.
juce::File makeScript (const juce::File& folder, const juce::String& name, const juce::String& script)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n");
    file.setExecutePermission (true);
    return file;
}

// A stand-in's script that marks its answer file as the scanner does before it reads the
// plug-in, then runs then.
juce::String readingThen (const juce::String& then)
{
    return "echo '<READING/>' > \"$3\"\n" + then;
}
} // namespace

TEST (PluginScanInAChild, QuittingWhileAPluginHangsInItsScanReturnsPromptly)
{
    Vst3Host host;
    const auto bundle = makeBundle (juce::File (DOREZ_VST3_THAT_HANGS), host.folder, "Stuck");
    host.start();
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return processesWith (bundle.getFullPathName()) == 1; }));

    // The message thread goes on meanwhile.
    const auto pumped = juce::Time::getMillisecondCounterHiRes();
    testhost::pumpFor (300);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - pumped, 1000.0);
    EXPECT_TRUE (host.manager->isScanning());
    EXPECT_TRUE (host.manager->getScanStatus().contains ("Stuck")) << host.manager->getScanStatus();

    // Quitting: the scan job stops well inside the pool's wait, so nothing is killed by force,
    // and the hanging child is gone.
    const auto quitting = juce::Time::getMillisecondCounterHiRes();
    host.manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - quitting, 1000.0);
    EXPECT_EQ (processesWith (bundle.getFullPathName()), 0);

    // Stopped by the quit, the plug-in is neither blocklisted nor listed: the next scan tries it.
    host.temp.reopen();
    host.start();
    EXPECT_TRUE (host.manager->getBlocklist().isEmpty());
    EXPECT_TRUE (testhost::pumpUntil ([&]
                                      { return processesWith (bundle.getFullPathName()) == 1; }));
    host.manager.reset();
}

TEST (PluginScanInAChild, APluginThatCrashesItsScanIsBlocklistedAndTheScanEnds)
{
    Vst3Host host;
    const auto bundle = makeBundle (juce::File (DOREZ_VST3_THAT_CRASHES), host.folder, "Broken");
    host.start();
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! host.manager->isScanning(); },
                                      60000));
    EXPECT_EQ (host.manager->getBlocklist(), juce::StringArray (bundle.getFullPathName()));
    EXPECT_EQ (host.manager->getNumKnownPlugins(), 0);
}

TEST (PluginScanInAChild, TheChildDescribesAPluginAsThisProcessDoes)
{
    testhost::keepLspLibraryLoaded();
    const juce::String uri = "http://lsp-plug.in/plugins/lv2/comp_delay_stereo";
    juce::LV2PluginFormat lv2;
    ChildProcessScanner scanner (scannerProgram, nullptr);

    juce::OwnedArray<juce::PluginDescription> inChild, here;
    EXPECT_TRUE (scanner.findPluginTypesFor (lv2, inChild, uri));
    lv2.findAllTypesForFile (here, uri);
    ASSERT_EQ (here.size(), 1);
    ASSERT_EQ (inChild.size(), 1);
    const auto& a = *inChild[0];
    const auto& b = *here[0];
    EXPECT_TRUE (a.isDuplicateOf (b));
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.pluginFormatName, "LV2");
    EXPECT_EQ (a.manufacturerName, b.manufacturerName);
    EXPECT_EQ (a.category, b.category);
    EXPECT_EQ (a.numInputChannels, b.numInputChannels);
    EXPECT_EQ (a.numOutputChannels, b.numOutputChannels);
    EXPECT_EQ (a.isInstrument, b.isInstrument);
    EXPECT_TRUE (scanner.takeFailedFiles().isEmpty());

    // A format the scanner program does not host is the scanner's failure, not the file's:
    // reported, once.
    fakeplugins::FakeFormat unknown ({}, "Unknown");
    juce::OwnedArray<juce::PluginDescription> none;
    EXPECT_TRUE (scanner.findPluginTypesFor (unknown, none, "fake:anything"));
    EXPECT_TRUE (none.isEmpty());
    EXPECT_TRUE (scanner.takeFailedFiles().isEmpty());
    EXPECT_TRUE (scanner.takeScannerFailure().contains ("did not understand"));
    EXPECT_TRUE (scanner.takeScannerFailure().isEmpty());
}

TEST (PluginScanInAChild, APluginThatNeverAnswersIsStoppedBlocklistedAndNamedAndTheScanGoesOn)
{
    Vst3Host host;
    const juce::StringArray stuck { makeBundle (juce::File (DOREZ_VST3_THAT_HANGS), host.folder, "StuckA").getFullPathName(),
                                    makeBundle (juce::File (DOREZ_VST3_THAT_HANGS), host.folder, "StuckB").getFullPathName() };
    const auto broken = makeBundle (juce::File (DOREZ_VST3_THAT_CRASHES), host.folder, "Broken").getFullPathName();
    host.start (4000);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! host.manager->isScanning(); },
                                      60000));

    // Each file was read in turn, whatever the one before it did.
    auto blocked = host.manager->getBlocklist();
    blocked.sort (false);
    EXPECT_EQ (blocked, juce::StringArray (broken, stuck[0], stuck[1]));
    const auto notices = host.manager->getScanNotices();
    ASSERT_EQ (notices.size(), 2) << notices.joinIntoString ("\n");
    for (const auto& file : stuck)
    {
        EXPECT_TRUE (notices.contains (file + " did not answer the scan within 4 s and is blocklisted."))
            << notices.joinIntoString ("\n");
        EXPECT_EQ (processesWith (file), 0);
    }
    EXPECT_FALSE (host.manager->lastScanFailed());
    EXPECT_EQ (host.manager->getScanStatus(), juce::String());

    // The blocklist reached the settings; the next scan reads none of them and ends at once.
    host.manager.reset();
    host.temp.reopen();
    host.start (4000);
    ASSERT_TRUE (testhost::pumpUntil ([&]
                                      { return ! host.manager->isScanning(); },
                                      5000));
    EXPECT_EQ (host.manager->getBlocklist().size(), 3);
    EXPECT_TRUE (host.manager->getScanNotices().isEmpty());
}

TEST (PluginScanInAChild, AFailingScannerBlocklistsNothingAndSaysSo)
{
    testhost::TempSettings temp;
    const auto folder = temp.folder;
    const auto notExecutable = folder.getChildFile ("NotAProgram");
    notExecutable.replaceWithText ("not a program");

    struct Case
    {
        juce::File program;
        juce::String failure; // what the scanner's failure says; empty for the plug-in's own
    };
    const std::vector<Case> cases {
        { folder.getChildFile ("Missing"), "was not found" },
        { notExecutable, "could not be started" },
        { makeScript (folder, "BadRequest", "exit 2"), "did not understand" },
        { makeScript (folder, "Unwritable", "exit 3"), "could not write its answer" },
        // Ended before it reached the plug-in, whatever the code: a library the loader could
        // not find, a crash or another exit at its start.
        { makeScript (folder, "LibraryMissing", "exit 127"), "could not load a library it needs (exit code 127)" },
        { makeScript (folder, "CrashesAtStart", "kill -SEGV $$"), "ended before it read any plug-in." },
        { makeScript (folder, "ExitsAtStart", "exit 1"), "ended before it read any plug-in (exit code 1)" },
        // The same endings once it had begun reading the plug-in: the plug-in's.
        { makeScript (folder, "PluginExits", readingThen ("exit 1")), {} },
        { makeScript (folder, "PluginCrashes", readingThen ("kill -SEGV $$")), {} },
        { makeScript (folder, "PluginLibraryMissing", readingThen ("exit 127")), {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program.getFileName());
        ChildProcessScanner scanner (c.program, nullptr);
        fakeplugins::FakeFormat format (std::vector<fakeplugins::Entry> { { "fake:a", "Alpha" } });
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_TRUE (scanner.findPluginTypesFor (format, found, "fake:a"));
        EXPECT_TRUE (found.isEmpty());
        const auto failure = scanner.takeScannerFailure();
        if (c.failure.isEmpty())
        {
            EXPECT_EQ (failure, juce::String());
            EXPECT_EQ (scanner.takeFailedFiles(), juce::StringArray ("fake:a"));
        }
        else
        {
            EXPECT_TRUE (failure.contains (c.failure)) << failure;
            EXPECT_TRUE (scanner.takeFailedFiles().isEmpty());
        }
        EXPECT_TRUE (format.scannedIdentifiers().isEmpty()); // never read in this process
    }
}

// The time limit, like an early end, counts against the plug-in only once the scanner had begun
// reading it: a scanner too slow to get there blocklists nothing and says so.
TEST (PluginScanInAChild, AScanThatOverrunsBlocklistsOnlyAPluginTheScannerHadReached)
{
    testhost::TempSettings temp;
    struct Case
    {
        juce::File program;
        bool reached;
    };
    const std::vector<Case> cases {
        { makeScript (temp.folder, "SlowToStart", "exec sleep 60"), false },
        { makeScript (temp.folder, "PluginHangs", readingThen ("exec sleep 60")), true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program.getFileName());
        ChildProcessScanner scanner (c.program, nullptr, 2000);
        fakeplugins::FakeFormat format (std::vector<fakeplugins::Entry> { { "fake:a", "Alpha" } });
        juce::OwnedArray<juce::PluginDescription> found;
        EXPECT_TRUE (scanner.findPluginTypesFor (format, found, "fake:a"));
        EXPECT_TRUE (found.isEmpty());
        const auto failure = scanner.takeScannerFailure();
        const auto notices = scanner.takeTimeoutNotices();
        if (c.reached)
        {
            EXPECT_EQ (failure, juce::String());
            EXPECT_EQ (scanner.takeFailedFiles(), juce::StringArray ("fake:a"));
            ASSERT_EQ (notices.size(), 1);
            EXPECT_TRUE (notices[0].endsWith ("did not answer the scan within 2 s and is blocklisted.")) << notices[0];
        }
        else
        {
            EXPECT_EQ (failure, "The plug-in scanner " + c.program.getFullPathName() + " did not begin reading the plug-in within 2 s.");
            EXPECT_TRUE (scanner.takeFailedFiles().isEmpty());
            EXPECT_TRUE (notices.isEmpty()) << notices.joinIntoString ("\n");
        }
    }
}

TEST (PluginScanInAChild, TheScannerProgramTellsItsOwnFailuresByItsExitCode)
{
    const auto answer = juce::File::createTempFile ("xml");
    // A file cannot hold a folder, so nothing can be written beneath it.
    const auto unwritable = juce::File ("/dev/null/answer.xml").getFullPathName();
    EXPECT_EQ (ChildProcessScanner::scanForParent ({ "VST3", "/nowhere/None.vst3", unwritable }), ChildProcessScanner::answerNotWritten);
    EXPECT_EQ (ChildProcessScanner::scanForParent ({ "NoSuchFormat", "x", answer.getFullPathName() }), ChildProcessScanner::badRequest);
    EXPECT_EQ (ChildProcessScanner::scanForParent ({ "VST3", "x" }), ChildProcessScanner::badRequest);
    EXPECT_EQ (ChildProcessScanner::scanForParent ({ "VST3", "/nowhere/None.vst3", answer.getFullPathName() }), ChildProcessScanner::answered);
    EXPECT_TRUE (answer.loadFileAsString().contains ("SCANNED"));
    answer.deleteFile();
}

TEST (PluginScanInAChild, WithoutItsScannerProgramTheManagerReadsNoPluginAndTheScanFails)
{
    // VST3 was read on the message thread when no scanner program was found.
    for (const juce::String formatName : { "Fake", "VST3" })
    {
        SCOPED_TRACE (formatName.toStdString());
        testhost::TempSettings temp;
        fakeplugins::FakeFormat* format = nullptr;
        PluginManager manager (
            *temp.settings, [&] (juce::AudioPluginFormatManager& formats)
            {
                format = new fakeplugins::FakeFormat ({ { "fake:a", "Alpha" } }, formatName);
                formats.addFormat (format); },
            temp.crashFile(), temp.folder.getChildFile (PluginManager::scannerProgramName));
        manager.startScan();
        ASSERT_TRUE (testhost::pumpUntil ([&]
                                          { return ! manager.isScanning(); }));
        EXPECT_TRUE (format->scannedIdentifiers().isEmpty());
        EXPECT_TRUE (manager.lastScanFailed());
        ASSERT_EQ (manager.getScanNotices().size(), 1);
        EXPECT_TRUE (manager.getScanNotices()[0].contains ("was not found")) << manager.getScanNotices()[0];
        EXPECT_TRUE (manager.getBlocklist().isEmpty());
        EXPECT_EQ (manager.getNumKnownPlugins(), 0);
    }
}

TEST (PluginScanInAChild, TheScannerProgramIsFoundHoweverTheProgramWasStarted)
{
    // The lookup stand-in sits beside its own scanner-to-be; started by name through PATH from
    // another folder, or through a link in a folder of commands, its argv[0] says nothing about
    // where it is.
    const juce::File lookup (DOREZ_SCANNER_LOOKUP);
    testhost::TempSettings elsewhere;
    const auto commands = elsewhere.folder.getChildFile ("bin");
    commands.createDirectory();
    ASSERT_TRUE (lookup.createSymbolicLink (commands.getChildFile ("dorez-lookup"), true));
    const auto expected = lookup.getSiblingFile (PluginManager::scannerProgramName).getFullPathName();

    for (const auto& start : juce::StringArray { "exec " + lookup.getFileName(), "exec dorez-lookup",
                                                 "exec " + lookup.getFullPathName(),
                                                 "exec -a " + lookup.getFileName() + " " + lookup.getFullPathName() })
    {
        SCOPED_TRACE (start.toStdString());
        const auto command = "cd '" + elsewhere.folder.getFullPathName() + "' && export PATH='" + lookup.getParentDirectory().getFullPathName() + "':'" + commands.getFullPathName() + "':\"$PATH\" && " + start;
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { "/bin/bash", "-c", command }, juce::ChildProcess::wantStdOut));
        const auto output = child.readAllProcessOutput().trim();
        EXPECT_EQ (output, expected);
    }
}
