/*
 * Keeps a list of audio clips and effect chains in a folder: a JSON index plus one WAV file for
 * each audio entry. The constructor loads the index, and each change to the list goes through
 * commitChange, which rewrites the index and then calls onChanged. An index that cannot be
 * understood locks the store, so that nothing overwrites it. Slow clip writing is split in three:
 * beginClip reserves a name and file, writeClip fills the file and touches only the pending clip,
 * and finishClip adds the entry. The background calls read files on a worker and hand the result
 * back in a function that runs afterwards.
 */
#include "document/SnippetLibrary.h"

#include "document/AtomicFileWriter.h"
#include "document/AudioFileReading.h"
#include "document/ExactPcmWriter.h"
#include "document/JsonText.h"
#include "document/PlatformAudioFormat.h"

#include <sys/stat.h>

namespace
{
constexpr int storeVersion = 2;
constexpr int clipBitDepth = 24;

// The index names clip files inside the store; a name that could point elsewhere (a path, "."
// or "..") is not one the store wrote, and Remove would delete whatever it points at.
bool isBareFileName (const juce::String& name)
{
    // Both separators are refused on every platform: "kick.wav" passes, "../kick.wav" and
    // "a\\b.wav" do not.
    return name.isNotEmpty() && name != "." && name != ".." && ! name.containsAnyOf ("/\\");
}

// Opening a FIFO or a device for reading waits for a writer that may never come; only a
// regular file (or a link to one) is read.
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    // stat follows links, so a link is judged by its target; a missing file or a dangling link
    // makes it fail and counts as not regular.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

juce::var stepToVar (const Snippet::EffectStep& step)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("effectName", step.effectName);
    object->setProperty ("params", step.params);
    // Empty plugin fields are left out of the index. stepFromVar reads an absent property as an
    // empty string, so a step comes back the same.
    if (step.pluginXml.isNotEmpty())
        object->setProperty ("pluginXml", step.pluginXml);
    if (step.pluginState.isNotEmpty())
        object->setProperty ("pluginState", step.pluginState);
    // The var takes over the released object by reference counting, so nothing here deletes it.
    return object.release();
}

Snippet::EffectStep stepFromVar (const juce::var& object)
{
    Snippet::EffectStep step;
    step.effectName = object["effectName"].toString();
    step.params = object["params"];
    step.pluginXml = object["pluginXml"].toString();
    step.pluginState = object["pluginState"].toString();
    return step;
}

juce::var snippetToVar (const Snippet& snippet)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("type", snippet.type == 1 ? "effect" : "audio");
    object->setProperty ("name", snippet.name);
    if (snippet.type == 1)
    {
        juce::Array<juce::var> steps;
        for (const auto& step : snippet.steps)
            steps.add (stepToVar (step));
        object->setProperty ("effects", steps);
    }
    else
    {
        // Only the bare name is stored, and readEntry joins it to the store's current folder, so
        // the index holds no absolute paths.
        object->setProperty ("file", snippet.file.getFileName());
        object->setProperty ("sampleRate", snippet.sampleRate);
        object->setProperty ("frames", snippet.frames);
        object->setProperty ("channels", snippet.channels);
    }
    return object.release();
}

// Samples of every channel written between two stop checks.
constexpr int samplesPerWrite = 1 << 16;

