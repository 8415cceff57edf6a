/*
 * Finds plug-ins on disk, keeps them with a blocklist in the settings, and makes instances only of
 * listed ones. A scan is a chain of messages: startScan posts the first format, each format is
 * read either file by file on the message thread or by one pool job, and its last step leads to
 * the next index until none is left and finishScan publishes the results. The chain carries weak
 * references, so a step that arrives after the manager has gone does nothing. While scanning is
 * true the blocklist is not changed; unblock requests and the files that failed wait for
 * finishScan.
 */
#include "plugins/PluginManager.h"

#include <algorithm>
#include <climits>
#include <unistd.h>

namespace
{
const char* const knownPluginsKey = "knownPluginsXml";

juce::File defaultCrashProtectionFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("DOR EZ")
        .getChildFile ("PluginScan.dmp");
}

juce::String startingScanText()
{
    return juce::String (juce::CharPointer_UTF8 ("Starting scan\xe2\x80\xa6"));
}

// Gives the format manager's own addDefaultFormats the shape of a FormatInstaller, so the short
// constructor can hand it to the full one.
void addDefaultFormats (juce::AudioPluginFormatManager& formats)
{
    formats.addDefaultFormats();
}

// LV2's scan reads the bundles' description files and runs no plug-in code.
bool scanRunsNoPluginCode (const juce::AudioPluginFormat& format)
{
    return format.getName() == "LV2";
}
}

// Scans one format on the pool thread.
class PluginManager::ScanJob : public juce::ThreadPoolJob
{
public:
    // The weak reference comes from the caller, which makes it on the message thread; the job only
    // passes it on to the messages it posts.
    ScanJob (PluginManager& managerToUse, int formatIndexToScan, juce::WeakReference<PluginManager> selfReference)
        : juce::ThreadPoolJob ("Plug-in scan"), manager (managerToUse), formatIndex (formatIndexToScan),
          self (std::move (selfReference))
    {
    }

    JobStatus runJob() override
    {
        // Returns when the format is done or the job was asked to stop. Either way the job counts
        // as finished, and the pool deletes it.
        manager.runScan (*this, formatIndex, self);
        return jobHasFinished;
    }

private:
    PluginManager& manager;
    int formatIndex;
    juce::WeakReference<PluginManager> self;
};

PluginManager::PluginManager (juce::PropertiesFile& settingsFile)
    : PluginManager (settingsFile, addDefaultFormats, defaultCrashProtectionFile(), findScannerProgram())
{
}

// An empty installFormats leaves no format to host: a scan then finds nothing at index 0 and goes
// straight to finishScan.
PluginManager::PluginManager (juce::PropertiesFile& settingsFile, const FormatInstaller& installFormats,
                              const juce::File& crashFile, const juce::File& scannerProgram, int scanTimeoutMs)
    : settings (settingsFile), crashProtectionFile (crashFile)
{
    if (installFormats)
        installFormats (formats);
    // Installed even when the program is missing: the scan then fails and says so, instead of
    // reading plug-ins in this process.
    if (scannerProgram.getFullPathName().isNotEmpty())
    {
        auto scanner = std::make_unique<ChildProcessScanner> (scannerProgram, scanRunsNoPluginCode, scanTimeoutMs);
        // Kept before the move, because knownList owns the scanner from the next line on.
        // finishScan needs this pointer to collect what failed.
        childScanner = scanner.get();
        knownList.setCustomScanner (std::move (scanner));
    }
    crashProtectionFile.getParentDirectory().createDirectory();
    load();
}

PluginManager::~PluginManager()
{
    // Asks a running job to exit and waits up to 4 seconds for it, because the job works with this
    // object's list and formats through a plain reference.
    if (scanPool != nullptr)
        scanPool->removeAllJobs (true, 4000);
    // From here on, steps already waiting in the message queue find no manager and return without
    // effect.
    masterReference.clear();
    scanPool.reset();
    messageThreadScanner.reset();
}

juce::File PluginManager::findScannerProgram()
{
    // JUCE takes its executable's path from the name the program was started under, which is
    // relative to nothing when the shell found it through PATH; the kernel's link is exact.
    char path[PATH_MAX];
    // readlink writes no terminating zero and returns -1 on failure, so the length is passed on
    // explicitly, and a result of 0 or less falls back to JUCE's own path.
    const auto length = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    const auto executable = length > 0 ? juce::File (juce::String::fromUTF8 (path, (int) length))
                                       : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return executable.getSiblingFile (scannerProgramName);
}

