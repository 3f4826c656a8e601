#pragma once

// Replaces the program's allocation functions to count the heap allocations and releases made on a
// thread while it has a counting window open, so that a test can prove a stretch of code makes none.
// Include it in exactly one file of the program; an executable that exports its symbols counts the
// calls of the libraries it loads too.
//
// Replaced: operator new and delete in every form and, without a sanitizer, the C allocation
// functions (malloc, calloc, realloc, free, aligned_alloc, posix_memalign, memalign), forwarded to
// the C library's own entry points. Under the address or thread sanitizer its runtime owns malloc and
// friends (its interceptors must see every block), so there only operator new and delete are replaced
// and counted; they take their memory from the intercepted malloc. C++ code allocates through
// operator new, so that still catches its allocations.

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_COUNT_C_ALLOCATIONS 0
#else
#define QV_COUNT_C_ALLOCATIONS 1
#endif

namespace counted_allocation {

struct Counts {
    long allocations = 0; // operator new and, where counted, malloc, calloc, realloc, aligned forms
    long releases = 0;    // of a block that is not null
};

inline thread_local bool tCounting = false;
inline thread_local Counts tCounts;

inline void noteAllocation() {
    if (tCounting) {
        ++tCounts.allocations;
    }
}
inline void noteRelease(void* p) {
    if (p != nullptr && tCounting) {
        ++tCounts.releases;
    }
}

// Counts on the calling thread from construction to stop() or destruction; counts() reads them.
class Window {
  public:
    Window() {
        tCounts = {};
        tCounting = true;
    }
    ~Window() { stop(); }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    void stop() { tCounting = false; }
    Counts counts() const { return tCounts; }
};

} // namespace counted_allocation

#if QV_COUNT_C_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept {
    counted_allocation::noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    counted_allocation::noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
    counted_allocation::noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    counted_allocation::noteRelease(p);
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    counted_allocation::noteAllocation();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    counted_allocation::noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    counted_allocation::noteAllocation();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}
} // extern "C"
#endif

namespace counted_allocation {

// Memory for operator new, taken without counting.
inline void* rawAllocate(size_t size, size_t alignment) {
    size = size == 0 ? 1 : size;
    alignment = std::max(alignment, sizeof(void*));
#if QV_COUNT_C_ALLOCATIONS
    return __libc_memalign(alignment, size);
#else
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
#endif
}
inline void rawRelease(void* p) {
#if QV_COUNT_C_ALLOCATIONS
    __libc_free(p);
#else
    std::free(p);
#endif
}

inline void* countedNew(size_t size, size_t alignment = alignof(std::max_align_t)) {
    noteAllocation();
    if (void* p = rawAllocate(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
inline void* countedNewOrNull(size_t size, size_t alignment = alignof(std::max_align_t)) noexcept {
    noteAllocation();
    return rawAllocate(size, alignment);
}
inline void countedDelete(void* p) noexcept {
    noteRelease(p);
    rawRelease(p);
}

} // namespace counted_allocation

// The replacements pair their allocations with their releases; g++ cannot see that once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
    return counted_allocation::countedNew(size);
}
void* operator new[](size_t size) {
    return counted_allocation::countedNew(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation::countedNewOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return counted_allocation::countedNewOrNull(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return counted_allocation::countedNew(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return counted_allocation::countedNew(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation::countedNewOrNull(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return counted_allocation::countedNewOrNull(size, static_cast<size_t>(alignment));
}

#define QV_COUNTED_DELETE(...)                                                                               \
    void operator delete(void* p __VA_OPT__(, ) __VA_ARGS__) noexcept {                                      \
        counted_allocation::countedDelete(p);                                                                \
    }                                                                                                        \
    void operator delete[](void* p __VA_OPT__(, ) __VA_ARGS__) noexcept {                                    \
        counted_allocation::countedDelete(p);                                                                \
    }
QV_COUNTED_DELETE()
QV_COUNTED_DELETE(size_t)
QV_COUNTED_DELETE(const std::nothrow_t&)
QV_COUNTED_DELETE(std::align_val_t)
QV_COUNTED_DELETE(size_t, std::align_val_t)
QV_COUNTED_DELETE(std::align_val_t, const std::nothrow_t&)
#undef QV_COUNTED_DELETE
