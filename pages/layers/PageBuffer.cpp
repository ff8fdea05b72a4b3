#include "pages/layers/PageBuffer.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Under a few huge pages the mapping gains nothing over the heap. Under
// the address sanitizer every buffer is the heap's, whose ends it guards.
#if defined(__SANITIZE_ADDRESS__)
#define KORVI_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVI_HEAP_ONLY 1
#endif
#endif
#if defined(KORVI_HEAP_ONLY)
constexpr std::size_t kMappedFrom = SIZE_MAX;
#else
constexpr std::size_t kMappedFrom = 4 * kHugePage;
#endif

std::size_t mappedSize(std::size_t bytes)
{
    return (bytes + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

namespace page_buffer {

void* zeroedBytes(std::size_t bytes)
{
    if (bytes < kMappedFrom) {
        void* small = std::calloc(bytes, 1);
        if (!small)
            throw std::bad_alloc();
        return small;
    }
    // Mapped a huge page over, then trimmed to a huge page's boundary at
    // both ends, so that every 2 MB of it can be one page.
    const std::size_t size = mappedSize(bytes);
    void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::size_t tail = kHugePage - (aligned - start); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    // Advice only: without transparent huge pages it is 4 KB pages as before.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void releaseBytes(void* bytes, std::size_t size)
{
    if (!bytes)
        return;
    if (size < kMappedFrom)
        std::free(bytes);
    else
        ::munmap(bytes, mappedSize(size));
}

}  // namespace page_buffer