// Text that is missing or does not parse yields no XML, and the list then stays as it is.
void PluginManager::load()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto text = settings.getValue (knownPluginsKey, {});
    if (auto xml = juce::parseXML (text))
        knownList.recreateFromXml (*xml);
}

void PluginManager::persist()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto xml = knownList.createXml())
        settings.setValue (knownPluginsKey, xml->toString());
    // The list is already in the settings object at this point, so either way of saving writes the
    // new one.
    if (saveSettings)
        saveSettings();
    else
        settings.saveIfNeeded();
}

void PluginManager::setScanStatus (const juce::String& text)
{
    // The pool thread replaces this text during a scan while other threads may copy it, so both
    // sides hold the lock.
    const juce::ScopedLock lock (scanStatusLock);
    scanStatus = text;
}

juce::String PluginManager::getScanStatus() const
{
    const juce::ScopedLock lock (scanStatusLock);
    return scanStatus;
}

juce::StringArray PluginManager::getScanNotices() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return scanNotices;
}

bool PluginManager::lastScanFailed() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return scannerFailed;
}

// The exchange tests and sets the flag in one step, so a second call changes neither the status
// nor the scan under way. The flag stays set across all formats until finishScan clears it.
void PluginManager::startScan()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scanning.exchange (true))
        return;

    setScanStatus (startingScanText());
    sendChangeMessage();

    // The blocklist takes no lock of its own: plug-ins that crashed an earlier scan are put on
    // it here, on the message thread, so the scanners on the pool thread only ever read it.
    juce::PluginDirectoryScanner::applyBlacklistingsFromDeadMansPedal (knownList, crashProtectionFile);

    // From the next message on: until then the status stays the starting text.
    postScanStep (this, [] (PluginManager& manager)
                  { manager.scanFormatsFrom (0); });
}

// Picks the thread for a format. LV2 stays on the message thread in every setup; VST3 goes to the
// pool with a scanner program and to the message thread without one; the others go to the pool
// either way.
bool PluginManager::scansOnMessageThread (const juce::AudioPluginFormat& format) const
{
    const auto name = format.getName();
    // Read in a child, a VST3 file loads nothing here.
    return name == "LV2" || (name == "VST3" && childScanner == nullptr);
}

// The first flag searches the folders recursively; the last one leaves out plug-ins that can only
// be instantiated asynchronously.
std::unique_ptr<juce::PluginDirectoryScanner> PluginManager::makeScanner (juce::AudioPluginFormat& format)
{
    return std::make_unique<juce::PluginDirectoryScanner> (knownList, format, format.getDefaultLocationsToSearch(),
                                                           true, crashProtectionFile, false);
}

// Static, so the pool thread can post without touching the manager. The reference is resolved on
// the message thread just before the step runs, not when it is posted.
void PluginManager::postScanStep (juce::WeakReference<PluginManager> self, std::function<void (PluginManager&)> step)
{
    juce::MessageManager::callAsync ([self, step = std::move (step)]
                                     {
        if (auto* manager = self.get())
            step (*manager); });
}

// Starts the format at this index, or ends the scan when the index is past the last one: with two
// formats the calls come with 0, 1 and 2, and 2 finds no format and posts finishScan. Message
// thread.
void PluginManager::scanFormatsFrom (int formatIndex)
{
    auto* format = formats.getFormat (formatIndex);
    if (format == nullptr)
    {
        postScanStep (this, [] (PluginManager& manager)
                      { manager.finishScan(); });
        return;
    }

    if (scansOnMessageThread (*format))
    {
        postScanStep (this, [formatIndex] (PluginManager& manager)
                      { manager.scanNextFileHere (formatIndex); });
        return;
    }

    if (scanPool == nullptr)
        scanPool = std::make_unique<juce::ThreadPool> (1);
    // The pool has a single thread, and the flag makes it delete the job when done. The weak
    // reference is made here, on the message thread.
    scanPool->addJob (new ScanJob (*this, formatIndex, this), true);
}

