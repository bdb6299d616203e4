#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <new>

#include "core/image_memory.h"

namespace zembo {

uint8_t* reserveImageMemory(std::size_t size) {
    // Committed pages are zero and take no memory before their first touch.
    void* p = ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) {
        throw std::bad_alloc();
    }
    return static_cast<uint8_t*>(p);
}

void releaseImageMemory(uint8_t* memory, std::size_t /*size*/) {
    ::VirtualFree(memory, 0, MEM_RELEASE);
}

}  // namespace zembo
