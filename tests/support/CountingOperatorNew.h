#pragma once

// Replaces the global operator new and delete of a test program to count every allocation, so a
// test can prove that a window of code makes none. Include it in exactly one file of the program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace counting_new {
inline std::atomic<long> allocations{0};
} // namespace counting_new

// The replacements pair malloc with free; g++ cannot see that once they are inlined into callers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++counting_new::allocations;
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