// Scans one file, then posts itself for the next. The scanner made for the first file is kept
// between the messages, since it remembers how far it has come.
void PluginManager::scanNextFileHere (int formatIndex)
{
    if (messageThreadScanner == nullptr)
        messageThreadScanner = makeScanner (*formats.getFormat (formatIndex));

    setScanStatus (messageThreadScanner->getNextPluginFileThatWillBeScanned());
    sendChangeMessage();
    juce::String nameBeingScanned;
    // The flag skips files whose entry in the list is still up to date. The result tells whether
    // files remain after this one: with three files it is true, true, false, so the last file has
    // been handled when the chain moves on.
    if (messageThreadScanner->scanNextFile (true, nameBeingScanned))
    {
        // The next file in a message of its own, so the user interface keeps running between files.
        postScanStep (this, [formatIndex] (PluginManager& manager)
                      { manager.scanNextFileHere (formatIndex); });
        return;
    }

    // Must go before the next format starts: scanNextFileHere reuses a scanner it finds, and would
    // otherwise go on with the one for the previous format.
    messageThreadScanner.reset();
    scanFormatsFrom (formatIndex + 1);
}

// Reads a whole format on the pool thread. A request to stop is seen between files, so the file in
// hand is finished or given up by its scanner first.
void PluginManager::runScan (ScanJob& job, int formatIndex, juce::WeakReference<PluginManager> self)
{
    const auto scanner = makeScanner (*formats.getFormat (formatIndex));
    bool moreToScan = true;
    while (moreToScan && ! job.shouldExit())
    {
        setScanStatus (scanner->getNextPluginFileThatWillBeScanned());
        // Posted rather than called, so the list of listeners is used on the message thread only.
        postScanStep (self, [] (PluginManager& manager)
                      { manager.sendChangeMessage(); });
        juce::String nameBeingScanned;
        moreToScan = scanner->scanNextFile (true, nameBeingScanned);
    }

    // A job told to stop posts no further format, so the chain ends here without finishScan.
    if (! job.shouldExit())
        postScanStep (self, [formatIndex] (PluginManager& manager)
                      { manager.scanFormatsFrom (formatIndex + 1); });
}

// Closes the scan on the message thread. Notices and the failure flag are reset first, so they
// describe this scan alone, and listeners are told last, when the list is complete and saved.
void PluginManager::finishScan()
{
    setScanStatus ({});
    scanning = false;
    scanNotices.clear();
    scannerFailed = false;
    if (childScanner != nullptr)
    {
        for (const auto& file : childScanner->takeFailedFiles())
            knownList.addToBlacklist (file);
        scanNotices = childScanner->takeTimeoutNotices();
        const auto failure = childScanner->takeScannerFailure();
        scannerFailed = failure.isNotEmpty();
        if (scannerFailed)
            scanNotices.add ("The plug-in scan failed. " + failure + " The plug-ins it could not read are not blocklisted: the next scan tries them again.");
    }
    // Comes after the failed files were added: a file that failed in this scan and was unblocked
    // meanwhile ends up off the blocklist.
    for (const auto& identifier : unblocksAfterScan)
        removeFromBlocklist (identifier);
    unblocksAfterScan.clear();
    persist();
    sendChangeMessage();
}

juce::Array<juce::PluginDescription> PluginManager::getKnownPlugins() const
{
    juce::Array<juce::PluginDescription> usable;
    for (const auto& description : knownList.getTypes())
        if (isSupportedEffect (description))
            usable.add (description);

    // Names that differ only in case count as equal, and std::sort promises no order among those.
    std::sort (usable.begin(), usable.end(), [] (const juce::PluginDescription& a, const juce::PluginDescription& b)
               { return a.name.compareIgnoreCase (b.name) < 0; });
    return usable;
}

int PluginManager::getNumKnownPlugins() const
{
    return getKnownPlugins().size();
}

juce::StringArray PluginManager::getBlocklist() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return knownList.getBlacklistedFiles();
}

void PluginManager::unblock (const juce::String& identifier)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scanning.load())
    {
        // The scan thread reads the blocklist and writes the crash-protection file right now.
        unblocksAfterScan.addIfNotAlreadyThere (identifier);
        return;
    }

    removeFromBlocklist (identifier);
    persist();
    sendChangeMessage();
}

// Neither saves nor notifies; both callers do that afterwards, so finishScan can apply several
// requests with one save.
void PluginManager::removeFromBlocklist (const juce::String& identifier)
{
    knownList.removeFromBlacklist (identifier);

    // Left in the crash-protection file, the identifier would be blocklisted again by the
    // next scan, so unblocking would never last.
    juce::StringArray crashed;
    crashProtectionFile.readLines (crashed);
    crashed.removeEmptyStrings();
    // The file is rewritten only when it names the identifier; entries for other plug-ins are
    // kept.
    if (crashed.contains (identifier))
    {
        crashed.removeString (identifier);
        crashProtectionFile.replaceWithText (crashed.joinIntoString ("\n"), true, true);
    }
}

