#include "document/DocumentIO.h"

#include "document/AtomicFileWriter.h"
#include "document/AudioCodec.h"
#include "document/EffectSerialization.h"
#include "document/JsonText.h"
#include "document/ManifestTooLarge.h"
#include "document/ProjectArchiveWriter.h"
#include "document/ProjectBounds.h"
#include "document/ProjectEntryReading.h"
#include "document/ProjectIds.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"

#include <limits>
#include <map>
#include <optional>

namespace
{
const char* const couldNotEncode = "Could not encode the project audio.";
const char* const couldNotOpen = "Could not open the file for writing.";
const char* const couldNotWrite = "Could not write the project data.";
const char* const couldNotFinalize = "Could not finalize the project file.";
const char* const tooLargeForTheFormat = "A project file holds at most 4 GB.";
const char* const notAProject = "This doesn't look like a QEL project (.qel) file.";
const char* const missingManifest = "The project file is missing its manifest.";
const char* const corruptManifest = "The project manifest is corrupt.";
const char* const newerVersion = "This project was saved by a newer version of DOR EZ.";
const char* const undecodableAudio = "The project audio could not be decoded.";
const char* const outOfMemory = "There is not enough memory to open this project.";

const juce::String manifestEntry ("manifest.json");
constexpr int projectVersion = 1;
constexpr int storedEntry = 0;
constexpr int deflatedEntry = 9;

// The failure's sentence as it always was, then why, where the system said.
juce::String becauseOf (const char* failure, const juce::String& reason)
{
    return reason.isEmpty() ? juce::String (failure) : juce::String (failure) + " " + reason;
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();
    for (const auto& [key, value] : members)
        object->setProperty (key, value);
    return object.release();
}

// The archive being built: every entry's bytes are held here until the archive is written.
class ArchiveBuilder
{
public:
    void add (juce::MemoryBlock data, const juce::String& name, int compression)
    {
        archive.add (std::move (data), name, compression, juce::Time::getCurrentTime());
    }

    // The archive format keeps sizes and offsets in 32 bits; a larger archive would be written
    // with wrapped values and could not be opened again.
    bool fitsTheFormat() const
    {
        constexpr juce::uint64 headersPerEntry = 30 + 46 + 64;
        return archive.getEntryBytes() + archive.getNumEntries() * headersPerEntry + 22 < std::numeric_limits<juce::uint32>::max();
    }

    // Codes the version losslessly into the archive as the archive is written, a block at a
    // time, as prefix + the codec's extension; returns the entry name. encoded turns false when
    // coding failed for another reason than the stream.
    juce::String addStreamedAudio (SourceAudio::SharedVersion audio, double sampleRate, const juce::String& prefix,
                                   juce::String& codecOut, bool& encoded)
    {
        codecOut = AudioCodec::losslessCodecFor (*audio);
        const auto name = AudioCodec::entryName (prefix, codecOut);
        archive.addStreamed (name, juce::Time::getCurrentTime(), [audio = std::move (audio), sampleRate, codec = codecOut, &encoded] (juce::OutputStream& entry)
                             { return encoded = AudioCodec::encodeAudio (*audio, sampleRate, codec, entry); });
        return name;
    }

