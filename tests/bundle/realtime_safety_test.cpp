// What the render thread does inside AudioUnitRender: no allocation and no lock, while another
// thread changes parameters or the editor is open and drawn; and a parameter set from the render
// thread itself takes only the one lock that serialises the producers of the parameter queue.
//
// This executable replaces the allocation functions (tests/support/CountingAllocation.h) and wraps
// the pthread lock calls; it exports them, so the dlopen'ed bundle and the platform library bind to
// them too. Calls are counted only on a thread inside an open window.

#include "../support/CountingAllocation.h"
#include "../support/EditorPlaces.h"
#include "ParameterDescriptor.h"
#include "HostedUnit.h"
#include "HostedView.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <thread>

namespace {

struct Counts {
    long allocations = 0; // operator new and, where counted, malloc, calloc, realloc, aligned forms
    long frees = 0;
    long locks = 0; // mutex lock and trylock, rwlock read/write lock and their try forms
};

thread_local long tLocks = 0;

void countLock() {
    if (counted_allocation::tCounting) {
        ++tLocks;
    }
}

// Opens a counting window of allocations and locks on the calling thread; counts reads what happened
// inside.
class Window {
  public:
    Window() { tLocks = 0; }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    Counts counts() const {
        return {allocations_.counts().allocations, allocations_.counts().releases, tLocks};
    }

