/*
 * Encodes a float buffer as AAC in an MP4-family container, using libav for the codec and muxer
 * and an AtomicFileWriter for the bytes. encodeToFile checks the input, then opens the encoder
 * before the output, because the header is written from the stream that openEncoder sets up.
 * encodeAll cuts the audio into frames, and each frame sent is followed by moving the finished
 * packets into the muxer, whose bytes reach the file through the Output callbacks. The Encoding
 * struct carries the shared libav state and is torn down before the file is committed.
 */
#include "document/AacEncoder.h"

#include "document/AtomicFileWriter.h"
#include "document/LibavFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Samples per channel between two checks for a stop request. It is a multiple of the 1024-sample
// AAC frame, so only the last stretch can end in a short frame, which the encoder accepts only at
// the end of the stream.
constexpr int framesPerStretch = 8192;
constexpr int ioBufferSize = 32768;
const juce::String createFailure ("Could not create the AAC file (this sample rate may be unsupported for AAC).");

const AVOutputFormat* m4aMuxer()
{
    if (const auto* ipod = libav::av_guess_format ("ipod", nullptr, nullptr))
        return ipod;
    return libav::av_guess_format ("mp4", nullptr, nullptr);
}

juce::String encodingFailure (int code)
{
    return "AAC encoding failed (code " + juce::String (code) + ").";
}

// libavformat writes through these callbacks into the file writer's stream, so that every
// failed write is recorded there; the muxer seeks back to finish the container.
struct Output
{
    juce::OutputStream& stream;
    // The furthest position written so far. The stream's own position can't serve as the size,
    // since the muxer seeks back to patch earlier bytes.
    juce::int64 end = 0;
};

int writeToOutput (void* opaque, uint8_t* data, int size)
{
    auto& output = *static_cast<Output*> (opaque);
    if (! output.stream.write (data, (size_t) size))
        return AVERROR (EIO);
    // After 1000 bytes, a seek to 40 and a write of 8, the position is 48 but end stays 1000.
    output.end = std::max (output.end, output.stream.getPosition());
    return size;
}

int64_t seekInOutput (void* opaque, int64_t offset, int whence)
{
    auto& output = *static_cast<Output*> (opaque);
    // A size query: it must answer without moving the stream.
    if ((whence & AVSEEK_SIZE) != 0)
        return output.end;

    juce::int64 position = offset;
    // AVSEEK_FORCE is only a modifier, so it is masked out before the origin is chosen.
    switch (whence & ~AVSEEK_FORCE)
    {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            position += output.stream.getPosition();
            break;
        case SEEK_END:
            position += output.end;
            break;
        default:
            return AVERROR (EINVAL);
    }
    return (position >= 0 && output.stream.setPosition (position)) ? position : AVERROR (EIO);
}

// Owns every libav object of one encode.
struct Encoding
{
    AVIOContext* io = nullptr;
    AVFormatContext* container = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    juce::int64 totalSamples = 0;

    // Works wherever setup stopped, since these libav calls accept null. The stream has no call of
    // its own because the container frees it. The I/O buffer is freed through the context, as
    // libavformat may have replaced the one first allocated, and avio_context_free does not
    // release it.
    ~Encoding()
    {
        libav::av_packet_free (&packet);
        libav::av_frame_free (&frame);
        libav::avcodec_free_context (&codec);
        libav::avformat_free_context (container);
        if (io != nullptr)
            libav::av_freep (&io->buffer);
        libav::avio_context_free (&io);
    }
};

