/*
 * Encodes integer samples to FLAC through libFLAC and sends the bytes to a JUCE stream. The
 * constructor configures the encoder and connects its callbacks to output; write shifts
 * top-aligned samples down and passes them to writeAligned, which feeds the encoder. finish must
 * come last: it drains the encoder, whose metadata callback then goes back to fill in the stream
 * information. The ok flag decides whether any of this runs, and who owns the stream afterwards.
 */
#include "document/FlacFileWriter.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <array>

// Ties the libFLAC handle to the writer's lifetime. The handle is null if libFLAC could not
// allocate one, which leaves the writer closed.
struct FlacFileWriter::Encoder
{
    Encoder() : handle (FLAC__stream_encoder_new()) {}
    ~Encoder()
    {
        if (handle != nullptr)
            FLAC__stream_encoder_delete (handle);
    }

    FLAC__StreamEncoder* handle;
};

namespace
{
// Fills from the last byte backwards, lowest bits first, and drops whatever does not fit: 4096 in
// two bytes becomes 10 00 in hex.
void putBigEndian (juce::uint64 value, FLAC__byte* destination, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
    {
        destination[i] = (FLAC__byte) (value & 0xff);
        value >>= 8;
    }
}

// The stream information block, for the place the encoder left for it at the start.
std::array<FLAC__byte, FLAC__STREAM_METADATA_STREAMINFO_LENGTH> packStreamInfo (const FLAC__StreamMetadata_StreamInfo& info)
{
    std::array<FLAC__byte, FLAC__STREAM_METADATA_STREAMINFO_LENGTH> packed {};
    const auto channelsMinusOne = info.channels - 1;
    const auto bitsMinusOne = info.bits_per_sample - 1;
    putBigEndian (info.min_blocksize, packed.data(), 2);
    putBigEndian (info.max_blocksize, packed.data() + 2, 2);
    putBigEndian (info.min_framesize, packed.data() + 4, 3);
    putBigEndian (info.max_framesize, packed.data() + 7, 3);
    // The fields from here share bytes: 20 bits of sample rate, 3 of channels less one, 5 of bit
    // depth less one and 36 of length. 48000 Hz, stereo, 24 bits gives 0B B8 03 70 in hex, where
    // the last digit holds the top four bits of the length.
    packed[10] = (FLAC__byte) ((info.sample_rate >> 12) & 0xff);
    packed[11] = (FLAC__byte) ((info.sample_rate >> 4) & 0xff);
    packed[12] = (FLAC__byte) (((info.sample_rate & 0x0f) << 4) | (channelsMinusOne << 1) | (bitsMinusOne >> 4));
    packed[13] = (FLAC__byte) (((bitsMinusOne & 0x0f) << 4) | (unsigned int) ((info.total_samples >> 32) & 0x0f));
    putBigEndian ((FLAC__uint32) info.total_samples, packed.data() + 14, 4);
    std::copy (std::begin (info.md5sum), std::end (info.md5sum), packed.begin() + 18);
    return packed;
}

}

