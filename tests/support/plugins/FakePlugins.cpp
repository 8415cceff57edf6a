/*
 * Implements in-process plug-ins with exactly known behaviour and the format that lists and
 * creates them. FakeFormat looks an identifier up in its catalogue and builds a FakePlugin of the
 * entry's kind, which then decides its buses, parameters, latency, audio and state. Parameter
 * values live twice: in the parameter objects, which the host writes, and in applied, which the
 * gain and the deferring kinds' saved state read. processBlock carries the first into the second.
 * Instances report what was done to them through the optional Probe and two static counters.
 */
#include "tests/support/plugins/FakePlugins.h"

#include <algorithm>
#include <climits>
#include <limits>

namespace fakeplugins
{
namespace
{
    class FakeParameter : public juce::HostedAudioProcessorParameter
    {
    public:
        FakeParameter (int indexToUse, juce::String nameToUse, float defaultToUse)
            : index (indexToUse), name (std::move (nameToUse)), defaultValue (defaultToUse), value (defaultToUse)
        {
        }

        juce::String getParameterID() const override { return "param" + juce::String (index); }
        float getValue() const override { return value.load(); }
        // Stores without telling listeners; setValueNotifyingHost calls this and then reports the
        // change.
        void setValue (float newValue) override { value = newValue; }
        float getDefaultValue() const override { return defaultValue; }
        juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
        juce::String getLabel() const override { return "x"; }
        float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

    private:
        int index;
        juce::String name;
        float defaultValue;
        std::atomic<float> value;
    };

    class TinyEditor : public juce::AudioProcessorEditor
    {
    public:
        explicit TinyEditor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) { setSize (100, 50); }
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    };

    // silentRight needs a second channel to clear, so it refuses mono too.
    bool stereoOnly (Kind kind)
    {
        return kind == Kind::stereoOnly || kind == Kind::silentRight;
    }
}

std::atomic<int> FakePlugin::deletedOffMessageThread { 0 };
std::atomic<int> FakePlugin::hostCallsOffMessageThread { 0 };

// The check is also false when no MessageManager exists, so such calls count as well.
void FakePlugin::noteHostCall()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++hostCallsOffMessageThread;
}

juce::AudioProcessor::BusesProperties FakePlugin::busesFor (Kind kind)
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo())
                     .withOutput ("Output", juce::AudioChannelSet::stereo());
    if (kind == Kind::sidechain)
        buses = buses.withInput ("Sidechain", juce::AudioChannelSet::mono());
    return buses;
}

// The base class is built before the members, so busesFor gets the argument and not the kind
// field.
FakePlugin::FakePlugin (Kind kindToUse, juce::PluginDescription descriptionToUse, Probe* probeToUse)
    : juce::AudioPluginInstance (busesFor (kindToUse)), kind (kindToUse), description (std::move (descriptionToUse)),
      probe (probeToUse)
{
    if (kind == Kind::manyParameters)
        for (int i = 0; i < 200; ++i)
            addHostedParameter (std::make_unique<FakeParameter> (i, "Parameter " + juce::String (i) + (i == longNameIndex ? longNameTail : ""), 0.5f));
    else
        addHostedParameter (std::make_unique<FakeParameter> (0, "Gain", 1.0f));
    if (kind == Kind::wandering)
        addHostedParameter (std::make_unique<FakeParameter> (1, "Meter", 0.0f));
    if (kind == Kind::nanMeter)
        addHostedParameter (std::make_unique<FakeParameter> (1, "Meter", std::numeric_limits<float>::quiet_NaN()));

    // Must follow every addHostedParameter: later code indexes applied by parameter number, and
    // gain() relies on there being a first value.
    for (auto* parameter : getParameters())
        applied.push_back (parameter->getValue());

    if (kind == Kind::latency100)
        setLatencySamples (100);
    // Adding more than 10 samples to this latency overflows an int.
    if (kind == Kind::hugeLatency)
        setLatencySamples (INT_MAX - 10);
}

FakePlugin::~FakePlugin()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        ++deletedOffMessageThread;
}

void FakePlugin::prepareToPlay (double, int)
{
    noteHostCall();
    if (probe != nullptr)
    {
        ++probe->prepares;
        probe->preparedInputs = getTotalNumInputChannels();
        probe->preparedOutputs = getTotalNumOutputChannels();
    }
    // Drops changes no block has taken: with p0 applied at 1.0 and then set to 0.5 by the host, it
    // reads 1.0 again after preparing.
    if (defersParameters())
        for (int i = 0; i < getParameters().size(); ++i)
            getParameters()[i]->setValue (applied[(size_t) i]);

    // At least one row, because processBlock clamps its channel index to the last one. The 100
    // columns match the reported latency, and clearing them makes the first 100 output samples
    // silent.
    delayLine.setSize (std::max (1, getTotalNumInputChannels()), 100);
    delayLine.clear();
    delayPosition = 0;
}

