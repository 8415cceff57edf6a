/*
 * Turns audio in memory into an encoded file, predicts how large that file will be, and plays a
 * lossy encoding back for listening. All exports meet in the exportToFile that takes a version: it
 * wraps the audio in an ExportReader and lets the target's extension choose the MP3 encoder, the
 * AAC encoder or a JUCE writer over an AtomicFileWriter. The WAV and AIFF estimates run through
 * the same depth, channel order and writer helpers as the export, so changes to those helpers
 * reach both. A preview chains the parts: estimate, room check, export to a temporary file,
 * decode. Failures return false with a message in error.
 */
#include "document/AudioExport.h"

#include "document/AacEncoder.h"
#include "document/AtomicFileWriter.h"
#include "document/AudioFileReading.h"
#include "document/ExactPcmWriter.h"
#include "document/ExportReader.h"
#include "document/FileChannelOrder.h"
#include "document/FlacFileWriter.h"
#include "document/Mp3Encoder.h"
#include "document/PlatformAudioFormat.h"
#include "storage/AudioDiskCache.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace
{
// Both tables are indexed by quality setting and hold rates for two channels; estimateFileSize
// scales them by half the channel count. Its clamps to 0-10 and 0-9 match the table lengths, so a
// table and its clamp must change together.
constexpr int q2kbps[] = { 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 500 };
constexpr int v2kbps[] = { 245, 225, 190, 175, 165, 130, 115, 100, 85, 65 };

// Gives ".WAV" and "wav" the same name, "wav". Only one leading dot is removed.
juce::String normalisedFormat (const juce::String& format)
{
    const auto lower = format.toLowerCase();
    return lower.startsWithChar ('.') ? lower.substring (1) : lower;
}

// The caller's buffer read in place: a version whose share owns nothing.
SourceAudio::Version readInPlace (const juce::AudioBuffer<float>& audio)
{
    // The aliasing constructor keeps the address without a control block, so nothing is ever
    // deleted through it. The caller's buffer must therefore outlive the version; the overloads
    // here use it only for the length of one call.
    return SourceAudio::Version (SourceAudio::SharedBuffer (std::shared_ptr<void>(), &audio));
}

// Expects a lower-case extension with its dot, unlike the names normalisedFormat returns. MP3 and
// AAC give null here because exportToFile sends them to their own encoders first.
std::unique_ptr<juce::AudioFormat> formatForExtension (const juce::String& ext)
{
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<FlacFileFormat>();
    if (ext == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}

juce::AudioChannelSet writerLayout (const juce::AudioChannelSet& layout, int numChannels)
{
    const int n = std::max (numChannels, 1);
    // A layout that does not fit the channel count is replaced. A six-channel source folded to
    // stereo still brings its six-channel layout in the options; with n = 2 the sizes differ, and
    // the canonical stereo set is used.
    return layout.size() == n ? layout : juce::AudioChannelSet::canonicalChannelSet (n);
}

// WAV and Vorbis fix the order of their channels; the other formats take the buffer's.
FileChannelOrder::Mapping channelOrderFor (const juce::String& ext, const juce::AudioChannelSet& layout)
{
    if (ext == ".wav")
        return FileChannelOrder::forWav (layout);
    if (ext == ".ogg")
        return FileChannelOrder::forVorbis (layout);
    return FileChannelOrder::unchanged (layout);
}

// JUCE 7 only builds a writer from a layout the format knows; other formats take the count.
juce::AudioFormatWriter* createWriter (juce::AudioFormat& format, juce::OutputStream* stream, double rate,
                                       const juce::AudioChannelSet& layout, int bits, int quality)
{
    if (format.isChannelLayoutSupported (layout))
        return format.createWriterFor (stream, rate, layout, bits, {}, quality);
    return format.createWriterFor (stream, rate, (unsigned int) layout.size(), bits, {}, quality);
}

bool writeInFileOrder (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& audio, int count,
                       const FileChannelOrder::Mapping& order)
{
    // A mapping made for another channel count cannot be applied to this block, so the samples
    // then go out in buffer order, as they do when no reordering is needed.
    if (order.isIdentity() || (int) order.sourceChannels.size() != audio.getNumChannels())
        return ExactPcmWriter::write (writer, audio, 0, count);
    std::vector<float*> channels;
    return ExactPcmWriter::write (writer, FileChannelOrder::inFileOrder (audio, order, channels), 0, count);
}

bool writeWithJuceFormat (juce::AudioFormat& format, const juce::String& ext, const ExportReader& reader,
                          const juce::File& file, const AudioExport::ExportOptions& options, juce::String& error)
{
    // Only Ogg has a quality setting here; the other formats are given 0.
    const int quality = ext == ".ogg" ? std::clamp (options.oggQuality, 0, 10) : 0;
    // The writer is created from order.layout, so that the speaker labels and the reordered
    // samples come from the same mapping.
    const auto order = channelOrderFor (ext, writerLayout (options.layout, reader.getNumChannels()));
    const int bits = AudioExport::chooseBitDepth (options.bitsPerSample, format.getPossibleBitDepths());
    const juce::String writeFailure ("Failed to write audio data.");

    AtomicFileWriter out (file, AtomicFileWriter::audioFileBufferSize);
    if (! out.isOpen())
    {
        error = out.saysWhy (out.getOpenError());
        return false;
    }
    {
        auto stream = out.createStreamForOwner();
        std::unique_ptr<juce::AudioFormatWriter> writer (createWriter (format, stream.get(), reader.getSampleRate(), order.layout, bits, quality));
        // A format that cannot create a writer leaves the stream with its caller, so the
        // unique_ptr must keep it until this check has passed; releasing it earlier would leak it
        // here.
        if (writer == nullptr)
        {
            error = "Could not create a " + format.getFormatName() + " writer.";
            return false;
        }
        stream.release(); // the writer owns it now

        const auto written = reader.forEachBlock ([&] (const juce::AudioBuffer<float>& block, int count)
                                                  { return writeInFileOrder (*writer, block, count, order); });
        if (! written)
        {
            // forEachBlock answers false both for a failed write and for a stop request, so the
            // thread's exit flag decides which message is given. Returning here skips commit, and
            // an existing target stays as it was.
            error = juce::Thread::currentThreadShouldExit() ? juce::String ("The export was stopped.") : out.saysWhy (writeFailure);
            return false;
        }
    } // deleting the writer finishes the file; the stream records whether that worked
    if (out.commit (writeFailure, error))
        return true;
    error = out.saysWhy (error);
    return false;
}

// The bytes a PCM writer puts around the samples, measured by letting it write an empty file.
std::optional<juce::int64> pcmHeaderBytes (juce::AudioFormat& format, double rate, const juce::AudioChannelSet& layout, int bits)
{
    // Uses the same createWriter as the export, so the measured header includes whatever the
    // chosen layout and depth add to it.
    juce::MemoryBlock block;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (createWriter (format, stream.get(), rate, layout, bits, 0));
        if (writer == nullptr)
            return {};
        stream.release();
    }
    // Read only after the scope above has closed: the writer completes its header when deleted,
    // and the memory stream trims the block to the bytes written when it goes. Before that the
    // block could be the wrong size.
    return (juce::int64) block.getSize();
}

// WAV and AIFF sizes follow from the writer: its header, the samples at the depth it really
// writes, and a pad byte after an odd amount of data.
AudioExport::SizeEstimate pcmFileSize (const juce::String& ext, double rate, juce::int64 frames, int numChannels,
                                       const AudioExport::ExportOptions& options, juce::int64 usualHeader)
{
    // Dereferenced without a check, so ext must be one that formatForExtension knows; the callers
    // pass ".wav" and ".aiff".
    const auto format = formatForExtension (ext);
    const int bits = AudioExport::chooseBitDepth (options.bitsPerSample, format->getPossibleBitDepths());
    // One second of 24-bit stereo at 48000 Hz is 48000 * 2 * 3 = 288000 bytes. Starting with
    // frames keeps the product in 64 bits.
    const juce::int64 dataBytes = frames * numChannels * (bits / 8);
    const auto order = channelOrderFor (ext, writerLayout (options.layout, numChannels));
    // Three mono frames at 24 bits make 9 data bytes, so dataBytes & 1 adds one and 10 are counted
    // after the header. Without a measured header the caller's usual one stands in, and the result
    // is not marked exact.
    if (const auto header = pcmHeaderBytes (*format, rate, order.layout, bits))
        return { *header + dataBytes + (dataBytes & 1), true };
    return { usualHeader + dataBytes, false };
}

Mp3Encoder::Settings mp3Settings (const AudioExport::ExportOptions& options)
{
    Mp3Encoder::Settings settings;
    // Any mode other than 0 or 1 is taken as variable bit rate.
    settings.mode = (options.mp3Mode == 0 || options.mp3Mode == 1) ? options.mp3Mode : 2;
    settings.bitrateKbps = options.mp3BitrateKbps;
    settings.vbrQuality = options.mp3VbrQuality;
    settings.fullStereo = options.mp3FullStereo;
    return settings;
}

juce::int64 bytesAtKbps (double seconds, double kbps)
{
    // One kbps is 1000 bits, or 125 bytes, a second: 10 seconds at 192 kbps give 10 * 192 * 125 =
    // 240000 bytes.
    return (juce::int64) (seconds * kbps * 125.0);
}
}

