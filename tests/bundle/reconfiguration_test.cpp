// A host thread reconfiguring the unit while its render thread renders: Uninitialize and Initialize
// with a new maximum, a new maximum while initialised, input callbacks swapped and render
// notifications added and removed. Nothing may crash or touch freed memory (the sanitizer builds
// run these), and no render may see half a change: a callback always gets its own user data.

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

std::unique_ptr<HostedUnit> openUnit() {
    const LoadedBundle& loaded = quorvaltimenBundle();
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
