#include "document/PlatformAudioFormat.h"

#include "document/AudioFileReading.h"
#include "document/CheckedPcmFormats.h"
#include "document/LibavFunctions.h"
#include "storage/BlockwiseStorage.h"
#include "storage/HugePages.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

namespace
{
constexpr int ioBufferSize = 32768;

// Below this probe score libavformat is guessing: an MP3 or ADTS stream needs a run of
// consecutive valid frames to reach it, which noise does not have.
constexpr int lowestProbeScore = AVPROBE_SCORE_EXTENSION / 2;

// libavformat reads through these callbacks from the JUCE stream.
int readFromStream (void* opaque, uint8_t* buffer, int size)
{
    const int read = static_cast<juce::InputStream*> (opaque)->read (buffer, size);
    return read > 0 ? read : AVERROR_EOF;
}

int64_t seekInStream (void* opaque, int64_t offset, int whence)
{
    auto* stream = static_cast<juce::InputStream*> (opaque);
    const auto total = stream->getTotalLength();
    if (whence == AVSEEK_SIZE)
        return total >= 0 ? total : -1;

    juce::int64 position = offset;
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            position += stream->getPosition();
            break;
        case SEEK_END:
            if (total < 0)
                return -1;
            position += total;
            break;
        default:
            return -1;
    }
    return (position >= 0 && stream->setPosition (position)) ? position : -1;
}

bool isAcceptedContainer (const AVInputFormat* format)
{
    if (format == nullptr || format->name == nullptr)
        return false;
    const juce::StringArray names (juce::StringArray::fromTokens (format->name, ",", {}));
    for (const auto* accepted : { "mov", "mp4", "m4a", "aac", "caf", "mp3", "flac", "ogg" })
        if (names.contains (accepted))
            return true;
    return false;
}

// Owns every libav object of one decode and frees them in the right order.
struct Decoding
{
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;

    ~Decoding()
    {
        libav::av_frame_free (&frame);
        libav::av_packet_free (&packet);
        libav::swr_free (&resampler);
        libav::avcodec_free_context (&codec);
        libav::avformat_close_input (&format);
        if (io != nullptr)
            libav::av_freep (&io->buffer);
        libav::avio_context_free (&io);
    }
};

// Decoded samples go straight into the budgeted storage (AudioStorage: memory within the budget,
// else the disk cache), never into a heap buffer the length of the file. Room is made once from
// the duration the container declares (bounded by what the bytes could plausibly hold, since a
// header is never trusted); what a file holds beyond it goes into blocks of bounded size, joined
// into one buffer at the end.
struct Segment
{
    AudioStorage::Buffer audio;
    int used = 0;      // frames decoded into it
    int populated = 0; // frames whose pages are mapped already (in memory only)
    bool onDisk = false;
};

Segment segmentOf (int numChannels, int numFrames)
{
    auto audio = AudioStorage::allocateUnmapped (numChannels, numFrames);
    const bool onDisk = AudioStorage::isOnDisk (*audio);
    return { std::move (audio), 0, 0, onDisk };
}

struct DecodedAudio
{
    std::vector<Segment> segments; // the room first, then the blocks beyond it
    AudioStorage::Buffer samples;  // all of it in one buffer, once decoding is done
    int numChannels = 0;
    int length = 0; // frames decoded so far
    double sampleRate = 0.0;
    int sampleFormat = -1; // of the first frame; every later frame must match it
    unsigned int bitsPerSample = 32;
    bool endedEarly = false;
    // Longer than a document holds: the frames counted, or maxFrames + 1 for a stream that
    // counts none and went on past it. Nothing is kept then.
    juce::int64 refusedLength = 0;
    bool lengthUncounted = false;
};