// Writes numChannels of numSamples as a 24-bit WAV file that replaces nothing until every byte is
// on disk; writeBlock (writer, start, count) writes each block. A write that fails sets error to
// why; one stopped leaves it empty.
using BlockWriter = std::function<bool (juce::AudioFormatWriter& writer, int start, int count)>;
// The WAV writer lives in an inner scope because it has to be destroyed before commit. Each early
// return leaves without committing, so a file already at that path stays as it was.
bool writeClipFile (const juce::File& file, int numChannels, int numSamples, double sampleRate,
                    const std::function<bool()>& shouldStop, const BlockWriter& writeBlock, juce::String& error)
{
    const juce::String writeFailure ("Could not write the clip.");
    AtomicFileWriter out (file, AtomicFileWriter::audioFileBufferSize);
    if (! out.isOpen())
    {
        error = out.saysWhy (out.getOpenError());
        return false;
    }
    {
        juce::WavAudioFormat wav;
        auto stream = out.createStreamForOwner();
        // createWriterFor takes the stream over only when it succeeds. Until the release below,
        // the unique_ptr still owns it and deletes it if no writer came back.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, clipBitDepth, {}, 0));
        if (writer == nullptr)
        {
            error = writeFailure;
            return false;
        }
        stream.release(); // the writer owns it now
        for (int start = 0; start < numSamples; start += samplesPerWrite)
        {
            if (shouldStop != nullptr && shouldStop())
                return false;
            // The last block is the remainder: 150000 samples are written as 65536, 65536 and
            // 18928.
            if (! writeBlock (*writer, start, std::min (samplesPerWrite, numSamples - start)))
            {
                error = out.saysWhy (writeFailure);
                return false;
            }
        }
    } // deleting the writer finishes the header; the stream records whether that worked
    if (out.commit (writeFailure, error))
        return true;
    error = out.saysWhy (error);
    return false;
}
}

SnippetLibrary::SnippetLibrary (juce::File root) : rootFolder (std::move (root))
{
    registerAudioFormats (formats);
    // The folder is made before the index is looked for; a new, empty one then loads as an empty,
    // unlocked store.
    directory().createDirectory();
    loadIndex();
}

juce::File SnippetLibrary::directory() const
{
    if (rootFolder != juce::File())
        return rootFolder;
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("DOR EZ")
        .getChildFile ("snippets");
}

juce::File SnippetLibrary::indexFile() const
{
    return directory().getChildFile ("index.json");
}

void SnippetLibrary::loadIndex()
{
    // All three are reset first, so a second load neither doubles the entries nor keeps an old
    // lock.
    snippets.clear();
    loadError.clear();
    indexLocked = false;

    const auto file = indexFile();
    // No index at all is a normal first run and not an error: the list stays empty and saving
    // stays allowed.
    if (! file.exists())
        return;

    // Locking goes with every refusal. The list is empty at that point, so a save would replace
    // the user's unread index with an empty one.
    const auto refuse = [this] (const juce::String& sentence)
    {
        loadError = sentence;
        indexLocked = true;
    };

    juce::MemoryBlock data;
    juce::var index;
    // The order matters: the file type is checked before anything opens the file, and the parsed
    // value is known to be an object before its properties are asked for.
    if (! isRegularFile (file) || ! file.loadFileAsData (data) || ! JsonText::parse (data.getData(), data.getSize(), index) || index.getDynamicObject() == nullptr || ! index.getDynamicObject()->hasProperty ("version"))
    {
        refuse ("The snippets index is missing, corrupt, or has no version.");
        return;
    }

    // A version that gives no usable number falls back to 0 and is refused below as not
    // upgradable, while 3 is refused here as newer than 2.
    const int version = JsonText::toInt (index["version"], 0);
    if (version > storeVersion)
    {
        refuse ("The snippets store was written by a newer version of the app (store v" + juce::String (version) + ", this app understands v" + juce::String (storeVersion) + ").");
        return;
    }
    if (version < 1 || ! upgradeIndex (index, version))
    {
        refuse ("The snippets store (v" + juce::String (version) + ") could not be upgraded.");
        return;
    }

    if (const auto* entries = index["snippets"].getArray())
        for (const auto& entry : *entries)
            readEntry (entry);
}

