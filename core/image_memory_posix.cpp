#include <sys/mman.h>

#include <new>

#include "core/image_memory.h"

namespace zembo {

uint8_t* reserveImageMemory(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
#ifdef MADV_HUGEPAGE
    // Large images touch many pages; huge pages, where offered, cut the
    // faults to a handful. Only advice.
    ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(p);
}

void releaseImageMemory(uint8_t* memory, std::size_t size) {
    ::munmap(memory, size);
}

}  // namespace zembo
