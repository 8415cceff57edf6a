#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A document's untouched source audio.
//
// The rule: audio that exists is shared, never copied. The source is a list of pieces, each a
// range of a buffer that nobody writes once it is in a piece, and buffers are shared between
// versions. An edit makes a new version that reuses every piece it leaves alone and copies only
// the samples it changes (a replacement, a clip adapted to the document's rate or channels); a
// removal copies nothing. The clipboard, a paste, a Cut, Insert Silence (a piece without
// channels), an undo step and a snippet being kept hold shares of pieces, never copies of them,
// and a version that is no longer held releases only the buffers no other version uses. So an
// edit costs what it changes, not the length of the file, and no edit keeps a copy of the whole
// file: the whole file copied and pasted over itself holds at most 1.5 times its audio
// (resident, 180 minutes of 48 kHz stereo, release build), pasted beside itself no more of it.
// Readers and conversions read a range of the pieces a block at a time (Version::read,
// channelSamples) rather than copy a version out whole: the sample rate and channel conversions
// hold the version, their result and a few megabytes besides (SourceConversion). A version
// never changes, so any thread may read one it holds a share of.
//
// A version kept apart from its document holds only what it covers: once the clipboard's copy is
// the one holder of a buffer that one of its pieces covers less than half of (the document it
// came from closed or let go of it), a worker copies that piece into a buffer of its own and the
// clipboard takes the copy once it lands (AudioClipboard). So a short copy of a long file, once
// the file's tab is closed, holds at most what was copied, never the file; while the file is
// open the copy shares its audio and adds nothing; a copy of most of a file shares, as before.
// The message thread copies nothing for it.
//
// The two sizes are also kept as plain atomics, so the audio thread can read them while the
// message thread swaps the version.
class SourceAudio
{
public:
    using SharedBuffer = std::shared_ptr<const juce::AudioBuffer<float>>;

    // One immutable version of the source.
    class Version
    {
    public:
        Version() = default;
        // The whole of buffer as one piece; the buffer must never be written again.
        explicit Version (SharedBuffer buffer);
        // numSamples of silence in numChannels, as one piece without channels: nothing to
        // copy or clear.
        static std::shared_ptr<const Version> silence (int numChannels, int numSamples);

        int getNumChannels() const noexcept { return numChannels; }
        int getNumSamples() const noexcept { return numSamples; }
        float getSample (int channel, int sample) const noexcept;

        // Copies count samples of every channel from start into target at targetStart; target
        // needs this version's channels.
        void read (juce::AudioBuffer<float>& target, int targetStart, int start, int count) const;
        // count samples of channel from start: where they lie when one piece holds them all,
        // else copied into scratch, which holds count. Any number of threads may ask at once.
        const float* channelSamples (int channel, int start, int count, float* scratch) const;
        // The whole version as one new buffer.
        juce::AudioBuffer<float> toBuffer() const;
        // The buffer this version is, when it is exactly one whole buffer (nothing to copy).
        SharedBuffer whole() const;
        // The buffer that holds count samples from start in one piece, with every channel, and
        // where start lies in it: a reader of a range that lies within one piece needs no copy.
        // A null buffer when the range crosses pieces or lies outside this version.
        struct Held
        {
            SharedBuffer audio;
            int offset = 0;
        };
        Held holding (int start, int count) const;
        // count samples from start as a version of their own, sharing this one's buffers (what
        // an edit removed, kept by its undo step without a copy).
        std::shared_ptr<const Version> slice (int start, int count) const;
        // This version with count samples of buffer from offset after it, sharing both: how a
        // recording grows without copying what it recorded. buffer has this version's channels.
        std::shared_ptr<const Version> followedBy (const SharedBuffer& buffer, int offset, int count) const;
        // This version with each patch's audio in place of as many samples from its start: a
        // render's regions laid over the source's own pieces. Patches come sorted by start, do
        // not overlap, lie within this version and have its channels.
        struct Patch
        {
            int start = 0;
            SharedBuffer audio;
        };
        std::shared_ptr<const Version> withPatches (const std::vector<Patch>& patches) const;
        // count samples of every channel from start, as a buffer of their own (past the end
        // reads as silence).
        juce::AudioBuffer<float> copyRange (int start, int count) const;
        // How many distinct buffers the pieces read, and their bytes (for memory accounting).
        size_t bytesHeld() const;
        // The bytes in memory of the buffers that nothing but this version holds: what comes
        // back to the audio's budget once the version goes. A snapshot: other threads may take
        // or drop shares meanwhile.
        size_t bytesInMemoryOnlyItHolds() const;
        // Whether this version lays patches over another (a render): audio that nothing keeps
        // once a newer render replaces it, unlike a source's versions, which the history keeps.
        bool hasPatches() const noexcept { return patched; }
        // Whether a piece covers less than half of the buffer it reads.
        bool coversLittleOfItsBuffers() const noexcept;
        // Whether such a piece reads a buffer that nothing but this version holds: a copy of the
        // piece would let the rest of the buffer go. A snapshot, as bytesInMemoryOnlyItHolds.
        bool coversLittleOfBuffersOnlyItHolds() const;
        // This version with each such piece copied into a buffer of its own, a stretch at a time
        // with shouldStop asked between; null once it says true. A piece whose buffer something
        // else holds too stays shared: copying it would only add to what is held. Any thread.
        std::shared_ptr<const Version> compacted (const std::function<bool()>& shouldStop) const;
        // Whether both read the same buffers over the same ranges: the same audio, shared.
        bool sharesAllWith (const Version& other) const noexcept;
        size_t numPieces() const noexcept { return pieces.size(); }
        // Whether any piece lies in the disk cache (AudioStorage), where a read may wait for
        // the disk.
        bool readsFromDisk() const;
        // Whether [start, end) reads only buffers in memory. Real-time safe.
        bool inMemoryOver (int start, int end) const noexcept;
        // The first position of [start, end) where this version reads a sample in the disk cache
        // that earlier does not read from the same place; end when there is none. What a
        // playback read-ahead brought in for earlier serves this version up to there. Real-time
        // safe.
        int readsAsEarlierUntil (const Version& earlier, int start, int end) const noexcept;
        // The bytes of the distinct buffers in the disk cache that these versions read (a
        // document's source and its render share most of theirs).
        static size_t bytesOnDisk (const std::vector<const Version*>& versions);

