#pragma once

#include "document/AudioConvert.h"
#include "storage/AudioStorage.h"
#include "storage/SourceAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Writes a buffer to a file in the format its extension names, after the channel and rate
// conversions the options ask for; estimates file sizes and encodes previews of lossy settings.
// Every format is written through an AtomicFileWriter: an existing target is replaced only once
// the new file is complete, and a target that is a folder is refused. Surround channels are
// written in the order and with the speaker labels of the file format (WAV masks, Vorbis order).
namespace AudioExport
{
struct ExportOptions
{
    double sampleRate = 0.0;          // 0 or less keeps the source rate
    int numChannels = 0;              // 0 or less keeps the source count
    juce::AudioChannelSet layout;     // the source's layout
    AudioConvert::DownmixMap downmix; // stereo fold of a multichannel source
    int bitsPerSample = 24;           // WAV, AIFF, FLAC, Ogg
    int oggQuality = 6;               // 0-10
    int mp3Mode = 0;                  // 0 constant, 1 average, 2 variable bit rate
    int mp3BitrateKbps = 192;
    int mp3VbrQuality = 2;      // 0 (best) to 9
    bool mp3FullStereo = false; // plain instead of joint stereo
    int aacBitrateKbps = 192;
};

struct SizeEstimate
{
    juce::int64 bytes = 0;
    bool exact = false;
};

// "wav", "aiff", "aif", "flac", "ogg", "mp3", "m4a", "aac".
juce::StringArray writableExtensions();
bool isWritableExtension (const juce::String& extension);
bool isLossyExtension (const juce::String& extension);

// The depth written for a request: the request when the format offers it (or lists none),
// else the nearest offered depth; a tie goes to the last offered depth when it is among the
// nearest, else to the earliest of them.
int chooseBitDepth (int requested, const juce::Array<int>& offered);

// What an export to WAV, AIFF, FLAC or Ogg holds besides the audio it reads, however long that
// is: one block of framesPerBlock frames of the source's channels and one of the file's, and,
// when the rate changes, one stretch of the conversion (about 4 Mi input frames plus its margins,
// and its output) in the file's channels; then the coder's own buffers. Rates that are not whole
// numbers of hertz apart convert in one stretch, and AAC takes the whole converted audio.
constexpr int framesPerBlock = 1 << 15;

// bitsPerSample is the source's depth; the depth written always comes from the options. The
// audio is read a block at a time, the channel and rate conversions made as it goes.
bool exportToFile (const SourceAudio::Version& audio, double sampleRate, int bitsPerSample,
                   const juce::File& file, const ExportOptions& options, juce::String& error);
// The same for audio in one buffer.
bool exportToFile (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   const juce::File& file, const ExportOptions& options, juce::String& error);

// An export taken apart, so that a long file is encoded and written off the message thread:
// everything the file will hold, taken where the audio lives, then written on any thread by
// writePrepared, without the document it came from.
struct PreparedExport
{
    SourceAudio::SharedVersion audio; // kept alive however long the export takes
    double sampleRate = 0.0;
    int bitsPerSample = 0; // the source's depth
    juce::File target;
    ExportOptions options;
};

// exportToFile for a prepared export; false with error set for one without audio.
bool writePrepared (const PreparedExport& prepared, juce::String& error);

// format: an extension with or without its dot, any case. Exact for WAV and AIFF (taken from
// what their writers write); the compressed formats are estimates.
SizeEstimate estimateFileSize (double sampleRate, juce::int64 numSamples, int numChannels,
                               const juce::String& format, const ExportOptions& options);

// Exports to a temporary file and decodes it again, so that a lossy setting can be heard. The
// version is read block by block, as an export reads it; the decoded audio goes into the store
// (memory within the budget, else the disk cache), as long as the audio is.
bool encodeForPreview (const SourceAudio::Version& audio, double sampleRate, int bitsPerSample,
                       const juce::String& format, const ExportOptions& options,
                       AudioStorage::Buffer& decodedOut, double& decodedRateOut,
                       juce::int64& encodedBytesOut, juce::String& error);
bool encodeForPreview (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                       const juce::String& format, const ExportOptions& options,
                       AudioStorage::Buffer& decodedOut, double& decodedRateOut,
                       juce::int64& encodedBytesOut, juce::String& error);
}