void SnippetLibrary::readEntry (const juce::var& entry)
{
    Snippet snippet;
    // The second argument is the name used when the entry has none.
    snippet.name = entry.getProperty ("name", "Snippet").toString();

    if (entry["type"].toString() == "effect")
    {
        snippet.type = 1;
        if (const auto* steps = entry["effects"].getArray())
        {
            for (const auto& step : *steps)
                snippet.steps.push_back (stepFromVar (step));
        }
        else
        {
            // A store of version 1 kept one effect per entry, in the entry itself.
            snippet.steps.push_back (stepFromVar (entry));
        }
        snippets.push_back (std::move (snippet));
        return;
    }

    const auto fileName = entry["file"].toString();
    // An entry with an unusable name, or whose file is gone, is skipped by itself; the rest of the
    // index still loads.
    if (! isBareFileName (fileName))
        return;
    snippet.file = directory().getChildFile (fileName);
    if (! isRegularFile (snippet.file))
        return;
    snippet.sampleRate = entry.getProperty ("sampleRate", 44100.0);
    snippet.frames = JsonText::toInt64 (entry["frames"], 0);
    snippet.channels = JsonText::toInt (entry["channels"], 0);
    snippets.push_back (std::move (snippet));
}

// Writes the whole list each time, always in the current version's shape, so a store read as
// version 1 becomes version 2 at its first change.
void SnippetLibrary::saveIndex() const
{
    if (indexLocked)
        return;

    juce::Array<juce::var> list;
    for (const auto& snippet : snippets)
        list.add (snippetToVar (snippet));

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("version", storeVersion);
    root->setProperty ("snippets", list);
    // JUCE's line break is CR LF on every platform.
    const auto text = juce::JSON::toString (juce::var (root.release()), false, 15);
    // When writeIndex is set it replaces the file writing below altogether and gets the finished
    // text.
    if (writeIndex)
    {
        writeIndex (indexFile(), text);
        return;
    }

    AtomicFileWriter out (indexFile());
    if (! out.isOpen())
        return;
    // The byte count leaves out the terminating zero, so the file ends with the JSON text itself.
    out.getStream().write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::String error;
    out.commit ("Could not write the snippets index.", error);
}

bool SnippetLibrary::upgradeIndex (juce::var&, int fromVersion)
{
    // The index itself needs no rewriting: readEntry accepts the version 1 shape, where an effect
    // entry has no "effects" array.
    return fromVersion == 1 || fromVersion == 2;
}

// Takes the lowest free number, so gaps are reused: with "Snippet 1" and "Snippet 3" in the list
// it gives "Snippet 2". Names reserved by clips still being written count as taken.
juce::String SnippetLibrary::nextDefaultName() const
{
    for (int n = 1;; ++n)
    {
        const auto candidate = "Snippet " + juce::String (n);
        if (std::none_of (snippets.begin(), snippets.end(), [&] (const Snippet& s)
                          { return s.name == candidate; }) &&
            ! isPendingName (candidate))
            return candidate;
    }
}

bool SnippetLibrary::isPendingName (const juce::String& name) const
{
    return std::any_of (pendingClips.begin(), pendingClips.end(), [&name] (const std::weak_ptr<PendingClip>& pending)
                        {
                            const auto clip = pending.lock();
                            // An expired entry locks to null and reserves nothing, so a clip that
                            // was dropped without finishClip frees its name and file by itself.
                            return clip != nullptr && clip->name == name; });
}

bool SnippetLibrary::isPendingFile (const juce::File& file) const
{
    return std::any_of (pendingClips.begin(), pendingClips.end(), [&file] (const std::weak_ptr<PendingClip>& pending)
                        {
                            const auto clip = pending.lock();
                            return clip != nullptr && clip->file == file; });
}

// Appends a number from 2 up until no other snippet has the name: "Kick", then "Kick 2", then
// "Kick 3". excludeIndex is the snippet being renamed, whose own name must not count against it;
// -1 excludes none.
juce::String SnippetLibrary::uniqueName (const juce::String& name, int excludeIndex) const
{
    const auto taken = [&] (const juce::String& candidate)
    {
        for (int i = 0; i < (int) snippets.size(); ++i)
            if (i != excludeIndex && snippets[(size_t) i].name == candidate)
                return true;
        return false;
    };
    if (! taken (name))
        return name;
    for (int n = 2;; ++n)
        if (const auto candidate = name + " " + juce::String (n); ! taken (candidate))
            return candidate;
}

