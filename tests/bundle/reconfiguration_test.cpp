// Host threads reconfiguring the unit while its render thread renders: Uninitialize and Initialize
// with a new maximum, a new maximum while initialised, input callbacks swapped and render
// notifications added and removed, from one host thread and from several at once; and calls made
// from inside a render, while a host thread waits that render out. Nothing may crash, touch freed
// memory or deadlock (the sanitizer builds run these), and no render may see half a change: a
// callback always gets its own user data.

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

std::unique_ptr<HostedUnit> openUnit() {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(openInstance(loaded.component));
}

// A unit fed `input`, initialised at 44.1 kHz for slices of maxFrames.
std::unique_ptr<HostedUnit> initialisedUnit(StereoSignal& input, UInt32 maxFrames) {
    auto unit = openUnit();
    EXPECT_EQ(unit->connect(input), noErr);
    EXPECT_EQ(unit->initialize(44100.0, maxFrames), noErr);
    return unit;
}

// Renders blocks of `frames` on a thread of its own until stopped; counts the results.
class RenderThread {
  public:
    RenderThread(AudioUnit unit, UInt32 frames) : mUnit(unit), mFrames(frames), mThread([this] { run(); }) {}
    ~RenderThread() { stop(); }
    void stop() {
        mStop.store(true);
        if (mThread.joinable()) {
            mThread.join();
        }
    }
    int rendered() const { return mRendered.load(); }
    int nonFinite() const { return mNonFinite.load(); }

  private:
    void run() {
        std::vector<float> left(mFrames), right(mFrames);
        AudioTimeStamp time{};
        time.mFlags = kAudioTimeStampSampleTimeValid;
        while (!mStop.load()) {
            struct {
                UInt32 count;
                AudioBuffer buffers[2];
            } list{2,
                   {{1, mFrames * static_cast<UInt32>(sizeof(float)), left.data()},
                    {1, mFrames * static_cast<UInt32>(sizeof(float)), right.data()}}};
            AudioUnitRenderActionFlags flags = 0;
            if (AudioUnitRender(mUnit, &flags, &time, 0, mFrames, reinterpret_cast<AudioBufferList*>(&list)) ==
                noErr) {
                mRendered.fetch_add(1);
                for (UInt32 k = 0; k < mFrames; ++k) {
                    if (!std::isfinite(left[k]) || !std::isfinite(right[k])) {
                        mNonFinite.fetch_add(1);
                        break;
                    }
                }
            }
            time.mSampleTime += mFrames;
        }
    }

    AudioUnit mUnit;
    UInt32 mFrames;
    std::atomic<bool> mStop{false};
    std::atomic<int> mRendered{0};
    std::atomic<int> mNonFinite{0};
    std::thread mThread;
};

// Repeats `change` while the render thread runs until it has also rendered at least `renders` blocks.
void whileRendering(RenderThread& renderer, int changes, int renders, const std::function<void(int)>& change) {
    for (int i = 0; i < changes || renderer.rendered() < renders; ++i) {
        change(i);
    }
    renderer.stop();
}

} // namespace

TEST(Reconfiguration, UninitialiseAndInitialiseWithNewMaximaWhileRendering) {
    StereoSignal input = noise(1, 0.5, 8192);
    auto unit = initialisedUnit(input, 512);
    RenderThread renderer(unit->unit(), 512);
    whileRendering(renderer, 500, 50, [&](int i) {
        EXPECT_EQ(AudioUnitUninitialize(unit->unit()), noErr);
        EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(512 + 16 * (i % 64))), noErr);
        EXPECT_EQ(AudioUnitInitialize(unit->unit()), noErr);
    });
    EXPECT_EQ(renderer.nonFinite(), 0);
}

TEST(Reconfiguration, NewMaximaWhileInitialisedAndRendering) {
    StereoSignal input = noise(2, 0.5, 8192);
    auto unit = initialisedUnit(input, 512);
    RenderThread renderer(unit->unit(), 512);
    whileRendering(renderer, 500, 50, [&](int i) {
        EXPECT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(i % 2 == 0 ? 4096 : 512)), noErr);
    });
    EXPECT_EQ(renderer.nonFinite(), 0);
}

namespace {
// Two input callbacks, each checking that it is given its own signal as user data.
StereoSignal gSources[2] = {noise(3, 0.5, 4096), noise(4, 0.5, 4096)};
std::atomic<int> gStrangeSources{0};
template <int kSource>
OSStatus checkedSource(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                       UInt32 frames, AudioBufferList* data) {
    if (refCon != &gSources[kSource]) {
        gStrangeSources.fetch_add(1);
        return -1;
    }
    return StereoSignal::renderCallback(refCon, flags, time, bus, frames, data);
}
} // namespace