    bool writeTo (juce::OutputStream& out) { return archive.writeTo (out); }

private:
    ProjectArchiveWriter archive;
};

//==============================================================================
// Writing the manifest

juce::var layoutToVar (const juce::AudioChannelSet& layout)
{
    juce::Array<juce::var> types;
    for (auto type : layout.getChannelTypes())
        types.add ((int) type);
    return types;
}

juce::var downmixToVar (const AudioConvert::DownmixMap& map)
{
    juce::Array<juce::var> entries;
    for (const auto& channel : map)
        entries.add (makeObject ({ { "gainDb", (double) channel.gainDb }, { "pan", (double) channel.pan } }));
    return entries;
}

juce::var notesToVar (const std::vector<Annotation>& notes)
{
    juce::Array<juce::var> list;
    for (const auto& note : notes)
        list.add (makeObject ({ { "id", note.id },
                                { "start", note.start },
                                { "end", note.end },
                                { "text", note.text },
                                { "author", note.author },
                                { "lane", note.lane } }));
    return list;
}

int nextNoteIdAfter (const std::vector<Annotation>& notes)
{
    int largest = 0;
    for (const auto& note : notes)
        largest = std::max (largest, note.id);
    return largest == std::numeric_limits<int>::max() ? largest : largest + 1;
}

juce::var beatGridToVar (const BeatGrid& grid)
{
    juce::Array<juce::var> beats;
    for (auto beat : grid.beats)
        beats.add (beat);
    return makeObject ({ { "set", grid.set },
                         { "bpm", grid.bpm },
                         { "beatsPerBar", grid.beatsPerBar },
                         { "beatUnit", grid.beatUnit },
                         { "anchor", grid.anchor },
                         { "confidence", (double) grid.confidence },
                         { "context", grid.context },
                         { "author", grid.author },
                         { "beats", beats } });
}

juce::var audioToVar (const AudioDocument& doc, const juce::String& entry, const juce::String& codec)
{
    const auto layout = doc.getChannelLayout();
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("entry", entry);
    object->setProperty ("codec", codec);
    object->setProperty ("sampleRate", doc.sampleRate);
    object->setProperty ("bitsPerSample", doc.bitsPerSample);
    object->setProperty ("channels", doc.source.getNumChannels());
    object->setProperty ("channelLayout", layoutToVar (layout));
    if (! AudioConvert::isDefaultDownmix (doc.downmix, layout))
        object->setProperty ("downmix", downmixToVar (doc.downmix));
    object->setProperty ("frames", doc.getLength());
    return object.release();
}

// An effect's audio (an overdub's clip) that the archive codes as it is written, after the
// source's audio: a share of the clip, which nobody writes, so the message thread codes nothing.
// Its entry's name follows the codec, which the coding chooses: the manifest's object that
// names it is kept to be told then.
struct StreamedAsset
{
    SourceAudio::SharedVersion audio;
    double sampleRate = 44100.0;
    juce::String prefix;
    juce::var namedIn;
};

const char* const assetEntryKey = "audioEntry";

juce::var effectsToVar (const AudioDocument& doc, std::vector<StreamedAsset>& assets)
{
    juce::Array<juce::var> list;
    for (const auto& instance : doc.effects)
    {
        std::optional<StreamedAsset> asset;
        const auto writeAsset = [&asset] (SourceAudio::SharedVersion audio, double sampleRate, const juce::String& label)
        {
            asset = StreamedAsset { std::move (audio), sampleRate, "assets/" + label, {} };
            return asset->prefix;
        };
        auto entry = EffectSerialization::serializeEffectInstance (instance, writeAsset);
        if (asset.has_value())
        {
            asset->namedIn = entry.getProperty ("overdub", {});
            assets.push_back (std::move (*asset));
        }
        list.add (std::move (entry));
    }
    return list;
}

//==============================================================================
// Reading the archive and the manifest

const juce::Array<juce::var>* arrayMember (const juce::var& object, const char* key)
{
    return object[key].getArray();
}

juce::String textMember (const juce::var& object, const char* key)
{
    return object[key].toString();
}

// Channel types as stored; anything but distinct values a channel set can hold gives no layout.
juce::AudioChannelSet readLayout (const juce::var& audio, int channelCount)
{
    const auto* types = arrayMember (audio, "channelLayout");
    if (types == nullptr || types->isEmpty() || types->size() != channelCount)
        return {};

    juce::Array<juce::AudioChannelSet::ChannelType> channels;
    for (const auto& value : *types)
    {
        const int type = JsonText::toInt (value, -1);
        if (type < 0 || type > 255 || channels.contains ((juce::AudioChannelSet::ChannelType) type))
            return {};
        channels.add ((juce::AudioChannelSet::ChannelType) type);
    }
    return juce::AudioChannelSet::channelSetWithChannels (channels);
}

AudioConvert::DownmixMap readDownmix (const juce::var& audio)
{
    AudioConvert::DownmixMap map;
    if (const auto* entries = arrayMember (audio, "downmix"))
        for (const auto& entry : *entries)
        {
            AudioConvert::DownmixChannel channel;
            channel.gainDb = (float) (double) entry.getProperty ("gainDb", 0.0);
            channel.pan = (float) (double) entry.getProperty ("pan", 0.0);
            map.push_back (channel);
        }
    return map;
}

std::vector<Annotation> readNotes (const juce::var& manifest)
{
    std::vector<Annotation> notes;
    if (const auto* list = arrayMember (manifest, "annotations"))
        for (const auto& entry : *list)
        {
            Annotation note;
            note.id = JsonText::toInt (entry["id"], 0);
            note.start = JsonText::toInt64 (entry["start"], 0);
            note.end = JsonText::toInt64 (entry["end"], 0);
            note.text = textMember (entry, "text");
            note.author = textMember (entry, "author");
            note.lane = JsonText::toInt (entry["lane"], 0);
            notes.push_back (std::move (note));
        }
    return notes;
}

BeatGrid readBeatGrid (const juce::var& manifest)
{
    BeatGrid grid;
    const auto object = manifest["beatGrid"];
    if (object.getDynamicObject() == nullptr)
        return grid;
    grid.set = object.getProperty ("set", false);
    grid.bpm = object.getProperty ("bpm", 120.0);
    grid.beatsPerBar = JsonText::toInt (object["beatsPerBar"], 4);
    grid.beatUnit = JsonText::toInt (object["beatUnit"], 4);
    grid.anchor = JsonText::toInt64 (object["anchor"], 0);
    grid.confidence = (float) (double) object.getProperty ("confidence", 1.0);
    grid.context = textMember (object, "context");
    grid.author = textMember (object, "author");
    if (const auto* beats = arrayMember (object, "beats"))
        for (const auto& beat : *beats)
            grid.beats.push_back ((double) beat);
    return grid;
}

Selection readSelection (const juce::var& manifest)
{
    const auto object = manifest["selection"];
    if (object.getDynamicObject() == nullptr)
        return {};
    return { JsonText::toInt64 (object["start"], 0), JsonText::toInt64 (object["end"], 0) };
}

// An overdub layer's audio as the project holds it.
struct ProjectAsset
{
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    double sampleRate = 0.0;
    // Why neither memory nor the disk cache could hold it; empty when it opened or is unreadable.
    juce::String noRoom;
};
using ProjectAssets = std::map<juce::String, ProjectAsset>;

// The named audio entry decoded from the archive straight into the budgeted storage.
AudioCodec::Decoded decodeEntry (juce::ZipFile& zip, const juce::String& entryName, AudioStorage::Buffer& audio,
                                 double& sampleRate, juce::String& reason)
{
    auto entry = ProjectEntryReading::openAudioEntry (zip, entryName);
    if (entry.status != ProjectEntryReading::Entry::Status::read)
        return AudioCodec::Decoded::undecodable;
    return AudioCodec::decodeAudio (std::move (entry.stream), audio, sampleRate, reason);
}

void readAsset (juce::ZipFile& zip, const juce::String& entryName, ProjectAsset& asset)
{
    AudioStorage::Buffer audio;
    juce::String reason;
    const auto decoded = decodeEntry (zip, entryName, audio, asset.sampleRate, reason);
    if (decoded == AudioCodec::Decoded::audio)
        asset.audio = std::move (audio);
    else if (decoded == AudioCodec::Decoded::noRoom)
        asset.noRoom = reason;
}

// Every overdub layer's audio the manifest names, decoded on the opening worker beside the
// project's own audio: the message thread, which makes the effects, reads none of it. Layers
// that name the same entry share its audio: read and decoded once, held once.
ProjectAssets decodeAssets (const juce::var& manifest, juce::ZipFile& zip)
{
    ProjectAssets assets;
    if (const auto* list = arrayMember (manifest, "effects"))
        for (const auto& entry : *list)
        {
            juce::String entryName;
            double sampleRate = 0.0;
            if (! EffectSerialization::storedOverdubAudio (entry, entryName, sampleRate) || assets.count (entryName) > 0)
                continue;
            auto& asset = assets[entryName];
            asset.sampleRate = sampleRate;
            readAsset (zip, entryName, asset);
        }
    return assets;
}

// Why an overdub layer opens without its audio, when the audio found no room; else empty.
juce::String noRoomForAsset (const juce::var& entry, const ProjectAssets& assets)
{
    juce::String entryName;
    double sampleRate = 0.0;
    if (! EffectSerialization::storedOverdubAudio (entry, entryName, sampleRate))
        return {};
    const auto found = assets.find (entryName);
    if (found == assets.end() || found->second.noRoom.isEmpty())
        return {};
    const auto label = entry["overdub"].getProperty ("sourceLabel", {}).toString();
    const auto whose = label.isEmpty() ? juce::String ("the overdub") : "the overdub \"" + label + "\"";
    return "Not enough room for the audio of " + whose + ": it opens without it, and saving the project now would leave its audio out. " + found->second.noRoom;
}

std::vector<EffectInstance> readEffects (const juce::var& manifest, const ProjectAssets& assets, PluginManager& plugins,
                                         juce::StringArray& warnings)
{
    std::vector<EffectInstance> effects;
    const auto* list = arrayMember (manifest, "effects");
    if (list == nullptr)
        return effects;

    const auto reader = [&assets] (const juce::String& entryName, double& sampleRate) -> std::shared_ptr<const juce::AudioBuffer<float>>
    {
        const auto found = assets.find (entryName);
        if (found == assets.end() || found->second.audio == nullptr)
            return nullptr;
        sampleRate = found->second.sampleRate;
        return found->second.audio;
    };
    for (const auto& entry : *list)
    {
        effects.push_back (EffectSerialization::deserializeEffectInstance (entry, plugins, reader, warnings));
        if (const auto why = noRoomForAsset (entry, assets); why.isNotEmpty())
            warnings.add (why);
    }
    return effects;
}

// One sentence per effect on the loaded stack that the user should know about.
void addEffectWarnings (const AudioDocument& doc, juce::StringArray& warnings)
{
    for (const auto& instance : doc.effects)
    {
        if (auto* plugin = dynamic_cast<const PluginEffect*> (instance.effect.get()); plugin != nullptr && plugin->unavailable)
            warnings.add (juce::String::fromUTF8 ("Plugin unavailable \xe2\x80\x94 ") + plugin->identityString() + ". Its settings are preserved; install the plugin and rescan to restore it.");
        if (auto* unresolved = dynamic_cast<const UnresolvedEffect*> (instance.effect.get()))
            warnings.add ("Couldn't load \"" + unresolved->getName() + juce::String::fromUTF8 ("\" \xe2\x80\x94 ") + unresolved->reason + " It has been kept and will be preserved when you save.");
    }
}
}

