#pragma once

#include "document/BackgroundReads.h"
#include "storage/SourceAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

// One reusable snippet: an audio clip kept as a 24-bit WAV file in the store folder, or a chain
// of effect steps that the shell turns back into effects.
struct Snippet
{
    // One step of a chain, kept exactly as captured; the store never interprets it.
    struct EffectStep
    {
        juce::String effectName;
        juce::var params;
        juce::String pluginXml;   // a hosted plug-in's description; empty for a built-in effect
        juce::String pluginState; // Base64; empty when none
    };

    int type = 0; // 0 audio clip, 1 effect chain
    juce::String name;
    juce::File file; // audio clips only
    double sampleRate = 44100.0;
    juce::int64 frames = 0;
    int channels = 0;
    std::vector<EffectStep> steps; // effect chains only
};

// The user's snippets on disk: one folder holding index.json, which lists every snippet in
// order, and the clip files beside it. Every change is written through to the index at once
// and then announced through onChanged. Message thread only.
class SnippetLibrary
{
public:
    // Called after every successful add, remove and rename, once the index has been written.
    std::function<void()> onChanged;
    // Replaces the index file with its new text at once; whether it did. Empty: the library's
    // own write, which waits for the disk before the new index takes the old one's place. The
    // window sets one that leaves that wait to another thread.
    using IndexWriter = std::function<bool (const juce::File& index, const juce::String& text)>;
    IndexWriter writeIndex;

    // An empty root means the default folder in the user's application data.
    explicit SnippetLibrary (juce::File root = {});

    juce::File directory() const;
    juce::File indexFile() const;

    void loadIndex();
    void saveIndex() const;
    static bool upgradeIndex (juce::var& index, int fromVersion);

    juce::String nextDefaultName() const;
    juce::String uniqueName (const juce::String& name, int excludeIndex) const;
    juce::File uniqueFileFor (const juce::String& name) const;

    // The new snippet's index, or -1.
    int addFromBuffer (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate);

    // A clip written on a worker, in three steps: begun here (its name and file are kept from
    // other snippets' from then on, until it is finished or its last share goes), written on
    // the worker, finished here.
    struct PendingClip
    {
        juce::String name;
        juce::File file;
        // Set by writeClip; failure says why the clip could not be written (empty when it was,
        // or when the write was stopped).
        bool written = false;
        juce::String failure;
        double sampleRate = 44100.0;
        juce::int64 frames = 0;
        int channels = 0;
    };
    // Null while the store is locked (nothing can be added).
    std::shared_ptr<PendingClip> beginClip (const juce::String& name);
    // Any thread, one per clip: writes audio (a share of the pieces captured) as the clip's file,
    // which replaces nothing until it is complete; gives up between blocks once shouldStop says
    // so. Whether it was written.
    static bool writeClip (PendingClip& clip, const SourceAudio::Version& audio, double sampleRate,
                           const std::function<bool()>& shouldStop = {});
    // The written clip as a new snippet: its index, or -1 (null, or not written).
    int finishClip (const std::shared_ptr<PendingClip>& clip);
    int addFromFile (const juce::File& file);
    int addEffect (const juce::String& name, std::vector<Snippet::EffectStep> steps);

    void remove (int index);
    void rename (int index, const juce::String& newName);

    // The snippet's audio decoded into the budgeted storage, as a version of its own, and its
    // rate; null (the rate untouched) when it cannot be read, failure then saying why in the
    // user's words (else empty). Decodes here: the window reads through loadAudioInBackground.
    SourceAudio::SharedVersion loadAudio (const Snippet& snippet, double& sampleRateOut, juce::String& failure) const;

    // The same two for the window, on the library's worker: a long file never holds it. loaded
    // is told the snippet's audio as a version of its own (null when it cannot be read), added
    // the new snippet's index (or -1), on the message thread while the library lives; failure
    // then says why, in the user's words (empty for a store that is locked, which its pane says).
    using Loaded = std::function<void (SourceAudio::SharedVersion audio, double sampleRate, const juce::String& failure)>;
    void loadAudioInBackground (const Snippet& snippet, Loaded loaded);
    using Added = std::function<void (int index, const juce::String& failure)>;
    void addFromFileInBackground (const juce::File& file, Added added = {});
    // Whether a read asked in the background has not been told yet.
    bool isReading() const noexcept { return reads.isBusy(); }
    // Whether a file asked to be added has not been told yet: until then it is not in the store.
    bool isAddingFiles() const noexcept { return addsUnderway > 0; }

private:
    juce::File rootFolder;

public:
    std::vector<Snippet> snippets;
    // Empty when the index loaded cleanly, else the sentence the shell shows once at start.
    juce::String loadError;

private:
    mutable juce::AudioFormatManager formats;
    // Set while the index on disk could not be read: writing the list (empty then) over it
    // would wipe the user's library, so nothing is written until it loads.
    bool indexLocked = false;

    // Clips begun and not yet finished.
    std::vector<std::weak_ptr<PendingClip>> pendingClips;
    int addsUnderway = 0;

    bool isValidIndex (int index) const { return index >= 0 && index < (int) snippets.size(); }
    bool isPendingName (const juce::String& name) const;
    bool isPendingFile (const juce::File& file) const;
    void readEntry (const juce::var& entry);
    void commitChange();

    // Last: the reads stop before anything they use goes.
    BackgroundReads reads;

    JUCE_DECLARE_NON_COPYABLE (SnippetLibrary)
};
