// Counts the heap allocations of a benchmark program. Include it from exactly one file of the
// program: it replaces the global operator new and delete.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace tlm::bench {

inline std::atomic<long> allocations{0};

}  // namespace tlm::bench

void* operator new(std::size_t size) {
    tlm::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