    private:
        friend class SourceAudio;
        struct Piece
        {
            SharedBuffer audio;
            int offset = 0;
            int length = 0;
            bool onDisk = false; // set by append
        };

        // The first piece that holds position (or the end).
        size_t pieceAt (int position) const noexcept;
        // For each piece, whether it covers little of a buffer that only this version holds.
        std::vector<bool> piecesWorthCopying() const;
        void append (const Piece& piece);
        void appendRange (const Version& from, int start, int count);

        std::vector<Piece> pieces;
        std::vector<int> pieceStarts;
        int numChannels = 0;
        int numSamples = 0;
        bool patched = false;
    };
    using SharedVersion = std::shared_ptr<const Version>;

    SourceAudio();

    int getNumChannels() const noexcept { return numChannels.load (std::memory_order_relaxed); }
    int getNumSamples() const noexcept { return numSamples.load (std::memory_order_relaxed); }
    float getSample (int channel, int sample) const noexcept { return current->getSample (channel, sample); }

    // The current version: valid and unchanged whatever happens to the document later.
    SharedVersion share() const { return current; }
    const Version& version() const noexcept { return *current; }
    // A contiguous copy of the whole source.
    juce::AudioBuffer<float> toBuffer() const { return current->toBuffer(); }

    // Each of these makes a new version and returns the previous one, so the caller can release
    // it outside any lock it holds. Those that copy audio make it through AudioStorage and throw
    // AudioStorage::NoRoom, the source unchanged, when it has no room for it.
    // Takes over newAudio as the whole source.
    SharedVersion replace (juce::AudioBuffer<float>&& newAudio);
    // Shares a buffer that nobody writes any more (an undo step's audio, a recording's view).
    SharedVersion replace (SharedBuffer shared);
    // Goes back to an earlier version.
    SharedVersion replace (SharedVersion earlier);

    // Keeps the content and makes what is added silent.
    SharedVersion resize (int newNumChannels, int newNumSamples);

    // Replaces count samples from start with insertion, whose length may differ; channels the
    // insertion lacks are silent over it, and channels only the insertion has are silent
    // elsewhere. Copies only the insertion.
    SharedVersion splice (int start, int count, const juce::AudioBuffer<float>& insertion);
    // The same with a version's pieces as the insertion, shared rather than copied: putting
    // back what a removal took joins the pieces it was cut from again.
    SharedVersion spliceShared (int start, int count, const Version& insertion);
    // Overwrites the samples from start with audio, in the channels both have; stops at the end.
    SharedVersion overwrite (int start, const juce::AudioBuffer<float>& audio);

    // Samples the edits of this source have copied so far (each channel counted).
    juce::int64 getSamplesCopied() const noexcept { return samplesCopied; }

private:
    SharedVersion install (std::shared_ptr<Version> next);

    SharedVersion current;
    std::atomic<int> numChannels { 0 };
    std::atomic<int> numSamples { 0 };
    juce::int64 samplesCopied = 0;
};