  private:
    counted_allocation::Window allocations_;
};

// The next definition of a wrapped call, found once.
template <typename Function> Function next(std::atomic<Function>& slot, const char* name) {
    Function f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

} // namespace

// ---- the lock calls, forwarded to the C library

extern "C" {

#define QV_WRAP_LOCK(name, type)                                                                             \
    int name(type* lock) {                                                                                   \
        static std::atomic<int (*)(type*)> forward{nullptr};                                                 \
        countLock();                                                                                         \
        return next(forward, #name)(lock);                                                                   \
    }

QV_WRAP_LOCK(pthread_mutex_lock, pthread_mutex_t)
QV_WRAP_LOCK(pthread_mutex_trylock, pthread_mutex_t)
QV_WRAP_LOCK(pthread_rwlock_rdlock, pthread_rwlock_t)
QV_WRAP_LOCK(pthread_rwlock_wrlock, pthread_rwlock_t)
QV_WRAP_LOCK(pthread_rwlock_tryrdlock, pthread_rwlock_t)
QV_WRAP_LOCK(pthread_rwlock_trywrlock, pthread_rwlock_t)

} // extern "C"

namespace {

std::unique_ptr<HostedUnit> openUnit(bool legacy) {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(legacy ? openInstance(loaded.entry) : openInstance(loaded.component));
}

// A parameter's range as the unit tells it, read before the threads start.
struct Range {
    AudioUnitParameterID id;
    float minimum;
    float maximum;
};
Range rangeOf(HostedUnit& unit, AudioUnitParameterID id) {
    const AudioUnitParameterInfo info = unit.parameterInfo(id);
    return {id, info.minValue, info.maxValue};
}
std::vector<Range> rangesOf(HostedUnit& unit) {
    std::vector<Range> ranges;
    for (const AudioUnitParameterID id : unit.parameterIds()) {
        ranges.push_back(rangeOf(unit, id));
    }
    return ranges;
}

// One of a hundred even steps across the range for step k, so every value a writer sets is valid.
float settingFor(const Range& range, int k) {
    return range.minimum + (range.maximum - range.minimum) * static_cast<float>(k % 101) / 100.0f;
}

} // namespace

TEST(RealtimeSafety, TheCountersSeeWhatTheyCount) {
    Counts counts;
    {
        Window window;
        auto* p = new int(1);
        delete p;
        void* block = std::malloc(16);
        std::free(block);
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
        pthread_mutex_lock(&mutex);
        pthread_mutex_unlock(&mutex);
        counts = window.counts();
    }
    EXPECT_EQ(counts.allocations, QV_COUNT_C_ALLOCATIONS ? 2 : 1);
    EXPECT_EQ(counts.frees, QV_COUNT_C_ALLOCATIONS ? 2 : 1);
    EXPECT_EQ(counts.locks, 1);
}

struct RenderThreadCase {
    bool legacy;
    bool sidechain;
    bool bypassed;
};
std::string describe(const RenderThreadCase& c) {
    return std::string(c.legacy ? "Legacy" : "Factory") + (c.sidechain ? "_Sidechain" : "") +
           (c.bypassed ? "_Bypassed" : "");
}
void PrintTo(const RenderThreadCase& c, std::ostream* out) {
    *out << describe(c);
}

class RealtimeRender : public testing::TestWithParam<RenderThreadCase> {};

// Block after block of changing sizes on a render thread, with a second thread setting every
// parameter and now and then resetting meanwhile, and NaN samples in the input: inside
// AudioUnitRender nothing allocates, frees or locks, the first block and the blocks that start the
// processor afresh after a reset included.
TEST_P(RealtimeRender, RenderingNeitherAllocatesNorLocks) {
    const RenderThreadCase c = GetParam();
    constexpr int kBlocks = 400;
    const UInt32 blockSizes[] = {1, 7, 64, 333, 1023, 1025, 4096, 256};
    StereoSignal input = noise(1, 0.7, 1 << 16);
    StereoSignal sidechain = noise(2, 0.7, 1 << 16);
    for (size_t k = 0; k < input.frames(); k += 1000) {
        input.left[k] = std::numeric_limits<float>::quiet_NaN();
        sidechain.right[k] = std::numeric_limits<float>::infinity();
    }
    auto unit = openUnit(c.legacy);
    ASSERT_EQ(unit->connect(input), noErr);
    if (c.sidechain) {
        ASSERT_EQ(unit->connect(sidechain, 1), noErr);
        ASSERT_EQ(unit->setParameter(6, 1.0f), noErr);
    }
    ASSERT_EQ(unit->set(kAudioUnitProperty_BypassEffect, UInt32{c.bypassed ? 1u : 0u}), noErr);
    ASSERT_EQ(unit->initialize(96000.0, 4096), noErr);
    std::vector<float> left(4096), right(4096);
    const std::vector<Range> ranges = rangesOf(*unit);
    ASSERT_FALSE(ranges.empty());

    std::atomic<bool> rendering{true};
    std::thread writer([&] {
        for (int k = 0; rendering.load(); ++k) {
            const Range& range = ranges[static_cast<size_t>(k) % ranges.size()];
            EXPECT_EQ(unit->setParameter(range.id, settingFor(range, k * 37)), noErr);
            if (k % 50 == 0) {
                EXPECT_EQ(AudioUnitReset(unit->unit(), kAudioUnitScope_Global, 0), noErr);
            }
            std::this_thread::yield();
        }
    });
    Counts total;
    int failures = 0;
    std::thread render([&] {
        for (int block = 0; block < kBlocks; ++block) {
            const UInt32 frames = blockSizes[block % std::size(blockSizes)];
            Window window;
            failures += unit->render(frames, left.data(), right.data()) != noErr;
            const Counts counts = window.counts();
            total.allocations += counts.allocations;
            total.frees += counts.frees;
            total.locks += counts.locks;
        }
    });
    render.join();
    rendering.store(false);
    writer.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.frees, 0);
    EXPECT_EQ(total.locks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Wirings, RealtimeRender,
    testing::Values(RenderThreadCase{false, false, false}, RenderThreadCase{true, true, false},
                    RenderThreadCase{false, true, false}, RenderThreadCase{true, false, true}),
    [](const testing::TestParamInfo<RenderThreadCase>& info) { return describe(info.param); });

// A host automating from its render thread: each parameter call takes the producers' lock once
// per parameter it sets, allocates nothing, and the render that follows takes no lock.
TEST(RealtimeSafety, ParametersSetOnTheRenderThreadTakeOnlyTheQueueLock) {
    for (const bool legacy : {false, true}) {
        auto unit = openUnit(legacy);
        StereoSignal input = noise(4, 0.5, 512 * 40);
        ASSERT_EQ(unit->connect(input), noErr);
        ASSERT_EQ(unit->initialize(48000.0, 512), noErr);
        std::vector<float> left(512), right(512);
        const Range threshold = rangeOf(*unit, kThreshold);
        const AudioUnitParameterEvent events[] = {
            {kAudioUnitScope_Global, 0, 0, kParameterEvent_Immediate, {.immediate = {0, 3.0f}}},
            {kAudioUnitScope_Global, 0, 5, kParameterEvent_Ramped, {.ramp = {0, 64, 0.0f, 6.0f}}},
            {kAudioUnitScope_Global, 0, 11, kParameterEvent_Immediate, {.immediate = {10, 50.0f}}},
        };

        std::thread render([&] {
            for (int block = 0; block < 20; ++block) {
                const float setting = settingFor(threshold, block * 11);
                Counts set, scheduled, rendered;
                OSStatus results[3];
                {
                    Window window;
                    results[0] = unit->setParameter(kThreshold, setting);
                    set = window.counts();
                }
                {
                    Window window;
                    results[1] = AudioUnitScheduleParameters(unit->unit(), events, 3);
                    scheduled = window.counts();
                }
                {
                    Window window;
                    results[2] = unit->render(512, left.data(), right.data());
                    rendered = window.counts();
                }
                EXPECT_EQ(results[0], noErr);
                EXPECT_EQ(results[1], noErr);
                EXPECT_EQ(results[2], noErr);
                EXPECT_EQ(set.locks, 1) << "block " << block;
                EXPECT_EQ(scheduled.locks, 2) << "block " << block; // the ramped event is ignored
                EXPECT_EQ(rendered.locks, 0) << "block " << block;
                EXPECT_EQ(set.allocations + scheduled.allocations + rendered.allocations, 0)
                    << "block " << block;
                EXPECT_EQ(set.frees + scheduled.frees + rendered.frees, 0) << "block " << block;
            }
        });
        render.join();
        EXPECT_EQ(unit->parameter(11), 50.0f);
    }
}

// The editor open, its meters, plot and controls redrawn by the main run loop and edited through
// its view while the render thread renders: the render thread still allocates and locks nothing.
TEST(RealtimeSafety, RenderingWithTheEditorOpenAndDrawnNeitherAllocatesNorLocks) {
    constexpr int kMinBlocks = 200;
    constexpr int kMaxBlocks = 100000; // only reached if the main run loop never fires
    constexpr int kTicks = 30;         // main run-loop rounds that fired a timer, idle or redraw
    auto unit = openUnit(false);
    StereoSignal input = noise(5, 0.8, 1 << 16);
    ASSERT_EQ(unit->connect(input), noErr);
    ASSERT_EQ(unit->initialize(48000.0, 512), noErr);
    AUCocoaUIBase* factory = viewFactoryOf(unit->unit());
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<NSView> view(factory->uiViewForAudioUnit(unit->unit(), {}));
    ASSERT_NE(view, nullptr);

    std::atomic<int> ticks{0};
    std::atomic<bool> rendering{true};
    Counts total;
    int failures = 0;
    std::thread render([&] {
        std::vector<float> left(512), right(512);
        for (int block = 0; block < kMaxBlocks && (block < kMinBlocks || ticks.load() < kTicks); ++block) {
            Window window;
            failures += unit->render(block % 2 == 0 ? 512 : 129, left.data(), right.data()) != noErr;
            const Counts counts = window.counts();
            total.allocations += counts.allocations;
            total.frees += counts.frees;
            total.locks += counts.locks;
        }
        rendering.store(false);
    });
    for (int round = 0; rendering.load(); ++round) {
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true) == kCFRunLoopRunHandledSource) {
            ticks.fetch_add(1);
        }
        if (round % 3 == 0) { // a knob dragged up and down, the toggle flipped
            const GridPlace release = knobCentre(kRelease), sidechain = knobCentre(kSidechain);
            dragPointer(*view, release.x, release.y, release.x, release.y + (round % 2 == 0 ? -32 : 28), 3);
            clickPointer(*view, sidechain.x, sidechain.y);
        }
    }
    render.join();
    view.reset();