// Instruments are refused whatever their format. An AudioUnit must have exactly the category
// "Effect"; in other formats the category only must not mention OnlyARA, so "Fx|Reverb" passes and
// "Fx|OnlyARA" does not.
bool PluginManager::isSupportedEffect (const juce::PluginDescription& description)
{
    if (description.isInstrument)
        return false;
    if (description.pluginFormatName == "AudioUnit")
        return description.category == "Effect";
    return ! description.category.containsIgnoreCase ("OnlyARA");
}

// Two passes, so an exact name wins over a partial match earlier in the list. With "Reverb Pro"
// before "Reverb", the name "Reverb" finds the second, but "reverb" has no exact match, as case
// counts there, and finds "Reverb Pro".
std::unique_ptr<juce::PluginDescription> PluginManager::findByName (const juce::String& name) const
{
    if (name.isEmpty())
        return {};

    const auto types = knownList.getTypes();
    for (const auto& description : types)
        if (isSupportedEffect (description) && description.name == name)
            return std::make_unique<juce::PluginDescription> (description);

    // An empty plug-in name is ruled out because every string contains the empty one, so it would
    // match any request.
    for (const auto& description : types)
        if (isSupportedEffect (description) && description.name.isNotEmpty() && (description.name.containsIgnoreCase (name) || name.containsIgnoreCase (description.name)))
            return std::make_unique<juce::PluginDescription> (description);

    return {};
}

// The blocklist is asked first, so a plug-in that is both known and blocklisted is refused. On
// success the result is a copy of the list's entry, not of the caller's description, and error is
// left untouched.
std::unique_ptr<juce::PluginDescription> PluginManager::findLoadable (const juce::PluginDescription& description,
                                                                      juce::String& error) const
{
    if (knownList.getBlacklistedFiles().contains (description.fileOrIdentifier))
    {
        error = "This plug-in is blocklisted because it crashed during a scan.";
        return {};
    }

    for (const auto& known : knownList.getTypes())
        if (known.pluginFormatName == description.pluginFormatName && known.isDuplicateOf (description))
            return std::make_unique<juce::PluginDescription> (known);

    error = "This plug-in is not among the scanned plug-ins. Install it and rescan.";
    return {};
}

std::unique_ptr<juce::AudioPluginInstance> PluginManager::createInstance (const juce::PluginDescription& description,
                                                                          double sampleRate, int blockSize,
                                                                          juce::String& error)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto loadable = findLoadable (description, error);
    if (loadable == nullptr)
        return {};
    // The list's entry is what gets loaded; the caller's description served only to find it.
    return formats.createPluginInstance (*loadable, sampleRate, blockSize, error);
}

void PluginManager::createInstanceAsync (const juce::PluginDescription& description, double sampleRate,
                                         int blockSize, InstanceCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto forward = [callback = std::move (callback)] (std::unique_ptr<juce::AudioPluginInstance> instance,
                                                      const juce::String& error)
    {
        // An empty callback is allowed; the instance is then simply destroyed.
        if (callback)
            callback (std::move (instance), error);
    };

    juce::String error;
    const auto loadable = findLoadable (description, error);
    if (loadable == nullptr)
    {
        // Posted so that a refusal, too, never reaches the callback from inside this call. The
        // message does not refer to the manager, so it can still be delivered after the manager
        // has gone.
        juce::MessageManager::callAsync ([forward, error]
                                         { forward (nullptr, error); });
        return;
    }
    formats.createPluginInstanceAsync (*loadable, sampleRate, blockSize, forward);
}

// Has the filter and order of getKnownPlugins. Starting from an explicit array makes an empty list
// come out as [] rather than null.
nlohmann::json PluginManager::inventoryJson() const
{
    auto inventory = nlohmann::json::array();
    for (const auto& description : getKnownPlugins())
        inventory.push_back ({ { "name", description.name.toStdString() },
                               { "format", description.pluginFormatName.toStdString() },
                               { "manufacturer", description.manufacturerName.toStdString() },
                               { "category", description.category.toStdString() } });
    return inventory;
}
