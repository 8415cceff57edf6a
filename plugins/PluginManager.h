#pragma once

#include "plugins/ChildProcessScanner.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>

/** The one owner of plug-in hosting: the formats, the list of known plug-ins with its
    blocklist, and the scan that fills the list. The list lives in the settings file under
    "knownPluginsXml". Everything but the scan job runs on the message thread. The scan job
    scans formats one after the other on a pool thread, except the formats whose instances share
    what a scan loads (JUCE's LV2 world, its VST3 module cache): those are scanned on the message
    thread, one plug-in file per message, so no scan ever runs while an instance is made or used.

    With a scanner program, every format but LV2 (whose scan reads only its description files)
    is read in a child process, file by file, from the pool thread: a plug-in that hangs or
    crashes in its scan then holds neither the program nor its exit. A file whose child died or
    overran the time limit goes on the blocklist when the scan ends; a failure of the scanner
    program itself blocklists nothing and is reported (getScanNotices, lastScanFailed).
*/
class PluginManager : public juce::ChangeBroadcaster
{
public:
    /** Fills an empty format manager with the formats to host. */
    using FormatInstaller = std::function<void (juce::AudioPluginFormatManager&)>;

    /** Receives a made instance, or nullptr and the reason, on the message thread. */
    using InstanceCallback = std::function<void (std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error)>;

    /** The platform's default formats, the crash-protection file in the user's
        application-data folder and the scanner program beside this program's executable
        (findScannerProgram). Without that program the scan reads only the formats whose scan runs
        no plug-in code, and fails.
    */
    explicit PluginManager (juce::PropertiesFile& settings);

    /** Formats chosen by the caller (installFormats fills the empty format manager), a
        crash-protection file of its choosing and, when a path is given, the scanner program (see
        ChildProcessScanner) with the time one plug-in file may take; without a path every file
        is read in this process. For hosts with formats of their own, and tests.
    */
    PluginManager (juce::PropertiesFile& settings, const FormatInstaller& installFormats,
                   const juce::File& crashProtectionFile, const juce::File& scannerProgram = {},
                   int scanTimeoutMs = ChildProcessScanner::defaultTimeoutMs);

    /** Waits (within bounds) for a scan job on the pool to stop; a child scanning a plug-in is
        killed, whatever the plug-in does.
    */
    ~PluginManager() override;

    /** The scanner program's name, beside the program's executable. */
    static constexpr const char* scannerProgramName = "DorEzPluginScanner";

    /** Where the scanner program belongs: beside the running executable as the system records
        it, however the program was started (by a relative path, or by name through PATH).
    */
    static juce::File findScannerProgram();

    /** Reads the known list from the settings. */
    void load();

    /** Writes the known list to the settings and saves them. */
    void persist();

    /** Saves the settings once the list is in them; empty: the settings file's own save, which
        waits for the disk on the calling thread. An owner that writes the file without that
        wait sets it.
    */
    std::function<void()> saveSettings;

    /** Scans the formats' default folders for plug-ins; a scan already running goes on alone.
        Listeners hear of each step and of the end, when the list is persisted.
    */
    void startScan();

    /** True while a scan runs; any thread. */
    bool isScanning() const noexcept { return scanning.load(); }

    /** What the scan is doing, for the settings' status line; any thread. */
    juce::String getScanStatus() const;

    /** What the last scan that ended has to tell: each plug-in it blocklisted for not answering
        in time, by name, and a failure of the scanner program; empty when all went well.
    */
    juce::StringArray getScanNotices() const;

    /** True when the scanner program failed in the last scan that ended, so some plug-ins were
        not read (nor blocklisted).
    */
    bool lastScanFailed() const;

    /** Known plug-ins that count as usable effects, sorted by name ignoring case. */
    juce::Array<juce::PluginDescription> getKnownPlugins() const;
    /** How many plug-ins getKnownPlugins lists. */
    int getNumKnownPlugins() const;

    /** The plug-in files a scan or an instance crashed on, which are neither scanned nor loaded. */
    juce::StringArray getBlocklist() const;

    /** Takes a file off the blocklist so the next scan tries it again; during a scan, once the
        scan has ended.
    */
    void unblock (const juce::String& identifier);

    /** True for effects this host can place on a stack: no instruments, no ARA-only plug-ins. */
    static bool isSupportedEffect (const juce::PluginDescription& description);

    /** The supported plug-in of that exact name, else the first whose name contains it or is
        contained in it; nullptr when none matches.
    */
    std::unique_ptr<juce::PluginDescription> findByName (const juce::String& name) const;

    /** Instances are made only for plug-ins on the known list and not blocklisted, from the
        list's own description: a description read from a file never loads an arbitrary library.
    */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize, juce::String& error);

    /** As createInstance, delivered later to callback on the message thread (a refusal too). */
    void createInstanceAsync (const juce::PluginDescription& description, double sampleRate, int blockSize,
                              InstanceCallback callback);

    /** The known effects as the agent sees them: name, format, manufacturer and category. */
    nlohmann::json inventoryJson() const;

    /** Where a scan notes the file it is in, so a crash blocklists that file next time. */
    const juce::File& getCrashProtectionFile() const noexcept { return crashProtectionFile; }

    /** The hosted formats. */
    juce::AudioPluginFormatManager& getFormats() noexcept { return formats; }

private:
    class ScanJob;

    juce::PropertiesFile& settings;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownList;
    ChildProcessScanner* childScanner = nullptr; // owned by knownList; null without a scanner program
    std::unique_ptr<juce::ThreadPool> scanPool;
    std::atomic<bool> scanning { false };
    juce::String scanStatus;
    juce::CriticalSection scanStatusLock;
    juce::File crashProtectionFile;
    juce::StringArray scanNotices;
    bool scannerFailed = false;
    // Unblock requests that arrive while a scan may read the blocklist; applied when it ends.
    juce::StringArray unblocksAfterScan;

    // The scanner of a format scanned on the message thread, kept from one file to the next.
    std::unique_ptr<juce::PluginDirectoryScanner> messageThreadScanner;

    void setScanStatus (const juce::String& text);
    bool scansOnMessageThread (const juce::AudioPluginFormat& format) const;
    std::unique_ptr<juce::PluginDirectoryScanner> makeScanner (juce::AudioPluginFormat& format);
    static void postScanStep (juce::WeakReference<PluginManager> self, std::function<void (PluginManager&)> step);
    void scanFormatsFrom (int formatIndex);
    void scanNextFileHere (int formatIndex);
    void runScan (ScanJob& job, int formatIndex, juce::WeakReference<PluginManager> self);
    void finishScan();
    void removeFromBlocklist (const juce::String& identifier);
    std::unique_ptr<juce::PluginDescription> findLoadable (const juce::PluginDescription& description,
                                                           juce::String& error) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginManager)
    JUCE_DECLARE_NON_COPYABLE (PluginManager)
};
