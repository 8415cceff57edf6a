/*
 * Runs real transforms through FFTW plans that are made once per length and kept in a process-wide
 * cache. The constructor looks its plans up under a lock; forward and inverseConsuming then pick
 * the aligned or unaligned plan for the caller's pointers and execute it without locking. The
 * forward transform is unscaled by default and the inverse divides by the length, so the pair
 * restores the input.
 */
#include "analysis/Fft.h"

#include <fftw3.h>

#include <map>
#include <mutex>

namespace
{
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Plans made without FFTW_UNALIGNED may only run on arrays aligned like those they were planned
// with, so both pointers have to qualify.
bool isSimdAligned (const void* a, const void* b) noexcept
{
    return fftwf_alignment_of ((float*) a) == 0 && fftwf_alignment_of ((float*) b) == 0;
}
}

// The plan lookup reads length, which works because length is declared before plans and is
// therefore initialised first.
RealFft::RealFft (int size)
    : length (size > 0 ? size : 1), plans (&plansFor (length))
{
}

const RealFft::Plans& RealFft::plansFor (int size)
{
    const std::lock_guard<std::mutex> lock (plannerMutex());
    // Plans live until the process ends: callers on other threads may still hold them.
    static auto* cache = new std::map<int, Plans>();
    if (auto found = cache->find (size); found != cache->end())
        return found->second;

    const int bins = size / 2 + 1;
    // These arrays serve planning only: the execute calls supply their own, so both can be freed
    // once the four plans exist.
    auto* real = fftwf_alloc_real ((size_t) size);
    auto* complex = fftwf_alloc_complex ((size_t) bins);
    const unsigned aligned = FFTW_ESTIMATE;
    const unsigned unaligned = FFTW_ESTIMATE | FFTW_UNALIGNED;
    Plans plans;
    plans.forwardAligned = fftwf_plan_dft_r2c_1d (size, real, complex, aligned);
    plans.forwardUnaligned = fftwf_plan_dft_r2c_1d (size, real, complex, unaligned);
    plans.inverseAligned = fftwf_plan_dft_c2r_1d (size, complex, real, aligned | FFTW_DESTROY_INPUT);
    plans.inverseUnaligned = fftwf_plan_dft_c2r_1d (size, complex, real, unaligned | FFTW_DESTROY_INPUT);
    fftwf_free (real);
    fftwf_free (complex);
    return cache->emplace (size, plans).first->second;
}

void RealFft::forward (const float* in, std::complex<float>* bins, float scale) const noexcept
{
    // r2c plans preserve their input, so the const_cast never leads to a write.
    auto* source = const_cast<float*> (in);
    auto* target = reinterpret_cast<fftwf_complex*> (bins);
    auto* plan = isSimdAligned (source, target) ? plans->forwardAligned : plans->forwardUnaligned;
    fftwf_execute_dft_r2c (plan, source, target);
    if (scale != 1.0f)
        for (int m = 0; m < numBins(); ++m)
            bins[m] *= scale;
}

void RealFft::inverseConsuming (std::complex<float>* bins, float* out) const noexcept
{
    // A real signal has no imaginary part at bin 0, nor at N/2 when N is even; clearing them makes
    // any value left there harmless to the result.
    bins[0].imag (0.0f);
    if (length % 2 == 0)
        bins[length / 2].imag (0.0f);
    auto* source = reinterpret_cast<fftwf_complex*> (bins);
    auto* plan = isSimdAligned (source, out) ? plans->inverseAligned : plans->inverseUnaligned;
    fftwf_execute_dft_c2r (plan, source, out);
    const float scale = 1.0f / (float) length;
    for (int k = 0; k < length; ++k)
        out[k] *= scale;
}
