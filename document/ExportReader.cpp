/*
 * Turns a stored version into the blocks an export writes, holding only working buffers rather
 * than the whole result. The constructor settles the rate, the channel count and whether the rate
 * needs converting. forEachBlock then takes one of two paths: straight through readConverted, or
 * through forEachResampledBlock, which fills a stretch with readConverted before changing its
 * rate. Channels are thus converted before the rate, so the rate conversion runs once per file
 * channel. readAll gathers the same blocks into one buffer. A stop request on the calling thread
 * ends either path with false.
 */
#include "document/ExportReader.h"

#include "analysis/Resampling.h"

#include <algorithm>
#include <cmath>

namespace
{
// The stretch of the rate conversion converted at once: the size the whole-buffer conversion
// cuts a long file into, so the result is the same sample for sample.
constexpr size_t inputFramesPerStretch = 1 << 22;

// Asks about whichever thread is calling, so a reader used outside a juce::Thread is never stopped
// this way. It is also handed to the rate conversion as its own stop check.
bool askedToStop()
{
    return juce::Thread::currentThreadShouldExit();
}
}

// Only a reference to the version is kept, so it must outlive the reader. The initialisers build
// on each other: resampled reads both rates and targetChannels, so it has to stay declared after
// them. Rates less than 1 Hz apart are not converted: 44100 to 44100.5 copies the samples, while
// getSampleRate still reports 44100.5.
ExportReader::ExportReader (const SourceAudio::Version& source, double rate, const AudioExport::ExportOptions& exportOptions)
    : audio (source),
      options (exportOptions),
      sourceRate (rate),
      targetRate (exportOptions.sampleRate > 0.0 ? exportOptions.sampleRate : rate),
      sourceChannels (source.getNumChannels()),
      // Audio without channels stays without them, as the whole-buffer conversion leaves it.
      targetChannels (source.getNumChannels() == 0 ? 0 : (exportOptions.numChannels > 0 ? exportOptions.numChannels : source.getNumChannels())),
      resampled (targetRate > 0.0 && sourceRate > 0.0 && std::abs (targetRate - sourceRate) >= 1.0 && targetChannels > 0 && source.getNumSamples() > 0 && ! Resampling::ratesAreEffectivelyEqual (sourceRate, targetRate))
{
}

juce::int64 ExportReader::getLength() const noexcept
{
    // Without resampling the frame count is the source's own, whatever happens to the channels.
    return resampled ? (juce::int64) Resampling::resampledLength (audio.getNumSamples(), sourceRate, targetRate) : audio.getNumSamples();
}

bool ExportReader::readConverted (juce::int64 start, int count, juce::AudioBuffer<float>& target, int targetStart,
                                  juce::AudioBuffer<float>& sourceBlock) const
{
    for (int done = 0; done < count;)
    {
        if (askedToStop())
            return false;
        // The capacity of sourceBlock sets the step, so it must hold at least one frame or the
        // loop would not advance. With room for 1000 frames, a count of 2500 is read as 1000, 1000
        // and 500.
        const auto n = std::min (count - done, sourceBlock.getNumSamples());
        audio.read (sourceBlock, 0, (int) start + done, n);
        if (sourceChannels == targetChannels)
        {
            for (int c = 0; c < targetChannels; ++c)
                target.copyFrom (c, targetStart + done, sourceBlock, c, 0, n);
        }
        else
        {
            // The channel conversions work sample by sample: block by block they give what
            // they give over the whole.
            const juce::AudioBuffer<float> part (sourceBlock.getArrayOfWritePointers(), sourceChannels, n);
            // part covers just the n frames read, so a short last block does not carry leftovers
            // of the previous one into the conversion. The custom downmix applies only from three
            // or more channels to stereo, and only when one is given.
            const auto converted = targetChannels == 2 && sourceChannels >= 3 && ! options.downmix.empty()
                ? AudioConvert::downmixToStereo (part, options.downmix, options.layout)
                : AudioConvert::convertChannels (part, targetChannels, options.layout);
            for (int c = 0; c < targetChannels; ++c)
                target.copyFrom (c, targetStart + done, converted, c, 0, n);
        }
        done += n;
    }
    return true;
}