bool openInput (Decoding& d, juce::InputStream& input)
{
    auto* ioBuffer = static_cast<unsigned char*> (libav::av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;
    d.io = libav::avio_alloc_context (ioBuffer, ioBufferSize, 0, &input, readFromStream, nullptr, seekInStream);
    if (d.io == nullptr)
    {
        libav::av_free (ioBuffer);
        return false;
    }
    d.format = libav::avformat_alloc_context();
    if (d.format == nullptr)
        return false;
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (libav::avformat_open_input (&d.format, nullptr, nullptr, nullptr) < 0)
        return false; // the context is freed by the failed open
    return isAcceptedContainer (d.format->iformat) && d.format->probe_score >= lowestProbeScore && libav::avformat_find_stream_info (d.format, nullptr) >= 0;
}

int openDecoder (Decoding& d)
{
    const AVCodec* decoder = nullptr;
    const int streamIndex = libav::av_find_best_stream (d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr)
        return -1;
    d.codec = libav::avcodec_alloc_context3 (decoder);
    if (d.codec == nullptr || libav::avcodec_parameters_to_context (d.codec, d.format->streams[streamIndex]->codecpar) < 0 || libav::avcodec_open2 (d.codec, decoder, nullptr) < 0 || d.codec->ch_layout.nb_channels <= 0 || d.codec->ch_layout.nb_channels > AudioFileReading::maxChannels || d.codec->sample_rate < AudioFileReading::lowestSampleRate || d.codec->sample_rate > AudioFileReading::highestSampleRate)
        return -1;
    d.packet = libav::av_packet_alloc();
    d.frame = libav::av_frame_alloc();
    return (d.packet != nullptr && d.frame != nullptr) ? streamIndex : -1;
}

// The frames the container counts (a FLAC STREAMINFO's total, an MP4's duration), or 0 where it
// counts none or only estimates from the bit rate.
juce::int64 countedFrames (const Decoding& d, int streamIndex)
{
    const auto* stream = d.format->streams[streamIndex];
    if (d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return 0;
    return libav::av_rescale_q (stream->duration, stream->time_base, AVRational { 1, d.codec->sample_rate });
}

// What stands for a recording too long to open: its format and length, no samples.
DecodedAudio refusedAsTooLong (const Decoding& d, juce::int64 frames, bool uncounted)
{
    DecodedAudio refused;
    refused.numChannels = d.codec->ch_layout.nb_channels;
    refused.sampleRate = d.codec->sample_rate;
    refused.refusedLength = frames;
    refused.lengthUncounted = uncounted;
    return refused;
}

// A stream that counts no frames and goes on past what a document holds: refused with the limit;
// nothing decoded is kept.
void refuseAsUncountedPastLimit (DecodedAudio& out)
{
    out.refusedLength = AudioFileReading::maxFrames + 1;
    out.lengthUncounted = true;
}

// More frames than any real file decodes from one byte (a silent FLAC aside, which then grows).
constexpr juce::int64 mostFramesPerByte = 16;
constexpr int leastRoom = 1 << 16;

// The frames to make room for before decoding: the declared duration, never more than the
// data could hold, and never so much that asking for it fails.
int framesToReserve (const Decoding& d, int streamIndex, juce::int64 streamBytes)
{
    const auto* stream = d.format->streams[streamIndex];
    const AVRational perSample { 1, d.codec->sample_rate };
    juce::int64 declared = 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        declared = libav::av_rescale_q (stream->duration, stream->time_base, perSample);
    else if (d.format->duration != AV_NOPTS_VALUE && d.format->duration > 0)
        declared = libav::av_rescale_q (d.format->duration, AVRational { 1, AV_TIME_BASE }, perSample);
    if (streamBytes > 0)
        declared = std::min (declared, streamBytes * mostFramesPerByte);
    // A little over, so that padding decoded past the declared end does not grow the buffer.
    return (int) std::clamp<juce::int64> (declared + 8192, leastRoom, std::numeric_limits<int>::max());
}

// The samples a block beyond the room holds, every channel counted: tens of megabytes.
constexpr size_t samplesPerBlock = 1u << 23;

// Room is reserved from a duration that may be overstated, and pages never written take no
// memory, so pages in memory are mapped a stretch at a time just ahead of the decoding; those of
// the disk cache come in as they are written.
constexpr int framesPopulatedAhead = 1 << 22;

void populateAhead (Segment& segment, int end)
{
    auto& audio = *segment.audio;
    if (end <= segment.populated || segment.onDisk)
        return;
    const auto ahead = std::min (audio.getNumSamples(), std::max (end, segment.populated + framesPopulatedAhead));
    for (int c = 0; c < audio.getNumChannels(); ++c)
        hugepages::populate (audio.getWritePointer (c, segment.populated), (size_t) (ahead - segment.populated));
    segment.populated = ahead;
}

// The segment the next count frames go into, in one piece: the last one where it has room for
// them, else a new block. Throws AudioStorage::NoRoom when neither memory nor disk holds it.
Segment& roomFor (DecodedAudio& out, int count)
{
    if (out.segments.empty() || out.segments.back().used + count > out.segments.back().audio->getNumSamples())
    {
        const auto blockFrames = (int) std::max<size_t> (samplesPerBlock / (size_t) out.numChannels, (size_t) count);
        out.segments.push_back (segmentOf (out.numChannels, blockFrames));
    }
    auto& segment = out.segments.back();
    populateAhead (segment, segment.used + count);
    return segment;
}

// Converts every frame to planar float at its own rate; libswresample handles every sample
// format but planar float, which is copied as it is.
bool appendFrame (Decoding& d, DecodedAudio& out)
{
    const int numChannels = out.numChannels;
    // The converter is set up for the first frame; a stream that changes shape midway is damaged.
    if (out.sampleFormat < 0)
    {
        // The first frame has the final word on the rate (HE-AAC doubles the core rate).
        if (d.frame->sample_rate < AudioFileReading::lowestSampleRate || d.frame->sample_rate > AudioFileReading::highestSampleRate)
            return false;
        out.sampleRate = d.frame->sample_rate;
        out.sampleFormat = d.frame->format;
    }
    if (d.frame->ch_layout.nb_channels != numChannels || d.frame->sample_rate != (int) out.sampleRate || d.frame->format != out.sampleFormat)
        return false;

    const int count = d.frame->nb_samples;
    if (count <= 0)
        return true;
    if ((juce::int64) out.length + count > AudioFileReading::maxFrames)
    {
        refuseAsUncountedPastLimit (out);
        return false;
    }
    auto& segment = roomFor (out, count);
    auto& audio = *segment.audio;

    if (d.frame->format == AV_SAMPLE_FMT_FLTP)
    {
        for (int c = 0; c < numChannels; ++c)
            std::memcpy (audio.getWritePointer (c, segment.used), d.frame->extended_data[c], (size_t) count * sizeof (float));
        segment.used += count;
        out.length += count;
        return true;
    }

    if (d.resampler == nullptr)
    {
        AVChannelLayout layout;
        libav::av_channel_layout_default (&layout, numChannels);
        AVChannelLayout inputLayout;
        libav::av_channel_layout_default (&inputLayout, numChannels);
        const auto format = (AVSampleFormat) d.frame->format;
        if (libav::swr_alloc_set_opts2 (&d.resampler, &layout, AV_SAMPLE_FMT_FLTP, d.frame->sample_rate,
                                        &inputLayout, format, d.frame->sample_rate, 0, nullptr) < 0 ||
            libav::swr_init (d.resampler) < 0)
            return false;
    }

    std::vector<uint8_t*> planes ((size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
        planes[(size_t) c] = reinterpret_cast<uint8_t*> (audio.getWritePointer (c, segment.used));
    const int converted = libav::swr_convert (d.resampler, planes.data(), count,
                                              const_cast<const uint8_t**> (d.frame->extended_data), count);
    if (converted < 0)
        return false;
    segment.used += converted;
    out.length += converted;
    return true;
}

bool receiveFrames (Decoding& d, DecodedAudio& out)
{
    for (;;)
    {
        const int result = libav::avcodec_receive_frame (d.codec, d.frame);
        if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        const bool appended = appendFrame (d, out);
        libav::av_frame_unref (d.frame);
        if (! appended)
            return false;
    }
}

// The decoder drops the encoder's priming but returns the padding of the last frame; an MP4
// container records the true duration, so cut there. A duration estimated from the bit rate
// (raw AAC, MP3 without a frame count) is left alone. Decoding less than an exact duration
// means the data was cut off.
void trimToStreamDuration (const Decoding& d, int streamIndex, DecodedAudio& out)
{
    const auto* stream = d.format->streams[streamIndex];
    if (std::strcmp (d.format->iformat->name, "aac") == 0 || d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return;
    const auto length = libav::av_rescale_q (stream->duration, stream->time_base, AVRational { 1, d.codec->sample_rate });
    if (length > 0 && length < out.length)
        out.length = (int) length;
    // An MP3 frame count includes the encoder's delay and padding, which decoding removes.
    // libavformat cuts the last Vorbis packet by up to half a block more than the final granule
    // asks (ffmpeg itself decodes a complete file short), and an Ogg duration comes from the
    // last page there is: a shortfall within half the largest Vorbis block is not a cut file.
    const bool vorbisTail = std::strcmp (d.format->iformat->name, "ogg") == 0 && length - (juce::int64) out.length <= 4096;
    out.endedEarly = length > 0 && (juce::int64) out.length < length && std::strcmp (d.format->iformat->name, "mp3") != 0 && ! vorbisTail;
}

// libavcodec hands Vorbis 7.1 back as L R C LFE, back pair, side pair; a document's 7.1 keeps
// the side pair first, as the Ogg export reads it. Other formats come in their file's order.
void putSidesBeforeBacks (const Decoding& d, DecodedAudio& out)
{
    if (d.codec->codec_id != AV_CODEC_ID_VORBIS || out.numChannels != 8)
        return;
    auto& samples = *out.samples;
    for (const auto& [back, side] : { std::pair { 4, 6 }, std::pair { 5, 7 } })
        std::swap_ranges (samples.getWritePointer (back), samples.getWritePointer (back) + out.length,
                          samples.getWritePointer (side));
}

// The depth the source was stored at where that means something (FLAC, PCM); 32 otherwise.
unsigned int storedBitsPerSample (const AVCodecParameters& parameters)
{
    const int bits = parameters.bits_per_raw_sample;
    return bits >= 8 && bits <= 32 ? (unsigned int) bits : 32u;
}

bool stopAsked()
{
    return juce::Thread::currentThreadShouldExit();
}

// The bytes of the segments that lie in memory.
size_t bytesInMemory (const std::vector<Segment>& segments)
{
    size_t bytes = 0;
    for (const auto& segment : segments)
        if (! segment.onDisk)
            bytes += (size_t) segment.audio->getNumChannels() * (size_t) segment.audio->getNumSamples() * sizeof (float);
    return bytes;
}

// Copies count frames of segment into target from at, a stretch at a time with the stop check
// between. In memory, the target's pages are mapped just before a stretch is written, and the
// segment's pages go back to the system as soon as they are copied: the audio is never in memory
// twice. False when the worker was asked to stop.
bool moveInto (Segment& segment, int count, juce::AudioBuffer<float>& target, bool targetOnDisk, int at)
{
    auto& audio = *segment.audio;
    const auto framesPerStretch = (int) BlockwiseStorage::samplesPerStretch;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        for (int from = 0; from < count; from += framesPerStretch)
        {
            if (stopAsked())
                return false;
            const auto n = std::min (framesPerStretch, count - from);
            if (! targetOnDisk)
                hugepages::populate (target.getWritePointer (c, at + from), (size_t) n);
            target.copyFrom (c, at + from, audio, c, from, n);
            if (! segment.onDisk)
                hugepages::release (audio.getWritePointer (c, from), (size_t) n);
        }
        // What was mapped ahead of the decoding and never written goes too.
        if (! segment.onDisk)
            hugepages::release (audio.getWritePointer (c), (size_t) audio.getNumSamples());
    }
    return true;
}

// The decoded frames as one buffer of their own length: the room itself where it holds them all
// and is not far larger (what it gives up stays counted in the budget while it lives), else a
// buffer made for them, into which each segment moves a stretch at a time and is let go of once
// moved. The new buffer is in memory wherever the audio fits there once: the segments' room in
// the budget is what it takes over. False when the worker was asked to stop.
bool joinSegments (DecodedAudio& out)
{
    auto& segments = out.segments;
    const bool roomHoldsAll = segments.size() == 1 && segments.front().used >= out.length;
    if (roomHoldsAll && (juce::int64) out.length * 4 >= (juce::int64) segments.front().audio->getNumSamples() * 3)
    {
        out.samples = std::move (segments.front().audio);
        AudioStorage::shorten (*out.samples, out.length);
        segments.clear();
        return true;
    }
    auto joined = AudioStorage::allocateReplacing (out.numChannels, out.length, bytesInMemory (segments));
    const auto joinedOnDisk = AudioStorage::isOnDisk (*joined);
    int done = 0;
    for (auto& segment : segments)
    {
        const auto count = std::min (segment.used, out.length - done);
        if (! moveInto (segment, count, *joined, joinedOnDisk, done))
            return false;
        done += count;
        segment.audio.reset();
    }
    segments.clear();
    out.samples = std::move (joined);
    return true;
}

// A stream that counts no frames is projected to its whole length from the frames decoded so far
// against the bytes they came from, and refused as too long once that is clearly past the limit,
// rather than after decoding as much as a document holds (gigabytes into the storage). The
// projection waits for a stretch of the stream long enough to stand for all of it, and the margin
// covers a start that compresses better than what follows (a quiet intro in a variable bit rate):
// a file that fits is never refused, and one projected within the margin decodes to the limit.
constexpr juce::int64 bytesBeforeProjecting = juce::int64 (8) << 20;
constexpr double projectionMargin = 1.5;

// Where the audio stream's bytes begin, and how far the packets decoded so far reach into them.
struct BytesDecoded
{
    juce::int64 start = -1;
    juce::int64 end = -1;

    void add (const AVPacket& packet)
    {
        // A packet without a position leaves nothing to project from.
        if (packet.pos < 0)
            return;
        if (start < 0)
            start = packet.pos;
        end = std::max<juce::int64> (end, packet.pos + packet.size);
    }
};

bool projectedPastLimit (const DecodedAudio& out, const BytesDecoded& bytes, juce::int64 streamBytes)
{
    const auto decodedBytes = bytes.end - bytes.start;
    if (bytes.start < 0 || decodedBytes < bytesBeforeProjecting || streamBytes <= bytes.end)
        return false;
    const auto projected = (double) out.length * (double) (streamBytes - bytes.start) / (double) decodedBytes;
    return projected > projectionMargin * (double) AudioFileReading::maxFrames;
}

bool decodeAll (Decoding& d, int streamIndex, juce::int64 streamBytes, DecodedAudio& out)
{
    const bool projectLength = countedFrames (d, streamIndex) == 0 && streamBytes > 0;
    BytesDecoded bytesDecoded;
    out.numChannels = d.codec->ch_layout.nb_channels;
    try
    {
        out.segments.push_back (segmentOf (out.numChannels, framesToReserve (d, streamIndex, streamBytes)));
    }
    catch (const AudioStorage::NoRoom&)
    {
        // A declared length may be overstated: the blocks beyond the room say whether the audio
        // really has none.
        out.segments.push_back (segmentOf (out.numChannels, leastRoom));
    }
    out.sampleRate = d.codec->sample_rate;
    out.bitsPerSample = storedBitsPerSample (*d.format->streams[streamIndex]->codecpar);

    while (libav::av_read_frame (d.format, d.packet) >= 0)
    {
        // A worker asked to stop (an export preview whose dialog closes) gives up the decode.
        if (stopAsked())
        {
            libav::av_packet_unref (d.packet);
            return false;
        }
        if (d.packet->stream_index == streamIndex)
        {
            libav::avcodec_send_packet (d.codec, d.packet); // a packet the decoder refuses is skipped
            bytesDecoded.add (*d.packet);
        }
        libav::av_packet_unref (d.packet);
        if (! receiveFrames (d, out))
            return false;
        if (projectLength && projectedPastLimit (out, bytesDecoded, streamBytes))
        {
            refuseAsUncountedPastLimit (out);
            return false;
        }
    }
    libav::avcodec_send_packet (d.codec, nullptr);
    if (! receiveFrames (d, out))
        return false;
    trimToStreamDuration (d, streamIndex, out);
    if (out.length <= 0 || ! joinSegments (out))
        return false;
    putSidesBeforeBacks (d, out);
    return true;
}

class PlatformAudioReader : public juce::AudioFormatReader
{
public:
    PlatformAudioReader (juce::InputStream* source, DecodedAudio decodedAudio)
        : juce::AudioFormatReader (source, PlatformAudioFormat::formatName), decoded (std::move (decodedAudio))
    {
        sampleRate = decoded.sampleRate;
        numChannels = (unsigned int) decoded.numChannels;
        lengthInSamples = decoded.refusedLength > 0 ? decoded.refusedLength : decoded.length;
        bitsPerSample = decoded.bitsPerSample;
        usesFloatingPointData = true;
    }

    bool endedEarly() const noexcept { return decoded.endedEarly; }
    bool stoppedAtLimit() const noexcept { return decoded.lengthUncounted; }

    // Hands the decoded samples over whole; the reader reads nothing afterwards.
    AudioStorage::Buffer takeSamples()
    {
        if (decoded.samples == nullptr || decoded.samples->getNumSamples() != lengthInSamples)
            return nullptr;
        lengthInSamples = 0;
        return std::move (decoded.samples);
    }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (decoded.samples == nullptr)
            return false;
        for (int c = 0; c < std::min (numDestChannels, (int) numChannels); ++c)
            if (destChannels[c] != nullptr)
            {
                std::memcpy (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer,
                             decoded.samples->getReadPointer (c, (int) startSampleInFile), (size_t) numSamples * sizeof (float));
            }
        return true;
    }

private:
    DecodedAudio decoded;
};
}

PlatformAudioFormat::PlatformAudioFormat()
    : juce::AudioFormat (formatName, juce::StringArray (".mp3", ".flac", ".ogg", ".m4a", ".aac", ".mp4", ".caf"))
{
}

juce::AudioFormatReader* PlatformAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    // Without libav every stream is refused like an unreadable one.
    if (libav::isAvailable())
    {
        try
        {
            DecodedAudio decoded;
            Decoding decoding;
            const auto streamBytes = sourceStream->getTotalLength();
            if (openInput (decoding, *sourceStream))
                if (const int streamIndex = openDecoder (decoding); streamIndex >= 0)
                {
                    // Refused before a frame is decoded when the container counts too many.
                    if (const auto counted = countedFrames (decoding, streamIndex); counted > AudioFileReading::maxFrames)
                        return new PlatformAudioReader (sourceStream, refusedAsTooLong (decoding, counted, false));
                    if (decodeAll (decoding, streamIndex, streamBytes, decoded))
                        return new PlatformAudioReader (sourceStream, std::move (decoded));
                    if (decoded.lengthUncounted)
                        return new PlatformAudioReader (sourceStream, refusedAsTooLong (decoding, decoded.refusedLength, true));
                }
        }
        catch (const AudioStorage::NoRoom&)
        {
            // Neither the budget nor the disk cache holds the audio: the caller says so.
            if (deleteStreamIfOpeningFails)
                delete sourceStream;
            throw;
        }
        catch (const std::exception&)
        {
            // Out of memory while decoding: the stream is refused like any unreadable one.
        }
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

AudioStorage::Buffer takePlatformReaderSamples (juce::AudioFormatReader& reader)
{
    auto* platformReader = dynamic_cast<PlatformAudioReader*> (&reader);
    return platformReader != nullptr ? platformReader->takeSamples() : nullptr;
}

bool platformReaderEndedEarly (const juce::AudioFormatReader& reader)
{
    const auto* platformReader = dynamic_cast<const PlatformAudioReader*> (&reader);
    return platformReader != nullptr && platformReader->endedEarly();
}

bool platformReaderStoppedAtLimit (const juce::AudioFormatReader& reader)
{
    const auto* platformReader = dynamic_cast<const PlatformAudioReader*> (&reader);
    return platformReader != nullptr && platformReader->stoppedAtLimit();
}

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new CheckedWavAudioFormat(), true);
    manager.registerFormat (new CheckedAiffAudioFormat(), false);
    manager.registerFormat (new PlatformAudioFormat(), false);
}
