#include "document/PlatformAudioFormat.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cstring>
#include <vector>

namespace
{
constexpr int ioBufferSize = 32768;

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
    return names.contains ("mov") || names.contains ("mp4") || names.contains ("m4a")
        || names.contains ("aac") || names.contains ("caf");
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
    return isAcceptedContainer (d.format->iformat) && avformat_find_stream_info (d.format, nullptr) >= 0;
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
        || d.codec->ch_layout.nb_channels <= 0 || d.codec->sample_rate <= 0)
        return -1;
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    return (d.packet != nullptr && d.frame != nullptr) ? streamIndex : -1;
}

// Converts every frame to planar float at its own rate; libswresample handles every sample format.
bool appendFrame (Decoding& d, DecodedAudio& out)
{
    const int numChannels = (int) out.channels.size();
    if (d.frame->ch_layout.nb_channels != numChannels)
        return false;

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

    const int count = d.frame->nb_samples;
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
// container records the true duration, so cut there. Raw AAC only has an estimate: left alone.
void trimToStreamDuration (const Decoding& d, int streamIndex, DecodedAudio& out)
{
    const auto* stream = d.format->streams[streamIndex];
    if (std::strcmp (d.format->iformat->name, "aac") == 0 || stream->duration == AV_NOPTS_VALUE || stream->duration <= 0)
        return;
    const auto length = av_rescale_q (stream->duration, stream->time_base, AVRational { 1, d.codec->sample_rate });
    for (auto& channel : out.channels)
        if (length > 0 && (size_t) length < channel.size())
            channel.resize ((size_t) length);
}

bool decodeAll (Decoding& d, int streamIndex, DecodedAudio& out)
{
    out.channels.assign ((size_t) d.codec->ch_layout.nb_channels, {});
    out.sampleRate = d.codec->sample_rate;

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
    return ! out.channels.front().empty();
}

class PlatformAudioReader : public juce::AudioFormatReader
{
public:
    PlatformAudioReader (juce::InputStream* source, DecodedAudio decodedAudio)
        : juce::AudioFormatReader (source, "Platform audio"), decoded (std::move (decodedAudio))
    {
        sampleRate = decoded.sampleRate;
        numChannels = (unsigned int) decoded.channels.size();
        lengthInSamples = (juce::int64) decoded.channels.front().size();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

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
    : juce::AudioFormat ("Platform audio", juce::StringArray (".m4a", ".aac", ".mp4", ".caf"))
{
}

juce::AudioFormatReader* PlatformAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    DecodedAudio decoded;
    bool ok = false;
    {
        Decoding decoding;
        if (openInput (decoding, *sourceStream))
            if (const int streamIndex = openDecoder (decoding); streamIndex >= 0)
                ok = decodeAll (decoding, streamIndex, decoded);
    }

    if (ok)
        return new PlatformAudioReader (sourceStream, std::move (decoded));
    if (deleteStreamIfOpeningFails)
        delete sourceStream;
    return nullptr;
}

void registerAudioFormats (juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat (new PlatformAudioFormat(), false);
}