    EXPECT_EQ(failures, 0);
    EXPECT_GE(ticks.load(), kTicks);
    EXPECT_EQ(total.allocations, 0);
    EXPECT_EQ(total.frees, 0);
    EXPECT_EQ(total.locks, 0);
}

namespace {
// Reads from inside a render what a host may read there: every parameter's information, the names
// of the clumps they give, the tail and the view; the locks taken meanwhile are counted.
struct ReadsInsideTheRender {
    StereoSignal signal = noise(6, 0.5, 4096);
    AudioUnit unit = nullptr;
    std::vector<AudioUnitParameterID> parameterIds; // the unit's list, read before the render
    Counts counts;
    int failures = 0;

    template <typename T> void read(AudioUnitPropertyID id, T& value, AudioUnitElement element = 0) {
        UInt32 size = sizeof(T);
        failures += AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, element, &value, &size) != noErr;
    }
    static OSStatus input(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                          UInt32 bus, UInt32 frames, AudioBufferList* data) {
        auto& reads = *static_cast<ReadsInsideTheRender*>(refCon);
        std::vector<CFTypeRef> made; // released after the window
        made.reserve(2 * reads.parameterIds.size() + 2);
        {
            Window window;
            for (const AudioUnitParameterID id : reads.parameterIds) {
                AudioUnitParameterInfo info{};
                reads.read(kAudioUnitProperty_ParameterInfo, info, id);
                made.push_back(info.cfNameString);
                AudioUnitParameterNameInfo clump{info.clumpID, kAudioUnitParameterName_Full, nullptr};
                reads.read(kAudioUnitProperty_ParameterClumpName, clump);
                made.push_back(clump.outName);
            }
            Float64 tail = 0.0;
            reads.read(kAudioUnitProperty_TailTime, tail);
            AudioUnitCocoaViewInfo view{};
            reads.read(kAudioUnitProperty_CocoaUI, view);
            made.push_back(view.mCocoaAUViewBundleLocation);
            made.push_back(view.mCocoaAUViewClass[0]);
            reads.counts = window.counts();
        }
        for (CFTypeRef object : made) {
            if (object != nullptr) {
                CFRelease(object);
            }
        }
        return StereoSignal::renderCallback(&reads.signal, flags, time, bus, frames, data);
    }
};
} // namespace

// What a host reads from inside a render takes no lock, so no host thread holding one (adding a
// listener, say) can hold the render up; the host may allocate, as the strings it is handed are new.
TEST(RealtimeSafety, PropertiesReadFromInsideARenderTakeNoLock) {
    for (const bool legacy : {false, true}) {
        auto unit = openUnit(legacy);
        ReadsInsideTheRender reads;
        reads.unit = unit->unit();
        reads.parameterIds = unit->parameterIds();
        ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback,
                            AURenderCallbackStruct{ReadsInsideTheRender::input, &reads},
                            kAudioUnitScope_Input),
                  noErr);
        ASSERT_EQ(unit->initialize(48000.0, 512), noErr);
        std::vector<float> left(512), right(512);
        ASSERT_EQ(unit->render(512, left.data(), right.data()), noErr);
        EXPECT_EQ(reads.failures, 0) << (legacy ? "legacy" : "factory");
        EXPECT_EQ(reads.counts.locks, 0) << (legacy ? "legacy" : "factory");
    }
}
