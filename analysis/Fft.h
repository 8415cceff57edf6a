#pragma once

#include <complex>

struct fftwf_plan_s; // FFTW's plan type, kept out of this header

/** Real FFTs of one length through FFTW (single precision, one thread). Plans are created once
    per length and shared process-wide; executing them is safe from any number of threads.
*/
class RealFft
{
public:
    /** Transforms of size samples, through the shared plans for that size. */
    explicit RealFft (int size);

    /** The transform length N. */
    int size() const noexcept { return length; }
    /** N/2 + 1: the bins of one spectrum. */
    int numBins() const noexcept { return length / 2 + 1; }

    /** bins[m] = scale · Σ in[k] · e^(−2πi·km/N) for m = 0 … N/2. The input is left untouched. */
    void forward (const float* in, std::complex<float>* bins, float scale = 1.0f) const noexcept;

    /** out[k] = (1/N) · Σ bins[m] · e^(2πi·km/N) over the Hermitian spectrum. The imaginary parts of
        bin 0 and of bin N/2 (even N) are ignored. FFTW overwrites its input here, so bins is used as
        scratch: pass a copy when the spectrum is still needed.
    */
    void inverseConsuming (std::complex<float>* bins, float* out) const noexcept;

private:
    struct Plans
    {
        fftwf_plan_s* forwardAligned = nullptr;
        fftwf_plan_s* forwardUnaligned = nullptr;
        fftwf_plan_s* inverseAligned = nullptr;
        fftwf_plan_s* inverseUnaligned = nullptr;
    };

    static const Plans& plansFor (int size);

    int length;
    const Plans* plans;
};
