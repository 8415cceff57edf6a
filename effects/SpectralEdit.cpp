#include "effects/SpectralEdit.h"

#include "analysis/Fft.h"
#include "analysis/SpectralMaskGrid.h"
#include "analysis/Stft.h"
#include "effects/RenderGuards.h"

#include <cmath>
#include <complex>
#include <memory>

namespace
{
constexpr int frameSize = 2048;
constexpr int hopSize = 1024;
constexpr int numBins = frameSize / 2 + 1;
constexpr int padding = frameSize; // zeros before and after the range, so its edges get full overlap
constexpr float lowestGainDb = -96.0f;
constexpr float highestGainDb = 24.0f;

// The transform of one channel, one frame at a time: frame j reads the padded signal at
// [j·hop, j·hop + frameSize) and overlap-adds its inverse there. The output below (j + 1)·hop
// is final once frame j is added, and the next frame reads only from there on, so the result
// goes straight back into the channel and only two frames of output are ever held. The sums
// are the forward and inverse transforms of Stft, in the same order, so the output equals
// theirs sample for sample.
class FrameByFrame
{
public:
    FrameByFrame (const Stft& stftToUse, float* channelToUse, juce::int64 lengthToUse)
        : stft (stftToUse), fft (frameSize), channel (channelToUse), length (lengthToUse),
          windowed ((size_t) frameSize), bins ((size_t) numBins), inverse ((size_t) frameSize),
          pending ((size_t) frameSize, 0.0f)
    {
    }

    static juce::int64 numFrames (juce::int64 length) noexcept { return 1 + (length + 2 * padding - frameSize) / hopSize; }

    // Transforms frame j (frames go in order from 0), lets shape change its bins, and writes
    // back the samples that no later frame reaches.
    template <typename ShapeBins>
    void step (juce::int64 j, ShapeBins&& shape)
    {
        const auto frameStart = j * hopSize;
        for (int k = 0; k < frameSize; ++k)
            windowed[(size_t) k] = inputAt (frameStart + k) * stft.window[(size_t) k];
        fft.forward (windowed.data(), bins.data(), stft.forwardScale);

        shape (bins.data());

        fft.inverseConsuming (bins.data(), inverse.data());
        for (int k = 0; k < frameSize; ++k)
            pending[(size_t) k] += stft.inverseScale * stft.window[(size_t) k] * inverse[(size_t) k];

        writeFinished (frameStart, hopSize);
        std::copy (pending.begin() + hopSize, pending.end(), pending.begin());
        std::fill (pending.begin() + (frameSize - hopSize), pending.end(), 0.0f);
    }

    // Writes back the tail of the last frame.
    void finish (juce::int64 frames) noexcept { writeFinished (frames * hopSize, frameSize - hopSize); }

private:
    float inputAt (juce::int64 paddedPosition) const noexcept
    {
        const auto i = paddedPosition - padding;
        return i >= 0 && i < length ? channel[i] : 0.0f;
    }

    // Hands the first `count` pending samples, which stand at paddedStart, back to the channel.
    void writeFinished (juce::int64 paddedStart, int count) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const auto i = paddedStart + k - padding;
            if (i >= 0 && i < length)
                channel[i] = pending[(size_t) k];
        }
    }

    const Stft& stft;
    const RealFft fft;
    float* channel;
    const juce::int64 length;
    std::vector<float> windowed;
    std::vector<std::complex<float>> bins;
    std::vector<float> inverse;
    std::vector<float> pending;
};
}

SpectralEdit::SpectralEdit (SpectralMask maskToUse, Mode modeToUse, float gainDbToUse)
    : mask (std::move (maskToUse)), mode (modeToUse), gainDb (gainDbToUse)
{
}

float SpectralEdit::binFactor (Mode editMode, float coverage, float gain) noexcept
{
    switch (editMode)
    {
        case Mode::Mute:
            return 1.0f - coverage;
        case Mode::Isolate:
            return gain + coverage * (1.0f - gain);
        case Mode::Attenuate:
        case Mode::Boost:
            break;
    }
    return 1.0f + coverage * (gain - 1.0f);
}

