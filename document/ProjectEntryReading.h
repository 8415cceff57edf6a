#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// Reads entries of a project archive without trusting the sizes the archive declares: a few
// megabytes of deflated zeros inflate to gigabytes. Each entry may inflate only to what its
// content can need, and reading stops as soon as it passes that bound. The manifest is read into
// memory; the audio is decoded from a stream of its entry, so that the entry is never held.
namespace ProjectEntryReading
{
// The manifest is text the program writes; this is far beyond any real one.
constexpr juce::int64 manifestLimit = juce::int64 (4) << 20;

// Room for headers, metadata chunks and codec framing beyond the samples themselves.
constexpr juce::int64 audioAllowance = juce::int64 (1) << 20;

// An audio entry whose header declares no length (a format the program does not write, or a
// FLAC stream that leaves its length open) is read up to this much.
constexpr juce::int64 undeclaredAudioLimit = juce::int64 (64) << 20;

// How far an audio entry beginning with these bytes may reach: a WAV file to the end of its
// declared data chunk (at most 32-bit samples, so never more than the document those samples
// make), a FLAC stream to twice the memory of the float samples its declared length decodes to
// (room for its framing at any block size), both plus the allowance; anything else to the
// undeclared limit. Never 4 GiB or more, which no entry of the archive format holds.
juce::int64 audioLimit (const void* firstBytes, size_t size);

struct Entry
{
    enum class Status
    {
        read,     // data holds the whole entry
        missing,  // no entry of that name, or it cannot be opened
        tooLarge, // it inflated past its bound; nothing of it is kept
    };

    Status status = Status::missing;
    juce::MemoryBlock data;
};

// The named entry (exact, case-sensitive name) of an archive of archiveBytes (0 when not known:
// nothing is reserved ahead), read in chunks up to limit bytes. Running out of memory throws std::bad_alloc to the caller, which knows what
// to tell the user.
Entry readEntry (juce::ZipFile& zip, juce::int64 archiveBytes, const juce::String& name, juce::int64 limit);

struct EntryStream
{
    Entry::Status status = Entry::Status::missing;
    std::unique_ptr<juce::InputStream> stream; // when read: the entry from its first byte
};

// The named audio entry as a stream to decode from, once it is known to end within audioLimit
// of its first bytes (tooLarge, without a stream, when it reaches past that). The stream's total
// length is what the entry really holds, whatever the archive declares, since a decoder sizes
// its audio from it. Nothing of the entry is held beyond one chunk.
EntryStream openAudioEntry (juce::ZipFile& zip, const juce::String& name);
}
