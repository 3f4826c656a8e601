// The audio path allocates nothing: initialisation, every apply function and render run inside a
// window in which every heap allocation and release of the process is counted.
//
// This executable replaces the global operator new and delete (every form), and in a plain build
// also the C allocation functions (malloc, calloc, realloc, free, aligned_alloc, posix_memalign,
// memalign), forwarding to the C library's own entry points. Under the address or thread sanitizer
// the sanitizer runtime owns malloc and friends (its interceptors must see every block), so there
// only operator new and delete are replaced and counted; they forward to the intercepted malloc.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_COUNT_C_ALLOCATIONS 0
#else
#define QV_COUNT_C_ALLOCATIONS 1
#endif

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
std::atomic<long> gReleases{0};

void noteAllocation() {
    if (gCounting.load(std::memory_order_relaxed)) {
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

void noteRelease(void* p) {
    if (p != nullptr && gCounting.load(std::memory_order_relaxed)) {
        gReleases.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

#if QV_COUNT_C_ALLOCATIONS
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);

void* malloc(size_t size) noexcept {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) noexcept {
    noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept {
    noteRelease(p);
    __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) noexcept {
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    noteAllocation();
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
}

namespace {
void* rawAllocate(size_t size) { return __libc_malloc(size == 0 ? 1 : size); }
void* rawAllocateAligned(size_t size, std::align_val_t alignment) {
    return __libc_memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
}
void rawRelease(void* p) { __libc_free(p); }
} // namespace
#else
namespace {
void* rawAllocate(size_t size) { return std::malloc(size == 0 ? 1 : size); }
void* rawAllocateAligned(size_t size, std::align_val_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, static_cast<size_t>(alignment), size == 0 ? 1 : size) == 0 ? p : nullptr;
}
void rawRelease(void* p) { std::free(p); }
} // namespace
#endif

namespace {
void* countedNew(size_t size) {
    noteAllocation();
    if (void* p = rawAllocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* countedNew(size_t size, std::align_val_t alignment) {
    noteAllocation();
    if (void* p = rawAllocateAligned(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}
void countedDelete(void* p) noexcept {
    noteRelease(p);
    rawRelease(p);
}
} // namespace

void* operator new(size_t size) { return countedNew(size); }
void* operator new[](size_t size) { return countedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return rawAllocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return rawAllocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) { return countedNew(size, alignment); }
void* operator new[](size_t size, std::align_val_t alignment) { return countedNew(size, alignment); }
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return rawAllocateAligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    noteAllocation();
    return rawAllocateAligned(size, alignment);
}

void operator delete(void* p) noexcept { countedDelete(p); }
void operator delete[](void* p) noexcept { countedDelete(p); }
void operator delete(void* p, size_t) noexcept { countedDelete(p); }
void operator delete[](void* p, size_t) noexcept { countedDelete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete(void* p, std::align_val_t) noexcept { countedDelete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { countedDelete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { countedDelete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { countedDelete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { countedDelete(p); }

namespace {

using namespace dsptest;

// Counts allocations and releases between construction and stop(); no assertion runs inside.
class AllocationWindow {
public:
    AllocationWindow() {
        gAllocations.store(0);
        gReleases.store(0);
        gCounting.store(true);
    }
    ~AllocationWindow() { stop(); }
    void stop() { gCounting.store(false); }
    long allocations() const { return gAllocations.load(); }
    long releases() const { return gReleases.load(); }
};

void* volatile gSink = nullptr;

} // namespace

TEST(AllocationCounter, SeesOperatorNewAndDeleteOfEveryForm) {
    AllocationWindow window;
    gSink = ::operator new(24);
    ::operator delete(gSink);
    gSink = ::operator new[](24, std::nothrow);
    ::operator delete[](gSink);
    gSink = ::operator new(64, std::align_val_t{64});
    ::operator delete(gSink, std::align_val_t{64});
    window.stop();
    EXPECT_EQ(window.allocations(), 3);
    EXPECT_EQ(window.releases(), 3);
}

#if QV_COUNT_C_ALLOCATIONS
TEST(AllocationCounter, SeesTheCAllocationFunctions) {
    AllocationWindow window;
    gSink = std::malloc(40);
    gSink = std::realloc(gSink, 4000);
    std::free(gSink);
    gSink = std::calloc(4, 8);
    std::free(gSink);
    gSink = std::aligned_alloc(64, 128);
    std::free(gSink);
    window.stop();
    EXPECT_EQ(window.allocations(), 4);
    EXPECT_EQ(window.releases(), 3);
}
#endif

TEST(RealTimeSafety, InitialiseAllocatesNothing) {
    auto p = std::make_unique<main__Processor>();
    AllocationWindow window;
    p->initialise(48000.0);
    p->initialise(44100.0);
    window.stop();
    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.releases(), 0);
}

TEST(RealTimeSafety, BuildingTheParameterListTakesNoHeap) {
    auto p = makeProcessor(48000.0);
    AllocationWindow window;
    {
        ParameterList list = p->createParameterList();
        gSink = &list;
    }
    window.stop();
    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.releases(), 0);
}

TEST(RealTimeSafety, EveryApplyFunctionAllocatesNothing) {
    auto p = makeProcessor(48000.0);
    ParameterList list = p->createParameterList();
    AllocationWindow window;
    for (ParameterEntry& entry : list) {
        for (const float v : {entry.descriptor.minimum, entry.descriptor.maximum, entry.descriptor.initialValue}) {
            entry.apply(v);
        }
    }
    window.stop();
    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.releases(), 0);
}

TEST(RealTimeSafety, RenderAllocatesNothing) {
    for (const double rateHz : {44100.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rateHz);
        auto p = makeProcessor(rateHz);
        ParameterList list = p->createParameterList();
        Channels ch = testSignal(8192, rateHz);
        const size_t blocks[] = {1, 511, 1024, 1500, 4096, 0, 1060};
        AllocationWindow window;
        size_t offset = 0;
        for (const size_t n : blocks) {
            for (ParameterEntry& entry : list) {
                entry.apply(entry.descriptor.maximum);
            }
            renderRange(*p, ch, offset, n);
            offset += n;
        }
        p->setSampleRate(rateHz);
        gSink = reinterpret_cast<void*>(static_cast<intptr_t>(p->chosenVariant()));
        window.stop();
        EXPECT_EQ(window.allocations(), 0);
        EXPECT_EQ(window.releases(), 0);
        EXPECT_EQ(offset, ch.frames());
    }
}
