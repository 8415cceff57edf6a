#include "document/PlatformAudioFormat.h"

#include "document/AudioFileReading.h"
#include "document/CheckedPcmFormats.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <limits>
#include <mutex>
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
        case SEEK_SET: break;
        case SEEK_CUR: position += stream->getPosition(); break;
        case SEEK_END: if (total < 0) return -1; position += total; break;
        default: return -1;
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
        av_frame_free (&frame);
        av_packet_free (&packet);
        swr_free (&resampler);
        avcodec_free_context (&codec);
        avformat_close_input (&format);
        if (io != nullptr)
            av_freep (&io->buffer);
        avio_context_free (&io);
    }
};

struct DecodedAudio
{
    std::vector<std::vector<float>> channels;
    double sampleRate = 0.0;
    int sampleFormat = -1; // of the first frame; every later frame must match it
    unsigned int bitsPerSample = 32;
    bool endedEarly = false;
};

bool openInput (Decoding& d, juce::InputStream& input)
{
    auto* ioBuffer = static_cast<unsigned char*> (av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;
    d.io = avio_alloc_context (ioBuffer, ioBufferSize, 0, &input, readFromStream, nullptr, seekInStream);
    if (d.io == nullptr)
    {
        av_free (ioBuffer);
        return false;
    }
    d.format = avformat_alloc_context();
    if (d.format == nullptr)
        return false;
    d.format->pb = d.io;
    d.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input (&d.format, nullptr, nullptr, nullptr) < 0)
        return false; // the context is freed by the failed open
    return isAcceptedContainer (d.format->iformat) && d.format->probe_score >= lowestProbeScore
        && avformat_find_stream_info (d.format, nullptr) >= 0;
}

int openDecoder (Decoding& d)
{
    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream (d.format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || decoder == nullptr)
        return -1;
    d.codec = avcodec_alloc_context3 (decoder);
    if (d.codec == nullptr
        || avcodec_parameters_to_context (d.codec, d.format->streams[streamIndex]->codecpar) < 0
        || avcodec_open2 (d.codec, decoder, nullptr) < 0
        || d.codec->ch_layout.nb_channels <= 0 || d.codec->ch_layout.nb_channels > AudioFileReading::maxChannels
        || d.codec->sample_rate < AudioFileReading::lowestSampleRate || d.codec->sample_rate > AudioFileReading::highestSampleRate)
        return -1;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    return (d.packet != nullptr && d.frame != nullptr) ? streamIndex : -1;
}

// Converts every frame to planar float at its own rate; libswresample handles every sample format.
bool appendFrame (Decoding& d, DecodedAudio& out)
{
    const int numChannels = (int) out.channels.size();
    // The converter is set up for the first frame; a stream that changes shape midway is damaged.
    if (out.sampleFormat < 0)
    {
        // The first frame has the final word on the rate (HE-AAC doubles the core rate).
        if (d.frame->sample_rate < AudioFileReading::lowestSampleRate || d.frame->sample_rate > AudioFileReading::highestSampleRate)
            return false;
        out.sampleRate = d.frame->sample_rate;
        out.sampleFormat = d.frame->format;
    }
    if (d.frame->ch_layout.nb_channels != numChannels || d.frame->sample_rate != (int) out.sampleRate
        || d.frame->format != out.sampleFormat)
        return false;

    const int count = d.frame->nb_samples;
    if (count <= 0)
        return true;
    if ((juce::int64) out.channels.front().size() + count > std::numeric_limits<int>::max())
        return false; // longer than a document can hold

    if (d.resampler == nullptr)
    {
        AVChannelLayout layout;
        av_channel_layout_default (&layout, numChannels);
        AVChannelLayout inputLayout;
        av_channel_layout_default (&inputLayout, numChannels);
        const auto format = (AVSampleFormat) d.frame->format;
        if (swr_alloc_set_opts2 (&d.resampler, &layout, AV_SAMPLE_FMT_FLTP, d.frame->sample_rate,
                                 &inputLayout, format, d.frame->sample_rate, 0, nullptr) < 0
            || swr_init (d.resampler) < 0)
            return false;
    }

    std::vector<uint8_t*> planes ((size_t) numChannels);
    for (int c = 0; c < numChannels; ++c)
    {
        auto& channel = out.channels[(size_t) c];
        channel.resize (channel.size() + (size_t) count);
        planes[(size_t) c] = reinterpret_cast<uint8_t*> (channel.data() + channel.size() - (size_t) count);
    }
    const int converted = swr_convert (d.resampler, planes.data(), count,
                                       const_cast<const uint8_t**> (d.frame->extended_data), count);
    if (converted < 0)
        return false;
    for (auto& channel : out.channels)
        channel.resize (channel.size() - (size_t) (count - converted));
    return true;
}