TEST(Reconfiguration, InputCallbacksSwappedWhileRendering) {
    auto unit = openUnit();
    const AURenderCallbackStruct callbacks[] = {
        {checkedSource<0>, &gSources[0]}, {checkedSource<1>, &gSources[1]}, {nullptr, nullptr}};
    auto connect = [&](const AURenderCallbackStruct& callback) {
        return unit->set(kAudioUnitProperty_SetRenderCallback, callback, kAudioUnitScope_Input, 0);
    };
    ASSERT_EQ(connect(callbacks[0]), noErr);
    ASSERT_EQ(unit->initialize(44100.0, 64), noErr);
    RenderThread renderer(unit->unit(), 16);
    whileRendering(renderer, 200000, 200, [&](int i) { EXPECT_EQ(connect(callbacks[i % 3]), noErr); });
    EXPECT_EQ(renderer.nonFinite(), 0);
    EXPECT_EQ(gStrangeSources.load(), 0);
}

namespace {
struct Notified {
    std::atomic<int> calls{0};
    std::atomic<int> strangers{0}; // calls with the user data of another registration
    std::atomic<bool> removed{false};
    std::atomic<int> afterRemoval{0};
};
Notified gNotified;
template <uintptr_t kTag>
OSStatus notify(void* userData, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    gNotified.calls.fetch_add(1);
    if (reinterpret_cast<uintptr_t>(userData) != kTag) {
        gNotified.strangers.fetch_add(1);
    }
    if (gNotified.removed.load()) {
        gNotified.afterRemoval.fetch_add(1);
    }
    return noErr;
}
} // namespace

TEST(Reconfiguration, RenderNotificationsAddedAndRemovedWhileRendering) {
    StereoSignal input = noise(5, 0.5, 4096);
    auto unit = initialisedUnit(input, 64);
    RenderThread renderer(unit->unit(), 1);
    auto* const tagA = reinterpret_cast<void*>(uintptr_t{0xA});
    auto* const tagB = reinterpret_cast<void*>(uintptr_t{0xB});
    // On a loaded machine the render thread may seldom run while one is registered: go on until it
    // has been called a hundred times.
    for (int i = 0; i < 20000 || gNotified.calls.load() < 100; ++i) {
        EXPECT_EQ(AudioUnitAddRenderNotify(unit->unit(), notify<0xA>, tagA), noErr);
        EXPECT_EQ(AudioUnitRemoveRenderNotify(unit->unit(), notify<0xA>, tagA), noErr);
        EXPECT_EQ(AudioUnitAddRenderNotify(unit->unit(), notify<0xB>, tagB), noErr);
        EXPECT_EQ(AudioUnitRemoveRenderNotify(unit->unit(), notify<0xB>, tagB), noErr);
        if (i % 64 == 0) {
            std::this_thread::yield(); // room for the render thread between a registration's windows
        }
    }
    renderer.stop();
    EXPECT_EQ(gNotified.strangers.load(), 0);

    // Once removal returns, the render thread calls it no more, so the host may free its data.
    RenderThread again(unit->unit(), 1);
    ASSERT_EQ(AudioUnitAddRenderNotify(unit->unit(), notify<0xA>, tagA), noErr);
    while (again.rendered() < 100) {
        std::this_thread::yield();
    }
    ASSERT_EQ(AudioUnitRemoveRenderNotify(unit->unit(), notify<0xA>, tagA), noErr);
    gNotified.removed.store(true);
    const int renderedAtRemoval = again.rendered();
    while (again.rendered() < renderedAtRemoval + 100) {
        std::this_thread::yield();
    }
    again.stop();
    EXPECT_EQ(gNotified.afterRemoval.load(), 0);
}

// ---- several host threads at once

