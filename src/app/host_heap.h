#pragma once

#include <cstddef>

namespace orbeka {

// Above this size a block of the host's heap is mapped on its own and given back when freed.
constexpr std::size_t kHostMapThresholdBytes = 128 * 1024;

// glibc raises its map threshold to the size of the largest mapped block ever freed (up to
// 32 MiB). After the first pull, whose bridge messages run to megabytes, every later block of
// that size is carved from the heap instead, and stays resident once freed: some 20 MB of the
// host after a large pull. Fixing the threshold keeps large blocks mapped and returned at free.
// Called first thing in main; does nothing where the C library is not glibc.
void tuneHostHeap();

}  // namespace orbeka