juce::File SnippetLibrary::uniqueFileFor (const juce::String& name) const
{
    auto base = juce::File::createLegalFileName (name);
    // The last dot and what follows are cut, so "loop.wav" becomes "loop.wav" again and not
    // "loop.wav.wav". A name such as "v1.2" loses its ".2" too; only the file name is affected,
    // not the snippet's name.
    if (base.containsChar ('.'))
        base = base.upToLastOccurrenceOf (".", false, false);
    if (base.isEmpty())
        base = "clip";

    const auto folder = directory();
    auto file = folder.getChildFile (base + ".wav");
    // A pending clip's file may not be on disk yet, so checking the disk alone could give two
    // clips the same path. The second "loop" gets "loop_2.wav".
    for (int n = 2; file.exists() || isPendingFile (file); ++n)
        file = folder.getChildFile (base + "_" + juce::String (n) + ".wav");
    return file;
}

// Writes the clip on the calling thread and returns its index in the list, or -1 when the store is
// locked, the buffer is empty or the write fails. The entry is added only after the file is
// committed, so the index never names a half-written clip.
int SnippetLibrary::addFromBuffer (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    if (indexLocked || audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
        return -1;

    directory().createDirectory();
    const auto file = uniqueFileFor (name.isEmpty() ? juce::String ("clip") : name);
    juce::String error;
    const auto written = writeClipFile (
        file, audio.getNumChannels(), audio.getNumSamples(), sampleRate, {}, [&audio] (juce::AudioFormatWriter& writer, int start, int count)
        { return ExactPcmWriter::write (writer, audio, start, count); },
        error);
    if (! written)
        return -1;

    Snippet snippet;
    snippet.type = 0;
    // An unnamed clip is called after the file it got, so a second one becomes "clip_2".
    snippet.name = name.isEmpty() ? file.getFileNameWithoutExtension() : name;
    snippet.file = file;
    snippet.sampleRate = sampleRate;
    snippet.frames = audio.getNumSamples();
    snippet.channels = audio.getNumChannels();
    snippets.push_back (std::move (snippet));
    commitChange();
    return (int) snippets.size() - 1;
}

// Reserves a name and a file for a clip to be written later. The library keeps only a weak
// pointer, so the reservation lasts as long as the caller holds the returned one. Null when the
// store is locked.
std::shared_ptr<SnippetLibrary::PendingClip> SnippetLibrary::beginClip (const juce::String& name)
{
    if (indexLocked)
        return nullptr;
    pendingClips.erase (std::remove_if (pendingClips.begin(), pendingClips.end(), [] (const std::weak_ptr<PendingClip>& pending)
                                        { return pending.expired(); }),
                        pendingClips.end());
    directory().createDirectory();
    auto clip = std::make_shared<PendingClip>();
    // The name and file are chosen before the clip joins pendingClips; otherwise its own
    // reservation would make them look taken.
    clip->name = name.isEmpty() ? nextDefaultName() : name;
    clip->file = uniqueFileFor (clip->name);
    pendingClips.push_back (clip);
    return clip;
}

// Changes only the pending clip and its file, never the list or the index, which is what lets it
// run on a worker. Empty audio answers false without setting a failure text.
bool SnippetLibrary::writeClip (PendingClip& clip, const SourceAudio::Version& audio, double sampleRate,
                                const std::function<bool()>& shouldStop)
{
    if (audio.getNumSamples() == 0 || audio.getNumChannels() == 0)
        return false;
    // The clip's pieces are read a block at a time: keeping a long clip copies none of it whole.
    juce::AudioBuffer<float> block (audio.getNumChannels(), std::min (samplesPerWrite, audio.getNumSamples()));
    const auto written = writeClipFile (
        clip.file, audio.getNumChannels(), audio.getNumSamples(), sampleRate, shouldStop,
        [&audio, &block] (juce::AudioFormatWriter& writer, int start, int count)
        {
            audio.read (block, 0, start, count);
            return ExactPcmWriter::write (writer, block, 0, count);
        },
        clip.failure);
    if (! written)
        return false;
    clip.sampleRate = sampleRate;
    clip.frames = audio.getNumSamples();
    clip.channels = audio.getNumChannels();
    // Set last, once the file is committed; finishClip adds nothing to the list without it.
    clip.written = true;
    return true;
}

int SnippetLibrary::finishClip (const std::shared_ptr<PendingClip>& clip)
{
    if (clip == nullptr)
        return -1;
    // The reservation is dropped before the checks below, so a clip that failed or was stopped
    // gives back its name and file as well.
    pendingClips.erase (std::remove_if (pendingClips.begin(), pendingClips.end(), [&clip] (const std::weak_ptr<PendingClip>& pending)
                                        { return pending.lock() == clip; }),
                        pendingClips.end());
    if (! clip->written || indexLocked)
        return -1;

    Snippet snippet;
    snippet.type = 0;
    // Only a snippet renamed meanwhile can have taken the name.
    snippet.name = uniqueName (clip->name, -1);
    snippet.file = clip->file;
    snippet.sampleRate = clip->sampleRate;
    snippet.frames = clip->frames;
    snippet.channels = clip->channels;
    snippets.push_back (std::move (snippet));
    commitChange();
    return (int) snippets.size() - 1;
}

int SnippetLibrary::addFromFile (const juce::File& file)
{
    AudioFileReading::Audio audio;
    juce::String error;
    if (! AudioFileReading::readFile (formats, file, audio, error) || audio.samples->getNumSamples() == 0)
        return -1;
    return addFromBuffer (file.getFileNameWithoutExtension(), *audio.samples, audio.sampleRate);
}

int SnippetLibrary::addEffect (const juce::String& name, std::vector<Snippet::EffectStep> steps)
{
    if (indexLocked || steps.empty())
        return -1;

    directory().createDirectory();
    Snippet snippet;
    snippet.type = 1;
    snippet.name = name.isEmpty() ? nextDefaultName() : name;
    snippet.steps = std::move (steps);
    snippets.push_back (std::move (snippet));
    commitChange();
    return (int) snippets.size() - 1;
}

// Later snippets move down by one, so indices callers kept from before the call no longer match.
void SnippetLibrary::remove (int index)
{
    if (indexLocked || ! isValidIndex (index))
        return;

    const auto& snippet = snippets[(size_t) index];
    // Only a file of the store itself is ever deleted.
    if (snippet.type == 0 && snippet.file.getParentDirectory() == directory())
        snippet.file.deleteFile();
    snippets.erase (snippets.begin() + index);
    commitChange();
}

void SnippetLibrary::rename (int index, const juce::String& newName)
{
    if (indexLocked || ! isValidIndex (index))
        return;

    auto& snippet = snippets[(size_t) index];
    auto name = newName.trim();
    // A blank new name keeps the old one, or takes a default name if the old one was empty too.
    if (name.isEmpty())
        name = snippet.name.isEmpty() ? nextDefaultName() : snippet.name;
    // Renaming the second snippet to "Kick" while the first has that name gives "Kick 2".
    const auto unique = uniqueName (name, index);
    // Without a real change nothing is saved and onChanged is not called.
    if (unique == snippet.name)
        return;
    snippet.name = unique;
    commitChange();
}

namespace
{
// Why the snippet has no audio file to read, in the user's words; empty when it has one.
juce::String fileMissing (const Snippet& snippet)
{
    if (snippet.type == 0 && isRegularFile (snippet.file))
        return {};
    // An effect snippet ends here as well, since it has no audio to read.
    return "The snippet's file is missing: " + snippet.file.getFullPathName();
}

// A file read through formats; error says why it gave no audio.
bool readAudio (juce::AudioFormatManager& formats, const juce::File& file, AudioFileReading::Audio& audio, juce::String& error)
{
    if (! AudioFileReading::readFile (formats, file, audio, error))
        return false;
    // A file that can be read but holds no samples counts as a failure, with a sentence of its own
    // because the reader reported none.
    if (audio.samples != nullptr && audio.samples->getNumSamples() > 0)
        return true;
    error = "There is no audio in " + file.getFullPathName() + ".";
    return false;
}

// The same on the worker, which asks its own formats.
bool readOnWorker (const juce::File& file, AudioFileReading::Audio& audio, juce::String& error)
{
    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    return readAudio (formats, file, audio, error);
}

SourceAudio::SharedVersion asVersion (AudioStorage::Buffer&& samples)
{
    return std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (samples)));
}
}

