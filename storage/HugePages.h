#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Writing a freshly allocated page costs far more than the audio work done in it, and a
// long file's buffer is tens of thousands of pages. Asking the kernel for 2 MB pages before
// the first write makes those faults hundreds of times fewer. Only advice: where the kernel
// has none to give, nothing changes.
namespace hugepages
{
// Below this many bytes a buffer's pages cost too little to be worth advising.
constexpr size_t smallestAdvisedBytes = 8u << 20;

// Advises huge pages for the samples of buffer; call before anything is written to them.
void adviseFor (juce::AudioBuffer<float>& buffer) noexcept;

// At most this many bytes (one huge page) are populated in one call to the kernel: a paint
// makes many small mappings, and each waits for the call under way.
constexpr size_t populateStepBytes = 2u << 20;

// Maps the pages under numSamples samples from first, before they are written.
// Taking a fresh page on its first write traps into the kernel once per page, and each trap
// may stall to assemble a huge page; populating the range does that work in a few calls, several
// times faster on a busy machine. Only for memory that is about to be written anyway: a
// populated page takes memory whether it is used or not.
void populate (float* first, size_t numSamples) noexcept;

// Gives the whole pages under numSamples samples from first back to the system; they read as
// zeros afterwards. For samples that were copied elsewhere and that nothing reads again, in a
// buffer about to go: the copy and its original are then never both whole in memory.
void release (float* first, size_t numSamples) noexcept;
}