// What a save writes, taken from the document on the message thread.
struct DocumentIO::PreparedSave
{
    juce::File target;
    SourceAudio::SharedVersion source;
    double sampleRate = 44100.0;
    juce::var manifest;
    juce::var audio; // the manifest's audio member; its entry and codec follow the coding
    juce::var effects;
    juce::var notes;
    std::vector<StreamedAsset> assets;
};

// What a load read from the file on its way to the document: the archive, the manifest, the
// source's decoded audio and its overdub layers' audio.
struct DocumentIO::PreparedLoad
{
    juce::File file;
    std::unique_ptr<juce::ZipFile> zip;
    juce::var manifest;
    AudioDocument::DocumentState state;
    ProjectAssets assets;
};

namespace DocumentIO
{
std::shared_ptr<PreparedSave> prepareSave (const AudioDocument& doc, const juce::File& target, Selection selection)
{
    auto save = std::make_shared<PreparedSave>();
    save->target = target;
    save->source = doc.source.share();
    save->sampleRate = doc.sampleRate;
    save->audio = audioToVar (doc, {}, {});
    save->effects = effectsToVar (doc, save->assets);
    save->notes = notesToVar (doc.annotations);

    auto manifest = std::make_unique<juce::DynamicObject>();
    manifest->setProperty ("app", "DOR EZ");
    manifest->setProperty ("version", projectVersion);
    manifest->setProperty ("audio", save->audio);
    manifest->setProperty ("effects", save->effects);
    manifest->setProperty ("nextEffectId", doc.nextEffectId);
    manifest->setProperty ("annotations", save->notes);
    manifest->setProperty ("nextAnnotationId", nextNoteIdAfter (doc.annotations));
    manifest->setProperty ("beatGrid", beatGridToVar (doc.beatGrid));
    manifest->setProperty ("selection", makeObject ({ { "start", selection.start }, { "end", selection.end } }));
    save->manifest = manifest.release();
    return save;
}

bool writeSave (PreparedSave& save, juce::String& error)
{
    ArchiveBuilder archive;
    juce::String codec;
    // Coded from the source's pieces a block at a time, straight into the file: the save holds
    // no copy of the audio, coded or not, however long the document is.
    bool encoded = true;
    const auto audioEntry = archive.addStreamedAudio (save.source, save.sampleRate, "audio", codec, encoded);
    if (auto* audio = save.audio.getDynamicObject())
    {
        audio->setProperty ("entry", audioEntry);
        audio->setProperty ("codec", codec);
    }
    for (auto& asset : save.assets)
    {
        juce::String assetCodec;
        const auto name = archive.addStreamedAudio (std::move (asset.audio), asset.sampleRate, asset.prefix, assetCodec, encoded);
        if (auto* named = asset.namedIn.getDynamicObject())
            named->setProperty (assetEntryKey, name);
    }
    save.assets.clear();

    const auto text = juce::JSON::toString (save.manifest, false, 15);
    // Loading refuses a longer manifest as corrupt: such a file would never open again.
    if ((juce::int64) text.getNumBytesAsUTF8() > ProjectEntryReading::manifestLimit)
    {
        error = ManifestTooLarge::message (save.effects, save.notes, (juce::int64) text.getNumBytesAsUTF8());
        return false;
    }
    archive.add (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), manifestEntry, deflatedEntry);
    if (! archive.fitsTheFormat())
    {
        error = becauseOf (couldNotWrite, tooLargeForTheFormat);
        return false;
    }

