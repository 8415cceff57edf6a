/*
 * Proves a FLAC stream in memory by running libFLAC's decoder over it and comparing each frame as
 * it arrives. reproduces drives the decoder; the callbacks share one Comparison, which feeds the
 * bytes, tracks how many frames have matched and remembers failure. The answer is true only if
 * decoding ran to the end, nothing failed and the full length was compared.
 */
#include "document/FlacCheck.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{
// The state behind the decoder's client pointer. It refers to the stream and the audio, so both
// must stay alive and unchanged while decoding runs.
struct Comparison
{
    const juce::MemoryBlock& flac;
    const juce::AudioBuffer<float>& audio;
    size_t readPosition = 0;
    juce::int64 compared = 0;
    bool failed = false;

    bool sameFrame (const FLAC__Frame& frame, const FLAC__int32* const* decoded)
    {
        const auto count = (juce::int64) frame.header.blocksize;
        // The length is checked before any sample is read, so a stream longer than the audio fails
        // here instead of reading past the buffer's end.
        if ((int) frame.header.channels != audio.getNumChannels() || frame.header.bits_per_sample != 24 || compared + count > audio.getNumSamples())
            return false;
        for (int c = 0; c < audio.getNumChannels(); ++c)
        {
            const auto* expected = audio.getReadPointer (c, (int) compared);
            const auto* samples = decoded[c];
            // The comparison can be exact: a 24-bit integer fits a float's precision, and scaling
            // by a power of two does not round. 4194304 gives exactly 0.5. The largest value is
            // 8388607 / 8388608, so an expected sample of 1.0 never matches; the audio must
            // already lie on the 24-bit grid.
            for (juce::int64 i = 0; i < count; ++i)
                if ((float) samples[i] * 0x1p-23f != expected[i])
                    return false;
        }
        compared += count;
        return true;
    }
};

FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client)
{
    auto& comparison = *static_cast<Comparison*> (client);
    const auto remaining = comparison.flac.getSize() - comparison.readPosition;
    if (remaining == 0)
    {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    *bytes = std::min (*bytes, remaining);
    std::memcpy (buffer, static_cast<const char*> (comparison.flac.getData()) + comparison.readPosition, *bytes);
    comparison.readPosition += *bytes;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus compareFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client)
{
    auto& comparison = *static_cast<Comparison*> (client);
    if (comparison.sameFrame (*frame, buffer))
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    // Aborting ends the decoding at the first difference, and the flag keeps the reason for
    // reproduces.
    comparison.failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
}

// The decoder can find its way back into the stream after an error and carry on, so the error has
// to be remembered here.
void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* client)
{
    static_cast<Comparison*> (client)->failed = true;
}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};
}

namespace FlacCheck
{
bool reproduces (const juce::MemoryBlock& flac, const juce::AudioBuffer<float>& audio)
{
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());
    // A decoder that cannot be created or started gives false, the same answer as a mismatch.
    if (decoder == nullptr)
        return false;
    Comparison comparison { flac, audio };
    if (FLAC__stream_decoder_init_stream (decoder.get(), readBytes, nullptr, nullptr, nullptr, nullptr, compareFrame,
                                          nullptr, noteError, &comparison) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    const bool decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder.get()) != 0;
    FLAC__stream_decoder_finish (decoder.get());
    // The length check catches a stream that ends early on a frame boundary, where every frame
    // present matched.
    return decoded && ! comparison.failed && comparison.compared == audio.getNumSamples();
}
}
