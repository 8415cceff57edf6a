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
        // The file's size reads as 0, so it is read to its end as a stream.
        std::ifstream file (entry.getChildFile ("cmdline").getFullPathName().toStdString(), std::ios::binary);
        const std::string line ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        count += line.find (text.toStdString()) != std::string::npos ? 1 : 0;
    }
    return count;
}

// A manager over the VST3 bundles in a folder of its own, with the scanner program.
struct Vst3Host
{
    testhost::TempSettings temp;
    juce::File folder = temp.folder.getChildFile ("vst3");
    std::unique_ptr<PluginManager> manager;

    void start()
    {
        manager = std::make_unique<PluginManager> (
            *temp.settings, [this] (juce::AudioPluginFormatManager& formats)
            { formats.addFormat (new Vst3InFolder (folder)); },
            temp.crashFile(), scannerProgram);
        manager->startScan();
    }
};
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

    // A format the scanner program does not host gets no answer: reported, once.
    fakeplugins::FakeFormat unknown ({}, "Unknown");
    juce::OwnedArray<juce::PluginDescription> none;
    EXPECT_TRUE (scanner.findPluginTypesFor (unknown, none, "fake:anything"));
    EXPECT_TRUE (none.isEmpty());
    EXPECT_EQ (scanner.takeFailedFiles(), juce::StringArray ("fake:anything"));
    EXPECT_TRUE (scanner.takeFailedFiles().isEmpty());
}