// The settings, and the stream information written back in front, follow JUCE's FLAC writer
// so that a file is the same whichever writes it.
FlacFileWriter::FlacFileWriter (juce::OutputStream* stream, double rate, unsigned int channels, int bits, int quality, bool verify)
    : juce::AudioFormatWriter (stream, "FLAC file", rate, channels, (unsigned int) bits),
      encoder (std::make_unique<Encoder>()),
      streamStart (stream != nullptr ? std::max<juce::int64> (stream->getPosition(), 0) : 0)
{
    auto* handle = encoder->handle;
    if (handle == nullptr || stream == nullptr)
        return;
    // The compression level also sets the stereo modes inside libFLAC, so it has to come before
    // the two calls below or it would override them.
    if (quality > 0)
        FLAC__stream_encoder_set_compression_level (handle, (uint32_t) std::min (8, quality));
    FLAC__stream_encoder_set_do_mid_side_stereo (handle, numChannels == 2);
    FLAC__stream_encoder_set_loose_mid_side_stereo (handle, numChannels == 2);
    FLAC__stream_encoder_set_channels (handle, numChannels);
    FLAC__stream_encoder_set_bits_per_sample (handle, std::min (24u, bitsPerSample));
    FLAC__stream_encoder_set_sample_rate (handle, (uint32_t) sampleRate);
    // Zero lets libFLAC choose the block size to suit its other settings.
    FLAC__stream_encoder_set_blocksize (handle, 0);
    FLAC__stream_encoder_set_do_escape_coding (handle, true);
    FLAC__stream_encoder_set_verify (handle, verify);

    // libFLAC calls this while finishing, when the sizes, the length and the checksum are known.
    // Until then the block in the stream holds provisional values.
    const auto metadata = [] (const FLAC__StreamEncoder*, const FLAC__StreamMetadata* block, void* self)
    {
        auto& writer = *static_cast<FlacFileWriter*> (self);
        const auto packed = packStreamInfo (block->data.stream_info);
        // Just past "fLaC": the block's header (last-block flag, type, length), then the block.
        if (writer.output->setPosition (writer.streamStart + 4))
        {
            writer.output->writeIntBigEndian (FLAC__STREAM_METADATA_STREAMINFO_LENGTH);
            writer.output->write (packed.data(), packed.size());
        }
    };
    const auto write = [] (const FLAC__StreamEncoder*, const FLAC__byte bytes[], size_t count, uint32_t, uint32_t, void* self)
    {
        return static_cast<FlacFileWriter*> (self)->output->write (bytes, count) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                                                 : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    };
    // Declining to seek keeps libFLAC from updating the header itself; that is left to the
    // metadata callback. Unsupported, unlike an error, does not fail the encoder.
    const auto seek = [] (const FLAC__StreamEncoder*, FLAC__uint64, void*)
    {
        return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    };
    const auto tell = [] (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self)
    {
        *offset = (FLAC__uint64) static_cast<FlacFileWriter*> (self)->output->getPosition();
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    };
    // Opening already writes the stream's header through the write callback, so output has to be
    // usable by now. The callbacks receive this writer as their client pointer.
    ok = FLAC__stream_encoder_init_stream (handle, write, seek, tell, metadata, this) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
}

FlacFileWriter::~FlacFileWriter()
{
    // Finishing has to happen here, while encoder and output both exist, since the callbacks write
    // to output. The base class deletes the stream afterwards.
    if (ok)
        finish();
    else
        output = nullptr; // a writer that failed to open leaves the stream to its caller
}

bool FlacFileWriter::finish()
{
    if (! ok)
        return false;
    if (! finished)
    {
        // Set before the encoder is finished, so that this runs once even if it fails; later calls
        // return the stored result.
        finished = true;
        finishedWell = FLAC__stream_encoder_finish (encoder->handle) != 0;
        output->flush();
    }
    return finishedWell;
}

bool FlacFileWriter::writeAligned (const int* const* samples, int numSamples)
{
    // numSamples counts frames per channel. Once finished, the writer refuses more samples.
    return ok && ! finished && FLAC__stream_encoder_process (encoder->handle, samples, (uint32_t) numSamples) != 0;
}

bool FlacFileWriter::write (const int** samples, int numSamples)
{
    if (! ok)
        return false;
    // At 24 bits the shift is 8, so 0x40000000 becomes 0x400000, which is half of full scale. The
    // right shift keeps the sign of negative samples.
    const auto shift = 32 - (int) bitsPerSample;
    if (shift == 0)
        return writeAligned (samples, numSamples);

    // One allocation holds the channels one after another: with 512 frames, channel 1 starts at
    // index 512. It is a member so that its memory is reused by later writes.
    shifted.resize ((size_t) numChannels * (size_t) numSamples);
    shiftedChannels.assign (numChannels, nullptr);
    for (unsigned int c = 0; c < numChannels; ++c)
    {
        // A missing channel refuses the whole call before any sample reaches the encoder.
        if (samples[c] == nullptr)
            return false;
        auto* destination = shifted.data() + (size_t) c * (size_t) numSamples;
        for (int i = 0; i < numSamples; ++i)
            destination[i] = samples[c][i] >> shift;
        shiftedChannels[c] = destination;
    }
    return writeAligned (shiftedChannels.data(), numSamples);
}

juce::AudioFormatWriter* FlacFileFormat::createWriterFor (juce::OutputStream* stream, double sampleRate, unsigned int numChannels,
                                                          int bitsPerSample, const juce::StringPairArray&, int quality)
{
    if (stream == nullptr || ! getPossibleBitDepths().contains (bitsPerSample))
        return nullptr;
    // On success the returned writer owns the stream. If it did not open, its destructor lets go
    // of the stream first, so the caller still owns it when this returns null.
    auto writer = std::make_unique<FlacFileWriter> (stream, sampleRate, numChannels, bitsPerSample, quality);
    return writer->isOpen() ? writer.release() : nullptr;
}