namespace {

// Runs change(thread, i) for i below `changes` on each of `threads` host threads, in rounds that
// start on all the threads within a moment: each spins until the last one has arrived.
void fromHostThreads(int threads, int changes, const std::function<void(int, int)>& change) {
    std::atomic<int> arrived{0};
    std::vector<std::thread> hosts;
    for (int t = 0; t < threads; ++t) {
        hosts.emplace_back([&change, &arrived, threads, changes, t] {
            for (int i = 0; i < changes; ++i) {
                arrived.fetch_add(1);
                for (int spins = 0; arrived.load() < (i + 1) * threads; ++spins) {
                    if (spins > 1000) {
                        std::this_thread::yield(); // a thread not running yet
                    }
                }
                change(t, i);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
}

OSStatus noNotice(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
    return noErr;
}

// What one host thread does, again and again, beside the others and the render thread.
struct HostThreadsCase {
    const char* name;
    int threads;
    void (*change)(HostedUnit& unit, StereoSignal& input, int thread, int i);
};

// A maximum no other thread sets in the same round or set in the round before.
void newMaximum(HostedUnit& unit, StereoSignal&, int thread, int i) {
    EXPECT_EQ(unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32(256 * (1 + thread + 8 * (i % 2)))), noErr);
}

void uninitialiseAndInitialise(HostedUnit& unit, StereoSignal&, int, int) {
    EXPECT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit.unit()), noErr);
}

AudioStreamBasicDescription floatFormat(double rate, UInt32 channels) {
    AudioStreamBasicDescription format;
    FillOutASBDForLPCM(format, rate, channels, 32, 32, true, false, true);
    return format;
}

// Each thread its own kind of configuration call: maxima; initialisation around a mono input;
// rates, formats, bypass and reset; the input and notifications.
void everyKindOfChange(HostedUnit& unit, StereoSignal& input, int thread, int i) {
    const double rate = i % 2 == 0 ? 48000.0 : 44100.0;
    switch (thread) {
    case 0:
        newMaximum(unit, input, thread, i);
        break;
    case 1:
        EXPECT_EQ(AudioUnitUninitialize(unit.unit()), noErr);
        for (const UInt32 channels : {1u, 2u}) {
            EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, floatFormat(rate, channels), kAudioUnitScope_Input),
                      noErr);
        }
        EXPECT_EQ(AudioUnitInitialize(unit.unit()), noErr);
        break;
    case 2:
        EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64(rate), kAudioUnitScope_Output), noErr);
        EXPECT_EQ(unit.set(kAudioUnitProperty_StreamFormat, floatFormat(rate, 2), kAudioUnitScope_Output), noErr);
        EXPECT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32(i % 3 == 0)), noErr);
        EXPECT_EQ(AudioUnitReset(unit.unit(), kAudioUnitScope_Global, 0), noErr);
        break;
    default:
        EXPECT_EQ(unit.connect(input), noErr);
        EXPECT_EQ(AudioUnitAddRenderNotify(unit.unit(), noNotice, &input), noErr);
        EXPECT_EQ(AudioUnitRemoveRenderNotify(unit.unit(), noNotice, &input), noErr);
        break;
    }
}

void PrintTo(const HostThreadsCase& c, std::ostream* out) {
    *out << c.name;
}

class ReconfigurationFromHostThreads : public testing::TestWithParam<HostThreadsCase> {};

} // namespace

// Host threads that reconfigure the unit at once, while a render thread renders: nothing crashes or
// touches freed memory, the sanitizer builds see no race, and the unit renders finite sound all along
// and afterwards.
TEST_P(ReconfigurationFromHostThreads, AreSerialisedAndLeaveTheRenderAlone) {
    const HostThreadsCase& c = GetParam();
    StereoSignal input = noise(6, 0.5, 8192);
    auto unit = initialisedUnit(input, 256);
    RenderThread renderer(unit->unit(), 256);
    fromHostThreads(c.threads, 800 / c.threads, [&](int thread, int i) { c.change(*unit, input, thread, i); });
    renderer.stop();
    EXPECT_EQ(renderer.nonFinite(), 0);

    ASSERT_EQ(AudioUnitInitialize(unit->unit()), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{4096}), noErr);
    const StereoBuffer after = unit->renderInBlocks(8192, {4096});
    EXPECT_TRUE(allFinite(after));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReconfigurationFromHostThreads,
                         testing::Values(HostThreadsCase{"TwoSettingMaxima", 2, newMaximum},
                                         HostThreadsCase{"FourSettingMaxima", 4, newMaximum},
                                         HostThreadsCase{"TwoUninitialisingAndInitialising", 2,
                                                         uninitialiseAndInitialise},
                                         HostThreadsCase{"FourWithEveryKindOfChange", 4, everyKindOfChange}),
                         [](const testing::TestParamInfo<HostThreadsCase>& info) { return info.param.name; });

// ---- calls made from inside a render