// Reads on the calling thread. On failure it returns null with the reason in failure and leaves
// sampleRateOut untouched; on success failure is empty, whatever it held before.
SourceAudio::SharedVersion SnippetLibrary::loadAudio (const Snippet& snippet, double& sampleRateOut, juce::String& failure) const
{
    AudioFileReading::Audio audio;
    failure = fileMissing (snippet);
    if (failure.isNotEmpty() || ! readAudio (formats, snippet.file, audio, failure))
        return nullptr;
    failure.clear();
    sampleRateOut = audio.sampleRate;
    return asVersion (std::move (audio.samples));
}

// A missing file is reported at once, before this call returns; otherwise loaded is called later
// from the function the job returns. Callers must cope with both.
void SnippetLibrary::loadAudioInBackground (const Snippet& snippet, Loaded loaded)
{
    if (const auto missing = fileMissing (snippet); missing.isNotEmpty())
    {
        loaded (nullptr, snippet.sampleRate, missing);
        return;
    }
    // The file and rate are copied because the snippet is a reference that may not outlive the
    // call. A failed read reports the snippet's stored rate, a good one the rate found in the
    // file.
    reads.add ([file = snippet.file, rate = snippet.sampleRate, loaded = std::move (loaded)]() -> std::function<void()>
               {
                   AudioFileReading::Audio audio;
                   juce::String error;
                   if (! readOnWorker (file, audio, error))
                       return [loaded, rate, error]
                       { loaded (nullptr, rate, error); };
                   return [loaded, audio = asVersion (std::move (audio.samples)), rate = audio.sampleRate]
                   { loaded (audio, rate, {}); }; });
}