void SpectralEdit::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    const auto length = range.getLength();
    if (length < 1 || ! (sampleRate > 0.0) || mask.regions.empty())
        return;

    const Stft stft (frameSize, hopSize, Stft::vorbisWindow (frameSize), 1.0f, 1.0f);
    const auto gain = (float) std::pow (10.0, renderguards::limited (gainDb, lowestGainDb, highestGainDb) / 20.0);
    const auto span = mask.timeSpanS();
    const bool wholeRange = mode == Mode::Isolate;

    // All channels advance together, so each frame's factors are worked out once.
    std::vector<std::unique_ptr<FrameByFrame>> channels;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels.push_back (std::make_unique<FrameByFrame> (stft, buffer.getWritePointer (c, (int) range.getStart()), length));

    const auto frames = FrameByFrame::numFrames (length);
    std::vector<double> times ((size_t) frames), frequencies ((size_t) numBins);
    for (juce::int64 j = 0; j < frames; ++j)
        times[(size_t) j] = (double) (hopSize * j - hopSize) / sampleRate;
    for (int k = 0; k < numBins; ++k)
        frequencies[(size_t) k] = k * sampleRate / frameSize;
    // The grid gives mask.coverage at every bin and frame without paying per polygon corner.
    SpectralMaskGrid grid (mask, std::move (frequencies), std::move (times));

    std::vector<float> coverage ((size_t) numBins), factors ((size_t) numBins);
    renderguards::StopCheck stop;
    for (juce::int64 j = 0; j < frames; ++j)
    {
        if (stop.after (hopSize * (juce::int64) channels.size()))
            return;
        const double t = (double) (hopSize * j - hopSize) / sampleRate;
        const bool shaped = wholeRange || (t >= span.getStart() && t <= span.getEnd());
        if (shaped)
        {
            grid.fillFrame ((size_t) j, coverage.data());
            for (int k = 0; k < numBins; ++k)
                factors[(size_t) k] = binFactor (mode, coverage[(size_t) k], gain);
        }

        for (auto& channel : channels)
            channel->step (j, [&] (std::complex<float>* bins)
                           {
                               if (shaped)
                                   for (int k = 0; k < numBins; ++k)
                                       if (factors[(size_t) k] != 1.0f)
                                           bins[k] *= factors[(size_t) k]; });
    }
    for (auto& channel : channels)
        channel->finish (frames);
}

std::vector<Effect::Param> SpectralEdit::getParameters() const
{
    return { { "mode", "Mode", {}, (float) static_cast<int> (mode), 0.0f, 3.0f, true, { "Attenuate", "Boost", "Mute", "Isolate" } },
             { "gain_db", "Gain", "dB", gainDb, lowestGainDb, highestGainDb, false, {} } };
}

void SpectralEdit::setParameter (const juce::String& id, float value)
{
    if (id == "gain_db")
        gainDb = renderguards::limited (value, lowestGainDb, highestGainDb);
    else if (id == "mode")
        mode = static_cast<Mode> (std::lround (renderguards::limited (value, 0.0f, 3.0f)));
}

SpectralEdit::Mode SpectralEdit::modeFromString (const juce::String& text)
{
    const auto name = text.toLowerCase();
    if (name == "boost")
        return Mode::Boost;
    if (name == "mute")
        return Mode::Mute;
    if (name == "isolate")
        return Mode::Isolate;
    return Mode::Attenuate;
}

juce::String SpectralEdit::modeToString (Mode editMode)
{
    switch (editMode)
    {
        case Mode::Boost:
            return "boost";
        case Mode::Mute:
            return "mute";
        case Mode::Isolate:
            return "isolate";
        case Mode::Attenuate:
            break;
    }
    return "attenuate";
}

void SpectralEdit::resolvePlacement (const SpectralMask& mask, double sampleRate, juce::int64 length, SpectralMask& out,
                                     juce::int64& start, juce::int64& end)
{
    // Bounded first: a time far beyond any document would overflow the conversion to a position.
    const auto samplesAt = [sampleRate, length] (double seconds)
    {
        const auto samples = sampleRate * seconds;
        return std::isnan (samples) ? 0.0 : std::clamp (samples, -1.0, (double) length + 1.0);
    };
    const auto span = mask.timeSpanS();
    start = std::clamp ((juce::int64) std::floor (samplesAt (span.getStart())), (juce::int64) 0, length);
    const auto last = (juce::int64) std::ceil (samplesAt (span.getEnd()));
    end = last < start ? start : std::min (last, length);
    const double offset = sampleRate > 0.0 ? (double) start / sampleRate : 0.0;

    if (&out != &mask)
        out = mask;
    for (auto& region : out.regions)
    {
        region.startS -= offset;
        region.endS -= offset;
        for (auto& point : region.points)
            point.first -= offset;
    }
}
