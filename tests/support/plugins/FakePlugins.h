#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// A plug-in format of the tests' own, with small instances whose behaviour is known exactly.
namespace fakeplugins
{
enum class Kind
{
    passThrough,    // output = input × p0 (default 1)
    latency100,     // delays by 100 samples and reports it
    stereoOnly,     // pass-through that refuses a mono layout
    silentRight,    // stereo only; clears the right channel
    manyParameters, // 200 parameters "Parameter <index>", pass-through; the name of the last
                    // one a host lists (longNameIndex) runs on with longNameTail
    sidechain,      // stereo with a mono sidechain input it will not give up
    constantOut,    // writes 0.25 on every output sample
    hugeLatency,    // reports a latency no buffer can hold
    tinyEditor,     // has an editor of 100 × 50
    deferred,       // like JUCE's VST3 and LV2 hosts: parameter changes reach the plug-in (and
                    // its state) only with the next processBlock, and preparing drops pending ones
    drifting,       // deferred, with a count of the blocks it processed kept in its state (as a
                    // meter or a clock would be): its state changes on its own
    fileHolder,     // deferred, with a file name kept in its state beside its parameters, which
                    // its editor sets through a message taken with the next block (as LSP's
                    // Impulse Responses keeps the file loaded in its editor)
    wandering,      // deferred, with a second parameter "Meter" that its editor writes itself:
                    // every block moves it
    nanMeter        // drifting, with a second parameter "Meter" that reads NaN
};

// The manyParameters kind's one parameter with a name longer than a host shows.
constexpr int longNameIndex = 63;
constexpr const char* longNameTail = " of a plug-in with far more settings than any inspector can show";

// What instances report back to the tests.
struct Probe
{
    std::vector<int> blockSizes;
    std::vector<int> blockChannels;
    int prepares = 0;
    int preparedInputs = 0;
    int preparedOutputs = 0;
    int releases = 0;
    int stateLoads = 0;
    bool enoughChannelsEveryBlock = true;
    // Called at the start of every processBlock with the plug-in's p0, on the thread that
    // processes: a test can hold a render in the middle of its region.
    std::function<void (float p0)> duringBlock;
};

class FakePlugin : public juce::AudioPluginInstance
{
public:
    FakePlugin (Kind kind, juce::PluginDescription description, Probe* probe = nullptr);
    ~FakePlugin() override;

    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }
    const juce::String getName() const override { return description.name; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return kind == Kind::tinyEditor; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Sets p0 as the plug-in's own editor would: the host hears of it through its listeners.
    void editFromEditor (float value);
    // Sets p0 as an editor hosted by JUCE's LV2 format does: the write waits for the plug-in's
    // next block, which hands it over and reports it.
    void queueEditFromEditor (float value);
    // The fileHolder kind: loads a file as its editor does, through a message the plug-in takes
    // with its next block; no parameter moves.
    void queueFileFromEditor (const juce::String& name);
    juce::String loadedFile() const;
    float gain() const;

    // Set when an instance is deleted on a thread other than the message thread.
    static std::atomic<int> deletedOffMessageThread;
    // Counts state, prepare and release calls made off the message thread, which JUCE's LV2
    // and VST3 hosts do not allow.
    static std::atomic<int> hostCallsOffMessageThread;

private:
    static BusesProperties busesFor (Kind kind);
    static void noteHostCall();

    Kind kind;
    juce::PluginDescription description;
    Probe* probe;
    juce::AudioBuffer<float> delayLine;
    std::vector<float> applied;              // the deferred kind's values as the plug-in itself holds them
    std::atomic<float> queuedEdit { -1.0f }; // an editor's write waiting for the next block; -1 for none
    int delayPosition = 0;
    juce::int64 blocksProcessed = 0; // the drifting kind's own part of its state
    juce::String fileName;           // the fileHolder kind's part of its state beside its parameters
    juce::String queuedFile;         // a file its editor loaded, waiting for the next block
    std::atomic<bool> fileQueued { false };

    bool defersParameters() const noexcept
    {
        return kind == Kind::deferred || kind == Kind::fileHolder || kind == Kind::wandering || drifts();
    }
    bool drifts() const noexcept { return kind == Kind::drifting || kind == Kind::nanMeter; }
};

struct Entry
{
    juce::String identifier;
    juce::String name;
    Kind kind = Kind::passThrough;
    juce::String category = "Effect";
    bool isInstrument = false;
};

class FakeFormat : public juce::AudioPluginFormat
{
public:
    // formatName: how the format calls itself (the manager treats some formats by name).
    explicit FakeFormat (std::vector<Entry> catalogue, juce::String formatName = "Fake");

    static juce::PluginDescription describe (const Entry& entry, const juce::String& formatName = "Fake");

    juce::String getName() const override { return formatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier) override;
    bool fileMightContainThisPluginType (const juce::String& identifier) override { return identifier.startsWith ("fake:"); }
    juce::String getNameOfPluginFromIdentifier (const juce::String& identifier) override;
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

    // Called while a file is being scanned (the tests read the manager's status there).
    std::function<void (const juce::String& identifier)> onScanFile;
    // Delay per scanned file, to keep a scan running.
    int scanDelayMs = 0;
    // Instances made before the format refuses every further one; -1 never refuses.
    std::atomic<int> creationsAllowed { -1 };
    // Instances made before further creations wait until runHeldCreations(); -1 holds none.
    std::atomic<int> creationsBeforeHolding { -1 };
    // Message thread: makes the held instances and delivers them; holds none from now on.
    void runHeldCreations();
    Probe* probe = nullptr;

    juce::StringArray scannedIdentifiers();
    int instancesCreated() const { return created.load(); }

protected:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback) override;
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

private:
    std::vector<Entry> catalogue;
    juce::String formatName;
    std::vector<std::function<void()>> heldCreations;
    std::mutex scannedLock;
    juce::StringArray scanned;
    std::atomic<int> created { 0 };

    const Entry* find (const juce::String& identifier) const;
};

// A passing description of one catalogue entry, without going through a scan.
juce::PluginDescription descriptionOf (Kind kind, const juce::String& name = "Fake Effect");
}