void FakePlugin::releaseResources()
{
    noteHostCall();
    if (probe != nullptr)
        ++probe->releases;
}

// A parameter moved since the last block does not show here until a block or a restored state
// carries it into applied.
float FakePlugin::gain() const
{
    return applied.front();
}

void FakePlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // The exchange takes the edit and resets the slot in one step, so each edit is delivered once.
    // It comes before the copy into applied, so this same block already plays it.
    if (const auto edit = queuedEdit.exchange (-1.0f); edit >= 0.0f)
        getParameters()[0]->setValueNotifyingHost (edit);
    // Starting from 0, the meter goes 0.75, 0.25, 0.75, so its value changes in every block.
    if (kind == Kind::wandering)
        getParameters()[1]->setValueNotifyingHost (getParameters()[1]->getValue() < 0.5f ? 0.75f : 0.25f);
    if (fileQueued.exchange (false))
        fileName = queuedFile;
    // The sidechain counts as an input: 3 in and 2 out need a buffer of 3 channels.
    const int needed = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());
    if (probe != nullptr)
    {
        if (probe->duringBlock)
            probe->duringBlock (getParameters()[0]->getValue());
        probe->blockSizes.push_back (buffer.getNumSamples());
        probe->blockChannels.push_back (buffer.getNumChannels());
        if (buffer.getNumChannels() < needed)
            probe->enoughChannelsEveryBlock = false;
    }
    // A buffer that is too small has been recorded by the probe, but its samples stay untouched
    // and the parameter values stay unapplied.
    if (buffer.getNumChannels() < needed)
        return;

    for (int i = 0; i < getParameters().size(); ++i)
        applied[(size_t) i] = getParameters()[i]->getValue();
    ++blocksProcessed;

    const int mainChannels = getMainBusNumOutputChannels();
    if (kind == Kind::constantOut)
    {
        for (int c = 0; c < mainChannels; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, buffer.getNumSamples());
        return;
    }

    // A ring of 100 samples per channel: each swap puts out what went in 100 samples earlier. With
    // blocks of 64, the second block starts at position 64 and wraps to 0 at its sample 36, giving
    // back input sample 0 at output sample 100.
    if (kind == Kind::latency100)
    {
        for (int c = 0; c < mainChannels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            auto* line = delayLine.getWritePointer (std::min (c, delayLine.getNumChannels() - 1));
            int position = delayPosition;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                std::swap (samples[i], line[position]);
                position = (position + 1) % 100;
            }
        }
        // Moved once, after all channels, since each of them must start from the same position.
        delayPosition = (delayPosition + buffer.getNumSamples()) % 100;
        return;
    }

    for (int c = 0; c < mainChannels; ++c)
        buffer.applyGain (c, 0, buffer.getNumSamples(), gain());
    if (kind == Kind::silentRight && mainChannels > 1)
        buffer.clear (1, 0, buffer.getNumSamples());
}

bool FakePlugin::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    // Channel counts must match, so mono to stereo is refused.
    if (in.isDisabled() || in.size() != out.size())
        return false;
    if (stereoOnly (kind) && in != juce::AudioChannelSet::stereo())
        return false;
    // A host that disables the sidechain or makes it stereo is refused.
    if (kind == Kind::sidechain)
        return layouts.inputBuses.size() == 2 && layouts.inputBuses[1] == juce::AudioChannelSet::mono();
    return true;
}

juce::AudioProcessorEditor* FakePlugin::createEditor()
{
    return kind == Kind::tinyEditor ? new TinyEditor (*this) : nullptr;
}

// Layout: the parameter count, one float each, then the block count or the file name for the kinds
// that have one. setStateInformation reads in this same order. For deferring kinds, a change that
// no block has taken is missing here.
void FakePlugin::getStateInformation (juce::MemoryBlock& destData)
{
    noteHostCall();
    juce::MemoryOutputStream out (destData, false);
    out.writeInt (getParameters().size());
    for (int i = 0; i < getParameters().size(); ++i)
        out.writeFloat (defersParameters() ? applied[(size_t) i] : getParameters()[i]->getValue());
    if (drifts())
        out.writeInt64 (blocksProcessed);
    if (kind == Kind::fileHolder)
        out.writeString (fileName);
}

void FakePlugin::setStateInformation (const void* data, int sizeInBytes)
{
    noteHostCall();
    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    const int count = in.readInt();
    for (int i = 0; i < count && i < getParameters().size(); ++i)
    {
        // Both copies are set, so a restored value holds at once, without waiting for a block and
        // without being dropped by prepareToPlay.
        applied[(size_t) i] = in.readFloat();
        getParameters()[i]->setValue (applied[(size_t) i]);
    }
    // The saved count is read and discarded; the instance goes on with its own.
    if (drifts())
        in.readInt64();
    if (kind == Kind::fileHolder)
        fileName = in.readString();
    if (probe != nullptr)
        ++probe->stateLoads;
}