bool receiveFrames (Decoding& d, DecodedAudio& out)
{
    for (;;)
    {
        const int result = avcodec_receive_frame (d.codec, d.frame);
        if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return false;
        const bool appended = appendFrame (d, out);
        av_frame_unref (d.frame);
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
    if (std::strcmp (d.format->iformat->name, "aac") == 0 || d.format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE
        || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return;
    const auto length = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, d.codec->sample_rate });
    for (auto& channel : out.channels)
        if (length > 0 && (size_t) length < channel.size())
            channel.resize ((size_t) length);
    // An MP3 frame count includes the encoder's delay and padding, which decoding removes.
    out.endedEarly = length > 0 && (juce::int64) out.channels.front().size() < length
                  && std::strcmp (d.format->iformat->name, "mp3") != 0;
}

// libavcodec hands Vorbis 7.1 back as L R C LFE, back pair, side pair; a document's 7.1 keeps
// the side pair first, as the Ogg export reads it. Other formats come in their file's order.
void putSidesBeforeBacks (const Decoding& d, DecodedAudio& out)
{
    if (d.codec->codec_id != AV_CODEC_ID_VORBIS || out.channels.size() != 8)
        return;
    std::swap (out.channels[4], out.channels[6]);
    std::swap (out.channels[5], out.channels[7]);
}

// The depth the source was stored at where that means something (FLAC, PCM); 32 otherwise.
unsigned int storedBitsPerSample (const AVCodecParameters& parameters)
{
    const int bits = parameters.bits_per_raw_sample;
    return bits >= 8 && bits <= 32 ? (unsigned int) bits : 32u;
}

bool decodeAll (Decoding& d, int streamIndex, DecodedAudio& out)
{
    out.channels.assign ((size_t) d.codec->ch_layout.nb_channels, {});
    out.sampleRate = d.codec->sample_rate;
    out.bitsPerSample = storedBitsPerSample (*d.format->streams[streamIndex]->codecpar);

    while (av_read_frame (d.format, d.packet) >= 0)
    {
        if (d.packet->stream_index == streamIndex)
            avcodec_send_packet (d.codec, d.packet); // a packet the decoder refuses is skipped
        av_packet_unref (d.packet);
        if (! receiveFrames (d, out))
            return false;
    }
    avcodec_send_packet (d.codec, nullptr);
    if (! receiveFrames (d, out))
        return false;
    trimToStreamDuration (d, streamIndex, out);
    putSidesBeforeBacks (d, out);
    return ! out.channels.front().empty();
}

class PlatformAudioReader : public juce::AudioFormatReader
{
public:
    PlatformAudioReader (juce::InputStream* source, DecodedAudio decodedAudio)
        : juce::AudioFormatReader (source, PlatformAudioFormat::formatName), decoded (std::move (decodedAudio))
    {
        sampleRate = decoded.sampleRate;
        numChannels = (unsigned int) decoded.channels.size();
        lengthInSamples = (juce::int64) decoded.channels.front().size();
        bitsPerSample = decoded.bitsPerSample;
        usesFloatingPointData = true;
    }

    bool endedEarly() const noexcept { return decoded.endedEarly; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer,
                                           startSampleInFile, numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        for (int c = 0; c < std::min (numDestChannels, (int) numChannels); ++c)
            if (destChannels[c] != nullptr)
            {
                const auto& source = decoded.channels[(size_t) c];
                std::memcpy (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer,
                             source.data() + startSampleInFile, (size_t) numSamples * sizeof (float));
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
    // Damaged files make libav talk on stderr; the reader reports failure itself.
    static std::once_flag quiet;
    std::call_once (quiet, [] { av_log_set_level (AV_LOG_QUIET); });
}

juce::AudioFormatReader* PlatformAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    DecodedAudio decoded;
    bool ok = false;
    try
    {
        Decoding decoding;
        if (openInput (decoding, *sourceStream))
            if (const int streamIndex = openDecoder (decoding); streamIndex >= 0)
                ok = decodeAll (decoding, streamIndex, decoded);
        if (ok)
            return new PlatformAudioReader (sourceStream, std::move (decoded));
    }
    catch (const std::exception&)
    {
        // Out of memory while decoding: the stream is refused like any unreadable one.
    }

    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

bool platformReaderEndedEarly (const juce::AudioFormatReader& reader)
{
    const auto* platformReader = dynamic_cast<const PlatformAudioReader*> (&reader);
    return platformReader != nullptr && platformReader->endedEarly();
}

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerFormat (new CheckedWavAudioFormat(), true);
    manager.registerFormat (new CheckedAiffAudioFormat(), false);
    manager.registerFormat (new PlatformAudioFormat(), false);
}