namespace {

enum class Place { InputCallback, PreRenderNotice };
enum class HostCall { None, RemoveRenderNotify, SetRenderCallback, Uninitialize };
enum class InsideCall { NewMaximum, Initialize, AddRenderNotify, RemoveRenderNotify, SetRenderCallback };

struct InsideCase {
    std::string name;
    Place place;
    HostCall host;        // made by a host thread while the render is held, so it has to wait the render out
    InsideCall inside;    // made once, by the render's input callback or its pre-render notification
    OSStatus expected;    // of the inside call
};

void PrintTo(const InsideCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr UInt32 kInsideMaxFrames = 512;
constexpr auto kHold = std::chrono::milliseconds(200); // how long the render holds before its call
constexpr auto kDeadlockTimeout = std::chrono::seconds(5);
int gHostRemoves = 0; // the user data of the notifications the host thread and the render remove
int gInsideRemoves = 0;
int gInsideAdds = 0;

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// What the render thread, the host thread and the test share.
struct InsideRender {
    InsideCase c;
    HostedUnit* unit = nullptr;
    StereoSignal signal = noise(7, 0.5, 4096);
    std::atomic<bool> called{false};
    std::atomic<bool> hostMayCall{false};
    std::atomic<OSStatus> insideResult{1};
    std::atomic<OSStatus> hostResult{1};
    std::atomic<OSStatus> renderResult{1};
    std::atomic<double> hostCpuSeconds{0.0};
    std::atomic<int> finished{0};

    static OSStatus input(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                          UInt32 frames, AudioBufferList* data) {
        auto* render = static_cast<InsideRender*>(self);
        if (render->c.place == Place::InputCallback) {
            render->callFromInside();
        }
        return StereoSignal::renderCallback(&render->signal, flags, time, bus, frames, data);
    }
    static OSStatus notice(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                           AudioBufferList*) {
        auto* render = static_cast<InsideRender*>(self);
        if (render->c.place == Place::PreRenderNotice && (*flags & kAudioUnitRenderAction_PreRender) != 0) {
            render->callFromInside();
        }
        return noErr;
    }
    OSStatus setInput() {
        return unit->set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{input, this},
                         kAudioUnitScope_Input);
    }

    // Once: lets the host thread make its call, gives it time to be waiting for this render, then calls.
    void callFromInside() {
        if (called.exchange(true)) {
            return;
        }
        hostMayCall.store(true);
        hostMayCall.notify_all();
        if (c.host != HostCall::None) {
            std::this_thread::sleep_for(kHold);
        }
        switch (c.inside) {
        case InsideCall::NewMaximum:
            insideResult.store(unit->set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{4096}));
            break;
        case InsideCall::Initialize:
            insideResult.store(AudioUnitInitialize(unit->unit()));
            break;
        case InsideCall::AddRenderNotify:
            insideResult.store(AudioUnitAddRenderNotify(unit->unit(), noNotice, &gInsideAdds));
            break;
        case InsideCall::RemoveRenderNotify:
            insideResult.store(AudioUnitRemoveRenderNotify(unit->unit(), noNotice, &gInsideRemoves));
            break;
        case InsideCall::SetRenderCallback:
            insideResult.store(setInput());
            break;
        }
    }

    void renderBlocks() {
        std::vector<float> left(128), right(128);
        for (int block = 0; block < 4; ++block) {
            const OSStatus result = unit->render(128, left.data(), right.data());
            if (block == 0) {
                renderResult.store(result);
            }
        }
        finish();
    }

    void hostThread() {
        hostMayCall.wait(false);
        const double cpuBefore = threadCpuSeconds();
        switch (c.host) {
        case HostCall::None:
            break;
        case HostCall::RemoveRenderNotify:
            hostResult.store(AudioUnitRemoveRenderNotify(unit->unit(), noNotice, &gHostRemoves));
            break;
        case HostCall::SetRenderCallback:
            hostResult.store(setInput());
            break;
        case HostCall::Uninitialize:
            hostResult.store(AudioUnitUninitialize(unit->unit()));
            break;
        }
        hostCpuSeconds.store(threadCpuSeconds() - cpuBefore);
        finish();
    }

    void finish() {
        finished.fetch_add(1);
    }
};

class CallsFromInsideARender : public testing::TestWithParam<InsideCase> {};

} // namespace