bool ExportReader::forEachBlock (const UseBlock& use) const
{
    if (resampled)
        return forEachResampledBlock (use);

    const auto total = audio.getNumSamples();
    // The lower bound of 1 keeps the buffers valid for empty audio; the loop is then skipped and
    // the result is true without use being called.
    const auto blockLength = std::clamp (total, 1, AudioExport::framesPerBlock);
    juce::AudioBuffer<float> sourceBlock (sourceChannels, blockLength);
    juce::AudioBuffer<float> block (targetChannels, blockLength);
    block.clear();
    for (int done = 0; done < total;)
    {
        const auto count = std::min (AudioExport::framesPerBlock, total - done);
        // A source without channels has nothing to read, but its frames are still counted out to
        // use in blocks without channels.
        if (askedToStop() || (sourceChannels > 0 && ! readConverted (done, count, block, 0, sourceBlock)))
            return false;
        if (! use (block, count))
            return false;
        done += count;
    }
    return true;
}

bool ExportReader::forEachResampledBlock (const UseBlock& use) const
{
    const auto total = (size_t) audio.getNumSamples();
    juce::AudioBuffer<float> sourceBlock (sourceChannels, AudioExport::framesPerBlock);
    juce::AudioBuffer<float> input, output;
    for (const auto& piece : Resampling::piecesOf (total, sourceRate, targetRate, inputFramesPerStretch))
    {
        const auto inputLength = (int) (piece.inputEnd - piece.inputStart);
        const auto outputLength = (int) (piece.outputEnd - piece.outputStart);
        // The last argument keeps the existing allocation when it is large enough, so later
        // stretches reuse the memory of the first. The contents are not kept and not cleared.
        input.setSize (targetChannels, inputLength, false, false, true);
        output.setSize (targetChannels, outputLength, false, false, true);
        if (! readConverted ((juce::int64) piece.inputStart, inputLength, input, 0, sourceBlock))
            return false;
        // The stretch converted on its own, as the whole conversion converts it beside the others.
        // The conversion writes every output sample, so output is not cleared first: touching a
        // long stretch's fresh pages up front would hold a stop back for as long.
        Resampling::Piece local = piece;
        // The bounds are rebased because input and output hold this piece alone: input frames 1000
        // to 5000 of the whole become 0 to 4000 here.
        local.inputStart = 0;
        local.inputEnd = (size_t) inputLength;
        local.outputStart = 0;
        local.outputEnd = (size_t) outputLength;
        for (int c = 0; c < targetChannels; ++c)
            if (! Resampling::bandLimitedPiece (input.getReadPointer (c), sourceRate, targetRate, local, output.getWritePointer (c), askedToStop))
                return false;
        for (int done = 0; done < outputLength;)
        {
            const auto count = std::min (AudioExport::framesPerBlock, outputLength - done);
            // Refers to the frames from done onwards without copying them. The next stretch
            // overwrites output, so use must not keep the block after it returns.
            const juce::AudioBuffer<float> part (output.getArrayOfWritePointers(), targetChannels, done, count);
            if (askedToStop() || ! use (part, count))
                return false;
            done += count;
        }
    }
    return true;
}

std::optional<juce::AudioBuffer<float>> ExportReader::readAll() const
{
    juce::AudioBuffer<float> all (targetChannels, (int) getLength());
    all.clear();
    int written = 0;
    const auto copied = forEachBlock ([&] (const juce::AudioBuffer<float>& block, int count)
                                      {
                                          // Never copies past the end of the buffer, should the
                                          // blocks add up to more than getLength gave. If they add
                                          // up to less, the rest stays silent from the clear
                                          // above.
                                          const auto n = std::min (count, all.getNumSamples() - written);
                                          for (int c = 0; c < targetChannels; ++c)
                                              all.copyFrom (c, written, block, c, 0, n);
                                          written += n;
                                          return true; });
    // The lambda accepts every block, so false comes from the reading or the conversion, and the
    // partly filled buffer is dropped.
    if (! copied)
        return std::nullopt;
    return all;
}
