#pragma once

#include "storage/AudioStorage.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Every audio file or blob that enters the program comes from outside and may be damaged or
// crafted. All reading goes through here: a header is checked before anything is sized from
// it, lengths come from the bytes actually present, and running out of memory is a refusal.
namespace AudioFileReading
{
// The most channels a document holds: juce::AudioChannelSet numbers discrete channels from
// 128 within a type whose values end at 255. Every registered reader handles this many.
constexpr int maxChannels = 128;

// The most frames a document holds: its buffers count samples in an int.
constexpr juce::int64 maxFrames = 2147483647;

// Rates the effects, the engine and the converters work at.
constexpr double lowestSampleRate = 1000.0;
constexpr double highestSampleRate = 768000.0;

struct Audio
{
    // Made by AudioStorage (within the memory budget, or in the disk cache): keep it in its
    // handle and read it from there (the rule in AudioStorage.h).
    AudioStorage::Buffer samples = std::make_shared<juce::AudioBuffer<float>>();
    double sampleRate = 0.0;
    int bitsPerSample = 0;
    juce::AudioChannelSet layout;
    bool truncated = false; // the data ended before the length its header declared
};

enum class Outcome
{
    read,     // out holds the audio
    notAudio, // no registered format recognised the data
    refused,  // recognised, but damaged, out of range or too large; reason says why
    tooLong,  // recognised and sound, but longer than maxFrames; reason states the limit
    noRoom    // neither the memory budget nor the disk cache holds the audio; reason says why
};

// The limit in the program's words, as every refusal that meets it states it: "DOR EZ holds at
// most 2,147,483,647 frames per file (12 h 25 min at 48 kHz)"; mostFrames where a smaller
// limit stands in for it.
juce::String framesLimit (double sampleRate, juce::int64 mostFrames = maxFrames);
// "48 kHz", "44.1 kHz".
juce::String kiloHertz (double sampleRate);
// Why a recording of frames at sampleRate cannot open, in the program's words; frames below
// zero for a stream that counts none and went on past the limit.
juce::String tooLongToOpen (juce::int64 frames, double sampleRate);
// Why a document cannot change its rate to newSampleRate, where it would have frames.
juce::String tooLongToResample (juce::int64 frames, double newSampleRate);

// Opens the stream with the manager's formats and reads all of it into out.
// out is replaced only on success. reason is empty unless there is more to say than
// "could not read" (too many channels, too many frames, no room for the audio in memory or on
// disk).
Outcome readStream (juce::AudioFormatManager& formats, std::unique_ptr<juce::InputStream> stream,
                    Audio& out, juce::String& reason);

// A file the user opened: a truncated file gives the frames it holds (none: refused).
// On failure error is "Could not read: " + the full path, followed by the reason if any;
// a recording longer than a document holds is refused with the limit alone (tooLongToOpen).
bool readFile (juce::AudioFormatManager& formats, const juce::File& file, Audio& out, juce::String& error);

// A blob the program wrote itself (project audio): any truncation is a failure.
bool readBlock (juce::AudioFormatManager& formats, const juce::MemoryBlock& data, Audio& out);
}