    AtomicFileWriter out (save.target, 16384);
    if (! out.isOpen())
    {
        error = becauseOf (couldNotOpen, out.getFailureReason());
        return false;
    }
    const bool written = archive.writeTo (out.getStream());
    out.getStream().flush(); // what is still buffered counts as project data too
    if (! written || out.hasFailed())
    {
        error = out.hasFailed() ? becauseOf (couldNotWrite, out.getFailureReason()) : encoded ? couldNotWrite
                                                                                              : couldNotEncode;
        return false;
    }
    juce::String commitError;
    if (! out.commit (couldNotFinalize, commitError))
    {
        error = becauseOf (couldNotFinalize, out.getFailureReason());
        return false;
    }
    return true;
}

bool saveDocument (const AudioDocument& doc, const juce::File& target, Selection selection, juce::String& error)
{
    const auto save = prepareSave (doc, target, selection);
    return writeSave (*save, error);
}

// Reading without the guard against running out of memory, which prepareLoad adds.
static std::shared_ptr<PreparedLoad> prepareUnguarded (const juce::File& file, juce::String& error)
{
    // JUCE's file stream asserts when it is read without having opened; a folder or a missing
    // file is no project anyway.
    if (! file.existsAsFile())
    {
        error = notAProject;
        return nullptr;
    }
    auto load = std::make_shared<PreparedLoad>();
    load->file = file;
    load->zip = std::make_unique<juce::ZipFile> (file);
    auto& zip = *load->zip;
    if (zip.getNumEntries() == 0)
    {
        error = notAProject;
        return nullptr;
    }

    const auto manifestData = ProjectEntryReading::readEntry (zip, file.getSize(), manifestEntry, ProjectEntryReading::manifestLimit);
    if (manifestData.status != ProjectEntryReading::Entry::Status::read || manifestData.data.isEmpty())
    {
        error = manifestData.status == ProjectEntryReading::Entry::Status::tooLarge ? corruptManifest : missingManifest;
        return nullptr;
    }

    auto& manifest = load->manifest;
    if (! JsonText::parse (manifestData.data.getData(), manifestData.data.getSize(), manifest) || manifest.getDynamicObject() == nullptr || ! ProjectBounds::effectsWithinBounds (manifest["effects"]))
    {
        error = corruptManifest;
        return nullptr;
    }

    if (JsonText::toInt (manifest["version"], 0) != projectVersion)
    {
        error = newerVersion;
        return nullptr;
    }

    auto& state = load->state;
    AudioStorage::Buffer audio;
    juce::String noRoom;
    const auto decoded = decodeEntry (zip, textMember (manifest["audio"], "entry"), audio, state.sampleRate, noRoom);
    if (decoded != AudioCodec::Decoded::audio)
    {
        error = decoded == AudioCodec::Decoded::noRoom ? becauseOf (outOfMemory, noRoom) : juce::String (undecodableAudio);
        return nullptr;
    }
    state.storedAudio = std::move (audio);
    load->assets = decodeAssets (manifest, zip);
    return load;
}

