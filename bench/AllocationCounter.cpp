// Replaces the global operator new to count allocations per thread. Kept in its own translation
// unit so that no caller sees (and inlines) the replacement.
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t allocations = 0;
}

namespace orvanelle::bench {
std::size_t allocationsOnThisThread() { return allocations; }
}  // namespace orvanelle::bench

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