void SnippetLibrary::addFromFileInBackground (const juce::File& file, Added added)
{
    // The reservation is made before the job is queued, so adding "kick.wav" twice in a row gives
    // two separate files, "kick.wav" and "kick_2.wav". Both functions below hold the clip, which
    // keeps the reservation alive.
    auto clip = beginClip (file.getFileNameWithoutExtension());
    if (clip == nullptr)
    {
        if (added != nullptr)
            added (-1, {});
        return;
    }
    ++addsUnderway;
    reads.add ([this, file, clip, added = std::move (added)]() -> std::function<void()>
               {
                   AudioFileReading::Audio audio;
                   juce::String readError;
                   // If reading fails, nothing is written and the clip stays unwritten, so
                   // finishClip answers -1. The stop check lets a long write end when its thread
                   // is asked to exit.
                   if (readOnWorker (file, audio, readError))
                       writeClip (*clip, *asVersion (std::move (audio.samples)), audio.sampleRate, []
                                  { return juce::Thread::currentThreadShouldExit(); });
                   // The index changes only here, on the message thread.
                   return [this, clip, added, readError]
                   {
                       --addsUnderway;
                       const auto index = finishClip (clip);
                       if (added != nullptr)
                           added (index, readError.isNotEmpty() ? readError : clip->failure);
                   }; });
}

// Saves before notifying, so a listener that looks at the store finds the save already attempted.
void SnippetLibrary::commitChange()
{
    saveIndex();
    if (onChanged)
        onChanged();
}