static bool finishUnguarded (PreparedLoad& load, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                             juce::StringArray& warnings)
{
    auto& state = load.state;
    const auto& manifest = load.manifest;
    const auto audio = manifest["audio"];
    state.bitsPerSample = JsonText::toInt (audio["bitsPerSample"], 16);
    state.channelLayout = readLayout (audio, state.storedAudio->getNumChannels());
    state.downmix = readDownmix (audio);
    juce::StringArray settingWarnings;
    state.effects = readEffects (manifest, load.assets, plugins, settingWarnings);
    state.nextEffectId = ProjectIds::makeUnique (state.effects, JsonText::toInt (manifest["nextEffectId"], 1));
    state.annotations = readNotes (manifest);
    state.nextAnnotationId = ProjectIds::makeUnique (state.annotations, JsonText::toInt (manifest["nextAnnotationId"], 1));
    state.beatGrid = readBeatGrid (manifest);
    const auto selection = readSelection (manifest);

    doc.loadState (std::move (state));
    doc.file = load.file;
    selectionOut = selection;
    addEffectWarnings (doc, warnings);
    warnings.addArray (settingWarnings);
    return true;
}

std::shared_ptr<PreparedLoad> prepareLoad (const juce::File& file, juce::String& error)
{
    // Nothing may catch an exception from a worker's loop or JUCE's message loop: running out
    // of memory on a project would end the program.
    try
    {
        return prepareUnguarded (file, error);
    }
    catch (const std::bad_alloc&)
    {
        error = outOfMemory;
        return nullptr;
    }
}

bool finishLoad (PreparedLoad& load, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                 juce::StringArray& warnings, juce::String& error)
{
    try
    {
        return finishUnguarded (load, doc, plugins, selectionOut, warnings);
    }
    catch (const std::bad_alloc&)
    {
        error = outOfMemory;
        return false;
    }
}

bool loadDocument (const juce::File& file, AudioDocument& doc, PluginManager& plugins, Selection& selectionOut,
                   juce::StringArray& warnings, juce::String& error)
{
    const auto load = prepareLoad (file, error);
    return load != nullptr && finishLoad (*load, doc, plugins, selectionOut, warnings, error);
}
}
