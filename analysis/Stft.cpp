/*
 * Cuts a signal into overlapping windowed frames, transforms each to complex bins, and adds such
 * frames back up into a signal. numFrames sets how many frames the forward path visits;
 * forEachFrame makes them one by one and forward merely collects them. Both directions go by
 * isUsable first, and each call builds its own transform and buffers, so the methods change
 * nothing in the object.
 */
#include "analysis/Stft.h"

#include "analysis/Fft.h"

#include <cmath>
#include <cstring>

Stft::Stft (int frameSize_, int hopSize_, std::vector<float> window_, float forwardScale_, float inverseScale_)
    : frameSize (frameSize_), hopSize (hopSize_), window (std::move (window_)),
      forwardScale (forwardScale_), inverseScale (inverseScale_)
{
}

// A layout that would divide by zero or read past the window transforms nothing.
bool Stft::isUsable() const noexcept
{
    return frameSize > 0 && hopSize > 0 && (int) window.size() >= frameSize;
}

int Stft::numFrames (int numSamples) const noexcept
{
    if (! isUsable() || numSamples < frameSize)
        return 0;
    // Counts whole frames only: 1100 samples with frameSize 400 and hopSize 200 give 1 + 700 / 200
    // = 4, and the last 100 samples fall in no frame.
    return 1 + (numSamples - frameSize) / hopSize;
}

void Stft::forEachFrame (const float* signal, int numSamples,
                         const std::function<void (int, const std::complex<float>*)>& visit) const
{
    const int count = numFrames (numSamples);
    if (count == 0)
        return;
    const RealFft fft (frameSize);
    std::vector<float> windowed ((size_t) frameSize);
    Frame bins ((size_t) numBins());
    for (int i = 0; i < count; ++i)
    {
        const float* frameStart = signal + (size_t) i * (size_t) hopSize;
        for (int k = 0; k < frameSize; ++k)
            windowed[(size_t) k] = frameStart[k] * window[(size_t) k];
        fft.forward (windowed.data(), bins.data(), forwardScale);
        visit (i, bins.data());
    }
}

std::vector<Stft::Frame> Stft::forward (const float* signal, int numSamples) const
{
    std::vector<Frame> frames ((size_t) numFrames (numSamples), Frame ((size_t) numBins()));
    // The bins must be copied here, because forEachFrame reuses one buffer for the next frame.
    forEachFrame (signal, numSamples, [&] (int index, const std::complex<float>* bins)
                  { std::memcpy (frames[(size_t) index].data(), bins, sizeof (std::complex<float>) * (size_t) numBins()); });
    return frames;
}

void Stft::inverse (const std::vector<Frame>& frames, float* out, int numSamples) const
{
    if (numSamples <= 0)
        return;
    // Cleared before the layout check, so an unusable layout leaves silence and the sums below
    // start from zero.
    std::fill (out, out + numSamples, 0.0f);
    if (! isUsable())
        return;
    const RealFft fft (frameSize);
    Frame scratch ((size_t) numBins());
    std::vector<float> samples ((size_t) frameSize);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // A frame of the wrong size cannot be transformed; it adds nothing.
        if (frames[i].size() != scratch.size())
            continue;
        std::copy (frames[i].begin(), frames[i].end(), scratch.begin());
        fft.inverseConsuming (scratch.data(), samples.data());
        // Widened before multiplying, so that a long list of frames cannot overflow int.
        const auto frameStart = (long long) i * hopSize;
        for (int k = 0; k < frameSize; ++k)
        {
            const auto p = frameStart + k;
            if (p >= numSamples)
                break;
            out[p] += inverseScale * window[(size_t) k] * samples[(size_t) k];
        }
    }
}

std::vector<float> Stft::hannWindow (int n)
{
    std::vector<float> w ((size_t) std::max (n, 0));
    // Dividing by n, not n - 1, makes the window periodic: n = 4 gives 0, 0.5, 1, 0.5.
    for (int i = 0; i < n; ++i)
        w[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * M_PI * i / n));
    return w;
}

std::vector<float> Stft::vorbisWindow (int n)
{
    std::vector<float> w ((size_t) std::max (n, 0));
    for (int i = 0; i < n; ++i)
    {
        // The half-sample offset makes the window symmetric: n = 2 gives 0.707 twice, whose
        // squares add up to 1.
        const double s = std::sin (M_PI * (i + 0.5) / n);
        w[(size_t) i] = (float) std::sin (M_PI / 2.0 * s * s);
    }
    return w;
}
