#include "app/host_heap.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbeka {
namespace {

// Under AddressSanitizer the heap is the sanitizer's own, and glibc's figures say nothing of it.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
void* volatile kept = nullptr;  // keeps the compiler from folding an allocation away

std::size_t mappedBytesWhileHolding(std::size_t size) {
    kept = std::malloc(size);
    const std::size_t mapped = mallinfo2().hblkhd;
    std::free(kept);
    kept = nullptr;
    return mapped;
}

// A large block freed once must not teach the heap to keep the next ones resident.
TEST(HostHeap, LargeBlocksStayMappedAfterALargerOneWasFreed) {
    tuneHostHeap();
    const std::size_t before = mallinfo2().hblkhd;
    mappedBytesWhileHolding(8 * 1024 * 1024);
    EXPECT_GE(mappedBytesWhileHolding(1024 * 1024), before + 1024 * 1024);
    EXPECT_GE(mappedBytesWhileHolding(2 * kHostMapThresholdBytes),
              before + 2 * kHostMapThresholdBytes);
}
#endif

}  // namespace
}  // namespace orbeka
