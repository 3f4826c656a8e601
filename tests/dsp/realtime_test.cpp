// The audio path allocates nothing: initialisation, every apply function and render run inside a
// window in which every heap allocation and release of the test's thread is counted.

#include "../support/CountingAllocation.h"
#include "DspTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace dsptest;

// Counts allocations and releases between construction and stop(); no assertion runs inside.
class AllocationWindow {
  public:
    // Closing the window before any EXPECT keeps the bookkeeping of the assertions themselves out
    // of the counts, so callers stop it and only then read allocations() and releases().
    void stop() { window_.stop(); }
    long allocations() const { return window_.counts().allocations; }
    long releases() const { return window_.counts().releases; }

  private:
    counted_allocation::Window window_;
};

// Results are stored through this volatile pointer so that they count as used and the calls being
// measured are not optimised away.
void* volatile gSink = nullptr;

} // namespace

// Checks that the counter itself works. A plain form, a nothrow array form and an aligned form
// each pair one allocation with one release, so exactly three of each are expected.
TEST(AllocationCounter, SeesOperatorNewAndDeleteOfEveryForm) {
    AllocationWindow window;
    gSink = ::operator new(24);
    ::operator delete(gSink);
    gSink = ::operator new[](24, std::nothrow);
    ::operator delete[](gSink);
    gSink = ::operator new (64, std::align_val_t{64});
    ::operator delete (gSink, std::align_val_t{64});
    window.stop();
    EXPECT_EQ(window.allocations(), 3);
    EXPECT_EQ(window.releases(), 3);
}

#if QV_COUNT_C_ALLOCATIONS
// The trace is malloc (1), realloc (2), free, calloc (3), free, aligned_alloc (4), free. That
// gives four allocations and three releases, so realloc counts as an allocation and not as a
// release of the old block.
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
    // The processor is created before the window opens, because make_unique allocates.
    auto p = std::make_unique<main__Processor>();
    AllocationWindow window;
    p->initialise(48000.0);
    // A second initialise at another rate must not allocate either.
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
        for (const float v :
             {entry.descriptor.minimum, entry.descriptor.maximum, entry.descriptor.initialValue}) {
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
        // The sizes sum to 8192, the length of the test signal, which the final offset check
        // confirms; the 0 covers an empty render call.
        const size_t blocks[] = {1, 511, 1024, 1500, 4096, 0, 1060};
        AllocationWindow window;
        size_t offset = 0;
        for (const size_t n : blocks) {
            // Every parameter is reapplied before each block, so apply and render interleave
            // inside the window.
            for (ParameterEntry& entry : list) {
                entry.apply(entry.descriptor.maximum);
            }
            renderRange(*p, ch, offset, n);
            offset += n;
        }
        // setSampleRate and chosenVariant are measured too.
        p->setSampleRate(rateHz);
        gSink = reinterpret_cast<void*>(static_cast<intptr_t>(p->chosenVariant()));
        window.stop();
        EXPECT_EQ(window.allocations(), 0);
        EXPECT_EQ(window.releases(), 0);
        EXPECT_EQ(offset, ch.frames());
    }
}