namespace AudioExport
{
// exportToFile and estimateFileSize do not consult this list. A format added here also needs a
// branch in each of them, or it is offered and then refused, with an estimate of 0 bytes.
juce::StringArray writableExtensions()
{
    return { "wav", "aiff", "aif", "flac", "ogg", "mp3", "m4a", "aac" };
}

bool isWritableExtension (const juce::String& extension)
{
    return writableExtensions().contains (normalisedFormat (extension));
}

bool isLossyExtension (const juce::String& extension)
{
    return juce::StringArray { "mp3", "ogg", "m4a", "aac" }.contains (normalisedFormat (extension));
}

// Asked for 20 with 8, 16, 24 and 32 offered, the nearest distance is 4; the last depth, 32, is 12
// away, so the loop returns 16, the first at distance 4. With only 16 and 24 offered, the last one
// ties and 24 is returned.
int chooseBitDepth (int requested, const juce::Array<int>& offered)
{
    if (offered.isEmpty() || offered.contains (requested))
        return requested;

    int nearestDistance = std::numeric_limits<int>::max();
    for (int depth : offered)
        nearestDistance = std::min (nearestDistance, std::abs (depth - requested));
    if (std::abs (offered.getLast() - requested) == nearestDistance)
        return offered.getLast();
    for (int depth : offered)
        if (std::abs (depth - requested) == nearestDistance)
            return depth;
    return requested;
}

bool exportToFile (const SourceAudio::Version& audio, double sampleRate, int,
                   const juce::File& file, const ExportOptions& options, juce::String& error)
{
    const auto ext = file.getFileExtension().toLowerCase();
    const ExportReader reader (audio, sampleRate, options);
    // For encoders that cannot work block by block. An empty result means the read was stopped,
    // and error is already set by then.
    const auto wholeAudio = [&reader, &error]() -> std::optional<juce::AudioBuffer<float>>
    {
        auto all = reader.readAll();
        if (! all)
            error = "The export was stopped.";
        return all;
    };

    // The encoder is handed the reader's block loop as a callback, so it pulls converted blocks
    // itself and the whole audio is not gathered first.
    if (ext == ".mp3")
        return Mp3Encoder::encodeToFile (
            reader.getNumChannels(), reader.getLength(), [&reader] (const Mp3Encoder::UseBlock& use)
            { return reader.forEachBlock (use); },
            reader.getSampleRate(), mp3Settings (options), file, error);

    if (ext == ".m4a" || ext == ".aac")
    {
        // Asked before wholeAudio, so that an unsupported platform does not first convert and hold
        // the entire recording.
        if (! AacEncoder::isSupported())
        {
            error = "AAC export is only available on macOS.";
            return false;
        }
        const auto all = wholeAudio();
        return all && AacEncoder::encodeToFile (*all, reader.getSampleRate(), options.aacBitrateKbps, file, error);
    }

    const auto format = formatForExtension (ext);
    if (format == nullptr)
    {
        error = "Unsupported export format: " + ext;
        return false;
    }
    return writeWithJuceFormat (*format, ext, reader, file, options, error);
}

bool exportToFile (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   const juce::File& file, const ExportOptions& options, juce::String& error)
{
    return exportToFile (readInPlace (audio), sampleRate, bitsPerSample, file, options, error);
}

bool writePrepared (const PreparedExport& prepared, juce::String& error)
{
    if (prepared.audio == nullptr)
    {
        error = "Nothing to export.";
        return false;
    }
    return exportToFile (*prepared.audio, prepared.sampleRate, prepared.bitsPerSample, prepared.target, prepared.options, error);
}

SizeEstimate estimateFileSize (double sampleRate, juce::int64 numSamples, int numChannels,
                               const juce::String& format, const ExportOptions& options)
{
    // Returns 0 bytes, not exact, and keeps the division below from meeting a zero rate.
    if (sampleRate <= 0.0 || numSamples < 1)
        return {};

    const auto name = normalisedFormat (format);
    const int channels = std::max (options.numChannels > 0 ? options.numChannels : numChannels, 1);
    // Taken at the source rate, since resampling changes the number of frames but not the
    // duration. The bit rate estimates rest on this, the PCM and FLAC ones on frames.
    const double seconds = (double) numSamples / sampleRate;
    const double targetRate = options.sampleRate > 0.0 ? options.sampleRate : sampleRate;
    // The length the export's rate conversion really produces.
    const auto frames = AudioConvert::resampledLength (numSamples, sampleRate, targetRate);

    if (name == "wav")
        return pcmFileSize (".wav", targetRate, frames, channels, options, 44);
    if (name == "aiff" || name == "aif")
        return pcmFileSize (".aiff", targetRate, frames, channels, options, 54);
    // Assumes FLAC keeps 55% of the PCM bytes, at no more than 24 bits: 48000 stereo frames at 24
    // bits are 288000 bytes, estimated at about 158400.
    if (name == "flac")
        return { (juce::int64) ((double) (frames * channels * (std::min (options.bitsPerSample, 24) / 8)) * 0.55), false };
    // The factor 0.5 turns the table's stereo rate into a rate per channel. Ten seconds of mono at
    // quality 6 count as 5 * 192 * 125 = 120000 bytes, plus the fixed 4096.
    if (name == "ogg")
        return { bytesAtKbps (seconds * channels * 0.5, q2kbps[std::clamp (options.oggQuality, 0, 10)]) + 4096, false };
    if (name == "mp3")
    {
        if (options.mp3Mode == 2)
            return { bytesAtKbps (seconds * channels * 0.5, v2kbps[std::clamp (options.mp3VbrQuality, 0, 9)]), false };
        // Even at a constant bit rate the frame count, frame padding and the Info frame make the
        // file differ from the nominal rate.
        return { bytesAtKbps (seconds, options.mp3BitrateKbps), false };
    }
    // The AAC rate covers all channels together, so the channel count plays no part.
    if (name == "m4a" || name == "aac")
        return { bytesAtKbps (seconds, options.aacBitrateKbps) + 61440, false };
    return {};
}

bool encodeForPreview (const SourceAudio::Version& audio, double sampleRate, int bitsPerSample,
                       const juce::String& format, const ExportOptions& options,
                       AudioStorage::Buffer& decodedOut, double& decodedRateOut,
                       juce::int64& encodedBytesOut, juce::String& error)
{
    // Cleared first, so a failure before the encoding is done reports 0. A failure while decoding
    // leaves the real encoded size in place.
    encodedBytesOut = 0;
    // The encoded file lies with the cached audio: it counts against the disk's reserve like the
    // decoded preview beside it, and a program that never reached its normal exit leaves it to
    // the next start's removal of stale folders rather than in the system's temporary folder.
    const auto need = estimateFileSize (sampleRate, audio.getNumSamples(), audio.getNumChannels(), format, options);
    if (const auto refusal = AudioDiskCache::roomFor (need.bytes); refusal.isNotEmpty())
    {
        error = "Not enough room for the preview: " + refusal;
        return false;
    }
    // The temporary file takes its extension from the name given here, and exportToFile chooses
    // the encoder by that extension. It is deleted on every way out of this function.
    const juce::TemporaryFile temporary (AudioDiskCache::processFolder().getChildFile ("preview." + normalisedFormat (format)));
    if (! exportToFile (audio, sampleRate, bitsPerSample, temporary.getFile(), options, error))
        return false;
    encodedBytesOut = temporary.getFile().getSize();

    juce::AudioFormatManager formats;
    registerAudioFormats (formats);
    AudioFileReading::Audio decoded;
    juce::String reason;
    const auto outcome = AudioFileReading::readStream (formats, temporary.getFile().createInputStream(), decoded, reason);
    // readStream also gives this outcome when the file could not be opened, because it is then
    // handed a null stream.
    if (outcome == AudioFileReading::Outcome::notAudio)
    {
        error = "Could not decode the encoded preview.";
        return false;
    }
    // What was just encoded is complete: a short or failed read is an error, not a preview.
    if (outcome != AudioFileReading::Outcome::read || decoded.truncated)
    {
        error = "Could not read: " + temporary.getFile().getFullPathName();
        return false;
    }
    // The decoded outputs are assigned only after every check has passed, so a failed preview
    // leaves the caller's earlier audio and rate untouched.
    decodedOut = std::move (decoded.samples);
    decodedRateOut = decoded.sampleRate;
    return true;
}

bool encodeForPreview (const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                       const juce::String& format, const ExportOptions& options,
                       AudioStorage::Buffer& decodedOut, double& decodedRateOut,
                       juce::int64& encodedBytesOut, juce::String& error)
{
    return encodeForPreview (readInPlace (audio), sampleRate, bitsPerSample, format, options, decodedOut, decodedRateOut, encodedBytesOut, error);
}
}
