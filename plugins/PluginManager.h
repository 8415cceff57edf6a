#pragma once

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
*/
class PluginManager : public juce::ChangeBroadcaster
{
public:
    using FormatInstaller = std::function<void (juce::AudioPluginFormatManager&)>;
    using InstanceCallback = std::function<void (std::unique_ptr<juce::AudioPluginInstance>, const juce::String& error)>;

    /** The platform's default formats and the crash-protection file in the user's
        application-data folder.
    */
    explicit PluginManager (juce::PropertiesFile& settings);

    /** Formats chosen by the caller (installFormats fills the empty format manager) and a
        crash-protection file of its choosing: for hosts with formats of their own, and tests.
    */
    PluginManager (juce::PropertiesFile& settings, const FormatInstaller& installFormats,
                   const juce::File& crashProtectionFile);

    ~PluginManager() override;

    void load();
    void persist();

    void startScan();
    bool isScanning() const noexcept { return scanning.load(); }
    juce::String getScanStatus() const;

    /** Known plug-ins that count as usable effects, sorted by name ignoring case. */
    juce::Array<juce::PluginDescription> getKnownPlugins() const;
    int getNumKnownPlugins() const;

    juce::StringArray getBlocklist() const;
    void unblock (const juce::String& identifier);

    static bool isSupportedEffect (const juce::PluginDescription& description);

    std::unique_ptr<juce::PluginDescription> findByName (const juce::String& name) const;

    /** Instances are made only for plug-ins on the known list and not blocklisted, from the
        list's own description: a description read from a file never loads an arbitrary library.
    */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                               double sampleRate, int blockSize, juce::String& error);
    void createInstanceAsync (const juce::PluginDescription& description, double sampleRate, int blockSize,
                              InstanceCallback callback);

    nlohmann::json inventoryJson() const;

    const juce::File& getCrashProtectionFile() const noexcept { return crashProtectionFile; }
    juce::AudioPluginFormatManager& getFormats() noexcept { return formats; }

private:
    class ScanJob;

    juce::PropertiesFile& settings;
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList knownList;
    std::unique_ptr<juce::ThreadPool> scanPool;
    std::atomic<bool> scanning { false };
    juce::String scanStatus;
    juce::CriticalSection scanStatusLock;
    juce::File crashProtectionFile;
    // Unblock requests that arrive while a scan may read the blocklist; applied when it ends.
    juce::StringArray unblocksAfterScan;

    // The scanner of a format scanned on the message thread, kept from one file to the next.
    std::unique_ptr<juce::PluginDirectoryScanner> messageThreadScanner;

    void setScanStatus (const juce::String& text);
    static bool scansOnMessageThread (const juce::AudioPluginFormat& format);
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