void FakePlugin::editFromEditor (float value)
{
    getParameters()[0]->setValueNotifyingHost (value);
}

// There is one slot, so a second edit before the next block replaces the first.
void FakePlugin::queueEditFromEditor (float value)
{
    queuedEdit = value;
}

void FakePlugin::queueFileFromEditor (const juce::String& name)
{
    queuedFile = name;
    // Raised last, so a block that sees the flag finds this name already stored.
    fileQueued = true;
}

juce::String FakePlugin::loadedFile() const
{
    return fileName;
}

//==============================================================================
FakeFormat::FakeFormat (std::vector<Entry> catalogueToUse, juce::String formatNameToUse)
    : catalogue (std::move (catalogueToUse)), formatName (std::move (formatNameToUse))
{
}

juce::PluginDescription FakeFormat::describe (const Entry& entry, const juce::String& formatName)
{
    juce::PluginDescription d;
    d.name = entry.name;
    d.descriptiveName = entry.name;
    d.pluginFormatName = formatName;
    d.category = entry.category;
    d.manufacturerName = "Test Works";
    d.version = "1.0";
    // createPluginInstance finds the entry again by this identifier. The kind itself is not part
    // of the description.
    d.fileOrIdentifier = entry.identifier;
    d.uniqueId = entry.identifier.hashCode();
    d.isInstrument = entry.isInstrument;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

// The pointer leads into catalogue, which does not change after construction.
const Entry* FakeFormat::find (const juce::String& identifier) const
{
    for (const auto& entry : catalogue)
        if (entry.identifier == identifier)
            return &entry;
    return nullptr;
}

void FakeFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier)
{
    {
        // Held only for the list, so onScanFile may call scannedIdentifiers() and a long delay
        // does not block other readers. Identifiers missing from the catalogue are recorded too.
        const std::lock_guard<std::mutex> lock (scannedLock);
        scanned.add (identifier);
    }
    if (onScanFile)
        onScanFile (identifier);
    if (scanDelayMs > 0)
        juce::Thread::sleep (scanDelayMs);
    if (const auto* entry = find (identifier))
        results.add (new juce::PluginDescription (describe (*entry, formatName)));
}

juce::String FakeFormat::getNameOfPluginFromIdentifier (const juce::String& identifier)
{
    if (const auto* entry = find (identifier))
        return entry->name;
    return identifier;
}

juce::StringArray FakeFormat::searchPathsForPlugins (const juce::FileSearchPath&, bool, bool)
{
    juce::StringArray identifiers;
    for (const auto& entry : catalogue)
        identifiers.add (entry.identifier);
    return identifiers;
}

juce::StringArray FakeFormat::scannedIdentifiers()
{
    const std::lock_guard<std::mutex> lock (scannedLock);
    return scanned;
}

// Unless the creation is held, the callback runs before this returns. Holding is tested before
// refusing.
void FakeFormat::createPluginInstance (const juce::PluginDescription& description, double, int,
                                       PluginCreationCallback callback)
{
    const auto* entry = find (description.fileOrIdentifier);
    if (entry == nullptr)
    {
        callback (nullptr, "No such fake plug-in");
        return;
    }
    // With a limit of 1, the first instance is made and the second waits.
    if (const auto free = creationsBeforeHolding.load(); free >= 0 && created.load() >= free)
    {
        // The description is captured by copy because the reference may not outlive this call. A
        // held creation passes through the whole function again, so creationsAllowed can still
        // refuse it.
        heldCreations.push_back ([this, description, callback]
                                 { createPluginInstance (description, 0.0, 0, callback); });
        return;
    }
    if (const auto allowed = creationsAllowed.load(); allowed >= 0 && created.load() >= allowed)
    {
        callback (nullptr, "The fake plug-in refused to load");
        return;
    }
    ++created;
    callback (std::make_unique<FakePlugin> (entry->kind, description, probe), {});
}

void FakeFormat::runHeldCreations()
{
    // Lifted first, or the creations run below would be held again.
    creationsBeforeHolding = -1;
    // Looping over a local list keeps the iteration valid if a callback leads to another held
    // creation.
    auto held = std::move (heldCreations);
    heldCreations.clear();
    for (auto& creation : held)
        creation();
}

// The default name gives the identifier "fake:Fake Effect"; a FakeFormat can create from it only
// if its catalogue has that identifier, and then uses the catalogue entry's kind.
juce::PluginDescription descriptionOf (Kind kind, const juce::String& name)
{
    return FakeFormat::describe ({ "fake:" + name, name, kind });
}
}