// A call from inside a render either works without waiting for that render or is refused with
// -10863, even while a host thread holds up other calls waiting that render out; it never
// deadlocks, frees what the render uses or changes the maximum under it. The waiting host thread
// sleeps meanwhile.
TEST_P(CallsFromInsideARender, WorkOrAreRefusedButNeverWaitForTheirRender) {
    const auto shared = std::make_unique<InsideRender>();
    InsideRender& render = *shared;
    render.c = GetParam();
    HostedUnit unit(openInstance(quorvaltimenBundle().component));
    render.unit = &unit;
    ASSERT_EQ(render.setInput(), noErr);
    for (int* tag : {&gHostRemoves, &gInsideRemoves}) {
        ASSERT_EQ(AudioUnitAddRenderNotify(unit.unit(), noNotice, tag), noErr);
    }
    ASSERT_EQ(AudioUnitAddRenderNotify(unit.unit(), InsideRender::notice, &render), noErr);
    ASSERT_EQ(unit.initialize(44100.0, kInsideMaxFrames), noErr);

    std::thread renderThread([&render] { render.renderBlocks(); });
    std::thread hostThread([&render] { render.hostThread(); });
    const auto deadline = std::chrono::steady_clock::now() + kDeadlockTimeout;
    while (render.finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (render.finished.load() < 2) {
        ADD_FAILURE() << "deadlock: the render or the host thread still waits after " << kDeadlockTimeout.count()
                      << " s";
        std::fflush(stdout);
        std::_Exit(1); // the stuck threads still use the unit: end here, before it is disposed
    }
    renderThread.join();
    hostThread.join();

    EXPECT_EQ(render.insideResult.load(), render.c.expected);
    EXPECT_EQ(render.renderResult.load(), noErr);
    if (render.c.host != HostCall::None) {
        EXPECT_EQ(render.hostResult.load(), noErr);
        EXPECT_LT(render.hostCpuSeconds.load(), 0.25 * std::chrono::duration<double>(kHold).count())
            << "the host thread spins while it waits the render out";
    }
    UInt32 maxFrames = 0;
    EXPECT_EQ(unit.get(kAudioUnitProperty_MaximumFramesPerSlice, maxFrames), noErr);
    EXPECT_EQ(maxFrames, kInsideMaxFrames);

    ASSERT_EQ(AudioUnitInitialize(unit.unit()), noErr);
    const StereoBuffer after = unit.renderInBlocks(4 * kInsideMaxFrames, {kInsideMaxFrames});
    EXPECT_TRUE(allFinite(after));
    EXPECT_EQ(AudioUnitRemoveRenderNotify(unit.unit(), noNotice, &gInsideAdds), noErr);
}

namespace {
std::vector<InsideCase> insideCases() {
    std::vector<InsideCase> cases = {
        {"NewMaximumFromTheInputCallback", Place::InputCallback, HostCall::None, InsideCall::NewMaximum,
         kAudioUnitErr_CannotDoInCurrentContext},
        {"NewMaximumFromAPreRenderNotice", Place::PreRenderNotice, HostCall::None, InsideCall::NewMaximum,
         kAudioUnitErr_CannotDoInCurrentContext},
        {"InitializeWhileAHostThreadUninitialises", Place::InputCallback, HostCall::Uninitialize,
         InsideCall::Initialize, kAudioUnitErr_CannotDoInCurrentContext},
    };
    const std::pair<HostCall, const char*> hosts[] = {{HostCall::RemoveRenderNotify, "RemovesANotification"},
                                                      {HostCall::SetRenderCallback, "SetsTheInput"}};
    const std::pair<Place, const char*> places[] = {{Place::InputCallback, "TheInputCallback"},
                                                    {Place::PreRenderNotice, "APreRenderNotice"}};
    const std::tuple<InsideCall, const char*, OSStatus> insides[] = {
        {InsideCall::AddRenderNotify, "AddRenderNotify", noErr},
        {InsideCall::RemoveRenderNotify, "RemoveRenderNotify", noErr},
        {InsideCall::SetRenderCallback, "SetRenderCallback", kAudioUnitErr_CannotDoInCurrentContext}};
    for (const auto& [host, hostName] : hosts) {
        for (const auto& [place, placeName] : places) {
            for (const auto& [inside, insideName, expected] : insides) {
                cases.push_back({std::string(insideName) + "From" + placeName + "WhileAHostThread" + hostName, place,
                                 host, inside, expected});
            }
        }
    }
    return cases;
}
} // namespace

INSTANTIATE_TEST_SUITE_P(Cases, CallsFromInsideARender, testing::ValuesIn(insideCases()),
                         [](const testing::TestParamInfo<InsideCase>& info) { return info.param.name; });
