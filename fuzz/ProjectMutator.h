#pragma once

#include <cstddef>
#include <cstdint>

// A libFuzzer mutator that knows what a project is: it opens the archive, changes the manifest
// as JSON (numbers at their limits, ids, point lists, entry names) or the entries themselves
// (names, sizes the archive declares, compression, bombs of deflated zeros, archives nested
// in archives), and writes the archive again. Anything it cannot open goes to libFuzzer's own
// byte mutations.
namespace projectmutator
{
size_t mutate (uint8_t* data, size_t size, size_t maxSize, unsigned int seed);
}