bool openEncoder (Encoding& e, const juce::File& target, int sampleRate, int numChannels, int bitrateKbps)
{
    const auto* encoder = libav::avcodec_find_encoder (AV_CODEC_ID_AAC);
    if (encoder == nullptr || libav::avformat_alloc_output_context2 (&e.container, m4aMuxer(), nullptr, target.getFullPathName().toRawUTF8()) < 0)
        return false;

    e.codec = libav::avcodec_alloc_context3 (encoder);
    if (e.codec == nullptr)
        return false;
    // Planar float, one plane per channel, which lets sendFrame copy each channel directly.
    e.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    e.codec->sample_rate = sampleRate;
    libav::av_channel_layout_default (&e.codec->ch_layout, numChannels);
    e.codec->bit_rate = AacEncoder::effectiveBitrate (bitrateKbps, sampleRate, numChannels);
    e.codec->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample, so timestamps are plain sample positions.
    e.codec->time_base = AVRational { 1, sampleRate };
    // Such containers keep the codec configuration in their header rather than in the packets; the
    // flag has to be set before the codec is opened.
    if ((e.container->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (libav::avcodec_open2 (e.codec, encoder, nullptr) < 0)
        return false;

    // The parameters are copied only after opening, because opening fills in the codec
    // configuration that the muxer needs.
    e.stream = libav::avformat_new_stream (e.container, nullptr);
    if (e.stream == nullptr || libav::avcodec_parameters_from_context (e.stream->codecpar, e.codec) < 0)
        return false;
    e.stream->time_base = e.codec->time_base;

    e.frame = libav::av_frame_alloc();
    e.packet = libav::av_packet_alloc();
    return e.frame != nullptr && e.packet != nullptr;
}

bool openOutput (Encoding& e, Output& output)
{
    auto* ioBuffer = static_cast<unsigned char*> (libav::av_malloc (ioBufferSize));
    if (ioBuffer == nullptr)
        return false;
    e.io = libav::avio_alloc_context (ioBuffer, ioBufferSize, 1, &output, nullptr, writeToOutput, seekInOutput);
    if (e.io == nullptr)
    {
        // No context took the buffer, so it must be freed here; after success the Encoding
        // destructor does it.
        libav::av_free (ioBuffer);
        return false;
    }
    e.container->pb = e.io;
    e.container->flags |= AVFMT_FLAG_CUSTOM_IO;

    // The edit list that hides the encoder's priming is stated in the movie time scale; at the
    // muxer's default of milliseconds a reader would get the length back only to the nearest ms.
    AVDictionary* options = nullptr;
    // At 44100 Hz a millisecond spans 44.1 samples; with this scale one unit is exactly one
    // sample.
    libav::av_dict_set_int (&options, "movie_timescale", e.codec->sample_rate, 0);
    const int result = libav::avformat_write_header (e.container, &options);
    libav::av_dict_free (&options);
    return result >= 0;
}

// libavcodec's AAC encoder misstates the duration of the final packet by a few samples; the
// container's edit list is built from it, so a reader would get the wrong length back.
void endAtTheLastSample (Encoding& e)
{
    const auto remaining = e.totalSamples - e.packet->pts;
    // With 10000 samples and frames of 1024, the packet at 9216 has 784 left and gets that
    // duration; the one at 8192 has 1808 left and is untouched.
    if (e.packet->pts != AV_NOPTS_VALUE && remaining > 0 && remaining <= e.codec->frame_size)
        e.packet->duration = remaining;
}

int writePackets (Encoding& e)
{
    for (;;)
    {
        const int result = libav::avcodec_receive_packet (e.codec, e.packet);
        if (result == AVERROR (EAGAIN) || result == AVERROR_EOF)
            return 0;
        if (result < 0)
            return result;
        // Must come before the rescale, while the packet's times still count samples; the muxer
        // may have changed the stream's time base when writing the header.
        endAtTheLastSample (e);
        libav::av_packet_rescale_ts (e.packet, e.codec->time_base, e.stream->time_base);
        e.packet->stream_index = e.stream->index;
        // Takes over the packet's data and leaves it blank, so the same packet can be reused in
        // the next pass.
        const int written = libav::av_interleaved_write_frame (e.container, e.packet);
        if (written < 0)
            return written;
    }
}

// Sends one encoder frame of at most frame_size samples from the given position.
int sendFrame (Encoding& e, const juce::AudioBuffer<float>& audio, int numChannels, int start, int count)
{
    // Releases the previous buffer and clears the fields; the encoder may still hold its own
    // reference to the old data.
    libav::av_frame_unref (e.frame);
    e.frame->format = AV_SAMPLE_FMT_FLTP;
    e.frame->nb_samples = count;
    e.frame->sample_rate = e.codec->sample_rate;
    e.frame->pts = start;
    if (const int result = libav::av_channel_layout_copy (&e.frame->ch_layout, &e.codec->ch_layout); result < 0)
        return result;
    // Sizes the planes from the format, sample count and layout, so those must be set first.
    if (const int result = libav::av_frame_get_buffer (e.frame, 0); result < 0)
        return result;
    for (int c = 0; c < numChannels; ++c)
        std::memcpy (e.frame->data[c], audio.getReadPointer (c, start), (size_t) count * sizeof (float));
    if (const int result = libav::avcodec_send_frame (e.codec, e.frame); result < 0)
        return result;
    // Draining after each frame leaves the encoder ready to take the next one.
    return writePackets (e);
}

int encodeAll (Encoding& e, const juce::AudioBuffer<float>& audio, int numChannels)
{
    const int frameSize = e.codec->frame_size > 0 ? e.codec->frame_size : 1024;
    for (int stretch = 0; stretch < audio.getNumSamples(); stretch += framesPerStretch)
    {
        // A worker that is asked to stop (an export preview whose dialog closes) ends here.
        if (juce::Thread::currentThreadShouldExit())
            return AVERROR_EXIT;
        const int stretchEnd = std::min (stretch + framesPerStretch, audio.getNumSamples());
        // For 20000 samples the last stretch starts at 16384 and holds 3616, sent as three frames
        // of 1024 and one of 544.
        for (int start = stretch; start < stretchEnd; start += frameSize)
            if (const int result = sendFrame (e, audio, numChannels, start, std::min (frameSize, stretchEnd - start)); result < 0)
                return result;
    }
    // A null frame marks the end of input; the encoder then releases the packets it was still
    // holding back.
    if (const int result = libav::avcodec_send_frame (e.codec, nullptr); result < 0)
        return result;
    if (const int result = writePackets (e); result < 0)
        return result;
    if (const int result = libav::av_write_trailer (e.container); result < 0)
        return result;
    // Pushes out bytes still in the I/O buffer, so that the error returned next covers them too.
    libav::avio_flush (e.io);
    return e.io->error;
}
}

namespace AacEncoder
{
bool isSupported()
{
    return libav::isAvailable() && libav::avcodec_find_encoder (AV_CODEC_ID_AAC) != nullptr && m4aMuxer() != nullptr;
}

int effectiveBitrate (int bitrateKbps, int sampleRate, int numChannels)
{
    // The encoder cannot spend more than 6144 bits per channel on a frame of 1024 samples.
    const double target = std::max (bitrateKbps, 1) * 1000.0;
    const double highest = 6144.0 * std::max (numChannels, 1) * std::max (sampleRate, 1) / 1024.0;
    // The result is in bits per second: mono at 8000 Hz is capped at 48000, so a request for 192
    // kbps returns 48000.
    return (int) std::min (target, std::floor (highest));
}

bool encodeToFile (const juce::AudioBuffer<float>& audio, double sampleRate, int bitrateKbps,
                   const juce::File& file, juce::String& error)
{
    if (audio.getNumSamples() <= 0 || audio.getNumChannels() <= 0)
    {
        error = "Nothing to encode.";
        return false;
    }
    if (! isSupported())
    {
        error = "AAC export is only available on macOS.";
        return false;
    }
    // Anything beyond mono is encoded as stereo from the first two channels.
    const int numChannels = audio.getNumChannels() == 1 ? 1 : 2;

    AtomicFileWriter out (file, AtomicFileWriter::audioFileBufferSize);
    if (! out.isOpen())
    {
        error = out.saysWhy (out.getOpenError());
        return false;
    }
    const auto writeFailure = [&out]
    {
        return out.saysWhy ("Could not write AAC data.");
    };
    {
        // Declared before the Encoding so that it outlives it: the I/O context keeps a pointer to
        // it.
        Output output { out.getStream() };
        Encoding encoding;
        encoding.totalSamples = audio.getNumSamples();
        const int rate = (int) std::lround (sampleRate);
        if (rate <= 0 || ! openEncoder (encoding, file, rate, numChannels, bitrateKbps))
        {
            error = createFailure;
            return false;
        }
        if (! openOutput (encoding, output))
        {
            // A failed file write is reported ahead of the libav error it causes.
            error = out.hasFailed() ? writeFailure() : createFailure;
            return false;
        }
        if (const int result = encodeAll (encoding, audio, numChannels); result < 0)
        {
            error = out.hasFailed() ? writeFailure() : result == AVERROR_EXIT ? juce::String ("The export was stopped.")
                                                                              : encodingFailure (result);
            return false;
        }
    }
    // Reached only when encoding succeeded and the libav objects are gone; the earlier returns
    // leave without committing.
    if (out.commit ("Could not write AAC data.", error))
        return true;
    error = out.saysWhy (error);
    return false;
}
}
