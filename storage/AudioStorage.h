#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <stdexcept>
#include <vector>

// Full-length audio buffers whose every sample the caller is about to write. Clearing them
// first would only add a pass over the memory, and fresh pages cost far more to touch than the
// work done in them: large allocations map their pages in one call before the first touch.
//
// The budget. All the audio the program holds in memory (sources, renders, undo steps, the
// clipboard, conversions' results) is made here, and together it stays within one budget
// (AudioBudget): half the machine's memory (/proc/meminfo's MemTotal, or DOREZ_MEMORY_MB read
// as the machine's memory in megabytes), and, whenever audio is added, no more than what is
// held then plus what the machine has available (MemAvailable) less a reserve of 512 MB, so
// that other programs' use shrinks it instead of the kernel ending one of them. An atomic
// counts the bytes: a buffer adds its bytes while it lives in memory and gives them back when
// it is freed. Memory first: what fits in the budget never touches the disk.
//
// The rest lives on disk (AudioDiskCache): a buffer the budget has no room for has its channels
// in a shared mapping of a nameless file of the cache, whose pages count as the kernel's file
// pages, not the program's anonymous memory: the kernel writes them back and drops them under
// pressure and reads them in again on demand. Why this and not a block cache of our own: every
// reader (effects, views, exports, conversions, playback) keeps reading plain float pointers
// with no copy in or out and no lookup per block, and the kernel's page cache already is a
// bounded, least-recently-used cache of blocks with read-ahead. Only playback must not wait for
// a page: the engine reads ahead of the playhead on a thread of its own (AudioEngine).
//
// The rule: the store is the one owner of audio longer than a block. Whatever makes such audio
// (a file opened or decoded, a render, an edit, a recording, a preview, a clip) makes it here,
// nothing hands a whole-length buffer out of it (into a plain value, onto the heap, beside the
// budget), and everything reads it from here a block at a time: a copy made elsewhere is memory
// the budget never sees and the disk cache cannot take over.
//
// Such a buffer is only valid inside its handle: nothing may setSize() it, copy it by value or
// move it out of the shared_ptr, since it refers to memory the handle's deleter unmaps (and
// JUCE's setSize on a referring buffer would reallocate it on the heap, out of the budget).
// shorten() is the one way to make one hold fewer samples.
namespace AudioStorage
{
// Owns a buffer and its memory: freeing it gives its bytes back to the budget, or unmaps its file.
using Buffer = std::shared_ptr<juce::AudioBuffer<float>>;

// Neither the budget nor the disk cache had room; what() says so in the user's words.
class NoRoom : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A buffer of numChannels by numSamples unset samples: in memory within the budget, else in the
// disk cache. Throws NoRoom when neither can hold it (the disk full, the cache unusable).
Buffer allocate (int numChannels, int numSamples);
// As allocate, but in memory the pages are only advised, not mapped: for a caller that maps them
// a stretch at a time with stop checks between (BlockwiseStorage).
Buffer allocateUnmapped (int numChannels, int numSamples);
// As allocateUnmapped, for a buffer that takes the place of buffers holding replacedBytes in
// memory, which give their pages back as it is filled (a decoder joining its blocks): in memory
// where it fits once they have gone (counted from the start, beyond the budget until they go),
// so that what fits in memory once never goes to the disk for want of room twice.
Buffer allocateReplacing (int numChannels, int numSamples, std::size_t replacedBytes);
// Takes over a buffer made elsewhere (a decoder's output): kept as it is where the budget has
// room, else copied into the disk cache and freed. Throws NoRoom as allocate does.
Buffer adopt (juce::AudioBuffer<float>&& buffer);
// Takes over a buffer made elsewhere as it is, in memory, counted in the budget even beyond it
// (a document's audio handed over whole, which a copy to disk would only hold up).
Buffer keep (juce::AudioBuffer<float>&& buffer);
// Makes buffer, made by allocate, hold its first numSamples samples only (no copy; the memory
// it gives up stays counted until the buffer goes).
void shorten (juce::AudioBuffer<float>& buffer, int numSamples);
// Throws NoRoom, before anything is written, when buffers of these bytes, made one after another
// (memory first, each buffer the budget cannot hold on disk), would not all fit: an action checks
// its whole need at its start, so that it is refused rather than failing half-way.
void requireRoomFor (const std::vector<std::size_t>& bufferBytes);
// Whether buffer's samples lie in the disk cache.
bool isOnDisk (const juce::AudioBuffer<float>& buffer);
// A buffer object of its own over buffer's samples, which keeps buffer alive and lies on disk
// where it does: for readers that must share no member with the one thread writing buffer (a
// recording read while it grows).
std::shared_ptr<const juce::AudioBuffer<float>> shareForReading (const Buffer& buffer);

// How a new allocation's pages are taken. Huge pages make a long buffer's page faults hundreds
// of times fewer where the process takes memory back a moment after freeing it (the buffers an
// editing session replaces one after another). Where the memory lay idle for a few seconds, a
// virtual machine's host may have taken it back, and clearing it then costs the same or less
// as huge pages than as small ones (measured idle on the build machine: ten minutes of stereo,
// 0.30-0.39 s against 0.33-0.44 s), so every full-length buffer takes them; small pages are
// for what must not hold more than it touches.
enum class Pages
{
    small,
    huge
};

// A buffer of this size with unset samples, on the heap and outside the budget: for callers that
// keep their buffers by value.
juce::AudioBuffer<float> makeUninitialised (int numChannels, int numSamples, Pages pages);

// Resizes buffer for a complete overwrite: keeps its own allocation where that is large
// enough, else takes one with a sixteenth more room, so that the inserts and pastes of an
// editing session keep reusing the full-length buffers already in circulation; clears nothing.
void prepareForOverwrite (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, Pages pages);

// Makes target an exact copy of source, through prepareForOverwrite.
void copyInto (juce::AudioBuffer<float>& target, const juce::AudioBuffer<float>& source, Pages pages);
}
