// What a careless host does at any moment, through the built bundle: it disposes of the unit while
// a render or another host call is inside it, or from inside the unit's own render or listener; it
// renders again while a render is in flight; it removes property listeners while, or from inside,
// notifications; it reads the tail while the rate changes. Nothing may touch freed memory, call a
// removed listener or read a torn value (the sanitizer builds run these too).

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto kSettle = std::chrono::milliseconds(100); // room for a thread to get inside the unit
constexpr auto kTimeout = std::chrono::seconds(10);
constexpr UInt32 kMaxFrames = 512;

AudioUnit openOnRoad(bool legacy) {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return legacy ? openInstance(loaded.entry) : openInstance(loaded.component);
}

std::string roadName(bool legacy) {
    return legacy ? "Legacy" : "Factory";
}

// The unit's input: a signal whose callback holds the render in flight once asked to, until let go,
// and can run a call from inside the render first.
struct HeldInput {
    StereoSignal signal = noise(11, 0.5, 4096);
    std::atomic<bool> holdNext{false};
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ended{false}; // the held callback has returned
    std::function<void()> inside;   // run once, by the next callback

    static OSStatus callback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time,
                             UInt32 bus, UInt32 frames, AudioBufferList* data) {
        auto& input = *static_cast<HeldInput*>(refCon);
        if (input.inside) {
            std::exchange(input.inside, nullptr)();
        }
        if (input.holdNext.exchange(false)) {
            input.held.set_value();
            input.released.wait();
            input.ended.store(true);
        }
        return StereoSignal::renderCallback(&input.signal, flags, time, bus, frames, data);
    }
    OSStatus connectTo(AudioUnit unit) {
        const AURenderCallbackStruct callback{HeldInput::callback, this};
        return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0,
                                    &callback, sizeof callback);
    }
};

// An initialised unit on the road asked for, fed by a HeldInput.
struct HeldUnit {
    HeldInput input;
    HostedUnit unit;
    explicit HeldUnit(bool legacy) : unit(openOnRoad(legacy)) {
        EXPECT_EQ(input.connectTo(unit.unit()), noErr);
        EXPECT_EQ(unit.initialize(44100.0, kMaxFrames), noErr);
    }
};

// One render of `frames` on a thread of its own.
std::future<OSStatus> renderOnItsOwnThread(HostedUnit& unit, UInt32 frames = 256) {
    return std::async(std::launch::async, [&unit, frames] {
        std::vector<float> left(frames), right(frames);
        return unit.render(frames, left.data(), right.data());
    });
}

void expectRendersOn(HostedUnit& unit) {
    const StereoBuffer after = unit.renderInBlocks(4 * kMaxFrames, {kMaxFrames});
    EXPECT_TRUE(allFinite(after));
}

} // namespace

// ---- dispose while calls are inside the unit

namespace {

enum class WaitingCall { None, Uninitialize, NewMaximum, SetRenderCallback };

struct DisposeCase {
    bool legacy;
    WaitingCall waiting; // made by a host thread that waits out the held render when the dispose comes
    const char* waitingName;
};

std::string describe(const DisposeCase& c) {
    return roadName(c.legacy) + "_" + c.waitingName;
}

void PrintTo(const DisposeCase& c, std::ostream* out) {
    *out << describe(c);
}

OSStatus makeWaitingCall(AudioUnit unit, WaitingCall call, HeldInput& input) {
    switch (call) {
    case WaitingCall::None:
        return noErr;
    case WaitingCall::Uninitialize:
        return AudioUnitUninitialize(unit);
    case WaitingCall::NewMaximum: {
        const UInt32 frames = 2 * kMaxFrames;
        return AudioUnitSetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                    &frames, sizeof frames);
    }
    case WaitingCall::SetRenderCallback:
        return input.connectTo(unit);
    }
    return noErr;
}

class DisposeWhileInside : public testing::TestWithParam<DisposeCase> {};

} // namespace

// A dispose while a render is held in its input callback, and perhaps a host thread inside the unit
// waits that render out: the dispose returns only once both have left, and frees nothing under them.
TEST_P(DisposeWhileInside, WaitsUntilEveryCallHasLeft) {
    const DisposeCase c = GetParam();
    HeldUnit held(c.legacy);
    HeldInput& input = held.input;
    HostedUnit& unit = held.unit;

    input.holdNext.store(true);
    auto render = renderOnItsOwnThread(unit);
    input.held.get_future().wait();
    const AudioUnit raw = unit.release();
    auto waiting =
        std::async(std::launch::async, [raw, &c, &input] { return makeWaitingCall(raw, c.waiting, input); });
    std::this_thread::sleep_for(kSettle);
    auto dispose = std::async(std::launch::async, [raw, &input] {
        const OSStatus result = AudioComponentInstanceDispose(raw);
        return std::pair(result, input.ended.load());
    });
    std::this_thread::sleep_for(kSettle);
    input.release.set_value();

    ASSERT_EQ(dispose.wait_for(kTimeout), std::future_status::ready) << "the dispose never returned";
    const auto [disposed, renderHadEnded] = dispose.get();
    EXPECT_EQ(disposed, noErr);
    EXPECT_TRUE(renderHadEnded) << "the dispose returned while the render was still inside the unit";
    EXPECT_EQ(render.get(), noErr);
    EXPECT_EQ(waiting.get(), noErr);
}

INSTANTIATE_TEST_SUITE_P(
    RoadsAndWaitingCalls, DisposeWhileInside, testing::ValuesIn([] {
        std::vector<DisposeCase> cases;
        for (const bool legacy : {false, true}) {
            cases.push_back({legacy, WaitingCall::None, "ARender"});
            cases.push_back({legacy, WaitingCall::Uninitialize, "ARenderAndUninitialize"});
            cases.push_back({legacy, WaitingCall::NewMaximum, "ARenderAndANewMaximum"});
            cases.push_back({legacy, WaitingCall::SetRenderCallback, "ARenderAndSetRenderCallback"});
        }
        return cases;
    }()),
    [](const testing::TestParamInfo<DisposeCase>& info) { return describe(info.param); });

// ---- dispose from inside the unit

namespace {

enum class InsidePlace { InputCallback, PreRenderNotice, PropertyListener };

struct InsideDisposeCase {
    bool legacy;
    InsidePlace place;
    const char* placeName;
};

void PrintTo(const InsideDisposeCase& c, std::ostream* out) {
    *out << roadName(c.legacy) << "_" << c.placeName;
}

struct Inside {
    std::function<void()> call;
    static OSStatus notice(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32, AudioBufferList*) {
        auto& inside = *static_cast<Inside*>(refCon);
        if ((*flags & kAudioUnitRenderAction_PreRender) != 0 && inside.call) {
            std::exchange(inside.call, nullptr)();
        }
        return noErr;
    }
    static void listener(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        auto& inside = *static_cast<Inside*>(refCon);
        if (inside.call) {
            std::exchange(inside.call, nullptr)();
        }
    }
};

class DisposeFromInside : public testing::TestWithParam<InsideDisposeCase> {};

} // namespace

// A dispose from inside the unit's own render or a listener it is calling would wait for itself: it
// is refused, frees nothing, and the unit goes on (the host's later dispose frees it).
TEST_P(DisposeFromInside, IsRefusedAndTheUnitGoesOn) {
    const InsideDisposeCase c = GetParam();
    HeldUnit held(c.legacy);
    HeldInput& input = held.input;
    HostedUnit& unit = held.unit;
    Inside inside;
    ASSERT_EQ(AudioUnitAddRenderNotify(unit.unit(), Inside::notice, &inside), noErr);
    ASSERT_EQ(
        AudioUnitAddPropertyListener(unit.unit(), kAudioUnitProperty_BypassEffect, Inside::listener, &inside),
        noErr);
    OSStatus result = 1;
    const std::function<void()> dispose = [&] { result = AudioComponentInstanceDispose(unit.unit()); };
    switch (c.place) {
    case InsidePlace::InputCallback:
        input.inside = dispose;
        break;
    case InsidePlace::PreRenderNotice:
    case InsidePlace::PropertyListener:
        inside.call = dispose;
        break;
    }
    if (c.place == InsidePlace::PropertyListener) {
        ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    } else {
        std::vector<float> left(64), right(64);
        ASSERT_EQ(unit.render(64, left.data(), right.data()), noErr);
    }
    EXPECT_EQ(result, kAudioUnitErr_CannotDoInCurrentContext);
    expectRendersOn(unit);
    EXPECT_EQ(AudioUnitRemoveRenderNotify(unit.unit(), Inside::notice, &inside), noErr);
}

INSTANTIATE_TEST_SUITE_P(RoadsAndPlaces, DisposeFromInside, testing::ValuesIn([] {
                             std::vector<InsideDisposeCase> cases;
                             for (const bool legacy : {false, true}) {
                                 cases.push_back({legacy, InsidePlace::InputCallback, "InputCallback"});
                                 cases.push_back({legacy, InsidePlace::PreRenderNotice, "PreRenderNotice"});
                                 cases.push_back({legacy, InsidePlace::PropertyListener, "PropertyListener"});
                             }
                             return cases;
                         }()),
                         [](const testing::TestParamInfo<InsideDisposeCase>& info) {
                             return roadName(info.param.legacy) + "_" + info.param.placeName;
                         });

// ---- one render at a time

// A render that starts while another is in flight, on another thread or from inside that render's
// input callback, is refused with -10863 and does not disturb the render in flight; the next one renders.
TEST(OneRenderAtATime, ASecondRenderWhileOneIsInFlightIsRefused) {
    HeldUnit held(false);
    HeldInput& input = held.input;
    HostedUnit& unit = held.unit;

    OSStatus nested = 1;
    input.inside = [&] {
        std::vector<float> left(64), right(64);
        nested = unit.render(64, left.data(), right.data());
    };
    input.holdNext.store(true);
    auto first = renderOnItsOwnThread(unit);
    input.held.get_future().wait();
    EXPECT_EQ(nested, kAudioUnitErr_CannotDoInCurrentContext);
    std::vector<float> left(64), right(64);
    const AudioTimeStamp time{0.0, 0, 1.0, 0, {}, kAudioTimeStampSampleTimeValid, 0};
    struct {
        UInt32 count;
        AudioBuffer buffers[2];
    } list{2, {{1, 256, left.data()}, {1, 256, right.data()}}};
    AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(AudioUnitRender(unit.unit(), &flags, &time, 0, 64, reinterpret_cast<AudioBufferList*>(&list)),
              kAudioUnitErr_CannotDoInCurrentContext);
    input.release.set_value();
    EXPECT_EQ(first.get(), noErr);
    expectRendersOn(unit);
}

// ---- property listeners

namespace {

// A listener that counts its calls, and the calls after its removal returned.
struct Counted {
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    std::atomic<int> afterRemoval{0};
    std::function<void()> onCall; // run at every call, before the count

    static void listener(void* refCon, AudioUnit, AudioUnitPropertyID, AudioUnitScope, AudioUnitElement) {
        auto& counted = *static_cast<Counted*>(refCon);
        if (counted.removed.load()) {
            counted.afterRemoval.fetch_add(1);
        }
        if (counted.onCall) {
            counted.onCall();
        }
        counted.calls.fetch_add(1);
    }
};

OSStatus listen(AudioUnit unit, Counted& counted) {
    return AudioUnitAddPropertyListener(unit, kAudioUnitProperty_BypassEffect, Counted::listener, &counted);
}

OSStatus stopListening(AudioUnit unit, Counted& counted) {
    return AudioUnitRemovePropertyListenerWithUserData(unit, kAudioUnitProperty_BypassEffect,
                                                       Counted::listener, &counted);
}

} // namespace

// A listener that removes a later one of the same property: the removed one is not called in that
// same notification, nor after it; the remover itself still is.
TEST(PropertyListenerRemoval, FromInsideANotificationTakesEffectAtOnce) {
    HostedUnit unit(openOnRoad(false));
    Counted remover, removed;
    remover.onCall = [&] {
        if (!removed.removed.load()) {
            EXPECT_EQ(stopListening(unit.unit(), removed), noErr);
            removed.removed.store(true);
        }
    };
    ASSERT_EQ(listen(unit.unit(), remover), noErr);
    ASSERT_EQ(listen(unit.unit(), removed), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}), noErr);
    ASSERT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{0}), noErr);
    EXPECT_EQ(remover.calls.load(), 2);
    EXPECT_EQ(removed.calls.load(), 0);
}

// A removal on one host thread while another thread's notification is inside an earlier listener:
// once the removal has returned, the removed listener is never entered.
TEST(PropertyListenerRemoval, OnAnotherThreadWaitsOutTheNotificationInFlight) {
    HostedUnit unit(openOnRoad(false));
    Counted first, second;
    std::promise<void> inFirst;
    first.onCall = [&] {
        inFirst.set_value();
        std::this_thread::sleep_for(kSettle); // the other thread removes `second` meanwhile
    };
    ASSERT_EQ(listen(unit.unit(), first), noErr);
    ASSERT_EQ(listen(unit.unit(), second), noErr);
    auto notifying =
        std::async(std::launch::async, [&] { return unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}); });
    inFirst.get_future().wait();
    EXPECT_EQ(stopListening(unit.unit(), second), noErr);
    second.removed.store(true);
    EXPECT_EQ(notifying.get(), noErr);
    EXPECT_EQ(second.afterRemoval.load(), 0);
    first.onCall = nullptr;
}

// A removal must wait out a call of the removed listener even when the thread inside that call is
// itself waiting in a removal, as long as it does not wait for the remover: here the thread inside
// `outer` (a maximum-slice listener) removes `inner`, which a third thread is inside, held.
TEST(PropertyListenerRemoval, WaitsOutAListenerWhoseThreadWaitsInARemovalOfItsOwn) {
    HostedUnit unit(openOnRoad(false));
    Counted inner, outer;
    std::promise<void> inInner, inOuter, releaseInner;
    std::shared_future<void> innerReleased = releaseInner.get_future().share();
    std::atomic<bool> outerInside{false};
    inner.onCall = [&] {
        inInner.set_value();
        innerReleased.wait();
    };
    outer.onCall = [&] {
        outerInside.store(true);
        inOuter.set_value();
        EXPECT_EQ(stopListening(unit.unit(), inner), noErr); // waits for the held call of `inner`
        outerInside.store(false);
    };
    ASSERT_EQ(listen(unit.unit(), inner), noErr);
    ASSERT_EQ(AudioUnitAddPropertyListener(unit.unit(), kAudioUnitProperty_MaximumFramesPerSlice,
                                           Counted::listener, &outer),
              noErr);
    auto holding =
        std::async(std::launch::async, [&] { return unit.set(kAudioUnitProperty_BypassEffect, UInt32{1}); });
    inInner.get_future().wait();
    auto removingInner = std::async(std::launch::async, [&] {
        return unit.set(kAudioUnitProperty_MaximumFramesPerSlice, UInt32{kMaxFrames});
    });
    inOuter.get_future().wait();
    std::this_thread::sleep_for(kSettle); // the thread inside `outer` now waits in its removal
    auto removingOuter = std::async(std::launch::async, [&] {
        const OSStatus result = AudioUnitRemovePropertyListenerWithUserData(
            unit.unit(), kAudioUnitProperty_MaximumFramesPerSlice, Counted::listener, &outer);
        return std::pair(result, outerInside.load());
    });
    EXPECT_EQ(removingOuter.wait_for(kSettle), std::future_status::timeout)
        << "the removal returned while a thread was inside the removed listener";
    releaseInner.set_value();

    ASSERT_EQ(removingOuter.wait_for(kTimeout), std::future_status::ready);
    const auto [removed, stillInside] = removingOuter.get();
    EXPECT_EQ(removed, noErr);
    EXPECT_FALSE(stillInside);
    EXPECT_EQ(holding.get(), noErr);
    EXPECT_EQ(removingInner.get(), noErr);
}

// Four host threads adding and removing listeners while another sets the property and a render runs:
// no listener is entered after its removal returned.
TEST(PropertyListenerRemoval, ChurnFromHostThreadsNeverCallsARemovedListener) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    HeldUnit held(false);
    HostedUnit& unit = held.unit;
    std::atomic<bool> going{true};
    std::thread render([&] {
        std::vector<float> left(64), right(64);
        while (going.load()) {
            EXPECT_EQ(unit.render(64, left.data(), right.data()), noErr);
        }
    });
    std::thread setter([&] {
        for (UInt32 k = 0; going.load(); ++k) {
            EXPECT_EQ(unit.set(kAudioUnitProperty_BypassEffect, UInt32{k % 2}), noErr);
        }
    });
    std::vector<std::unique_ptr<Counted[]>> listeners;
    for (int t = 0; t < kThreads; ++t) {
        listeners.emplace_back(new Counted[kRounds]);
    }
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t) {
        hosts.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                Counted& counted = listeners[static_cast<size_t>(t)][i];
                EXPECT_EQ(listen(unit.unit(), counted), noErr);
                std::this_thread::yield();
                EXPECT_EQ(stopListening(unit.unit(), counted), noErr);
                counted.removed.store(true);
            }
        });
    }
    for (std::thread& host : hosts) {
        host.join();
    }
    going.store(false);
    setter.join();
    render.join();
    int calls = 0, late = 0;
    for (const auto& perThread : listeners) {
        for (int i = 0; i < kRounds; ++i) {
            calls += perThread[i].calls.load();
            late += perThread[i].afterRemoval.load();
        }
    }
    EXPECT_EQ(late, 0) << "of " << calls << " listener calls";
}

// ---- the tail

// The tail read while a host thread changes the rate back and forth is half a second every time,
// also while renders that restart the processor (a reset before each) set the tail on their own
// thread.
TEST(TailTime, ReadWhileTheRateChangesIsAlwaysHalfASecond) {
    for (const bool rendering : {false, true}) {
        SCOPED_TRACE(rendering ? "beside renders" : "without renders");
        HeldUnit held(false);
        HostedUnit& unit = held.unit;
        std::atomic<bool> going{true};
        std::thread renders([&] {
            std::vector<float> left(64), right(64);
            while (rendering && going.load()) {
                EXPECT_EQ(AudioUnitReset(unit.unit(), kAudioUnitScope_Global, 0), noErr);
                EXPECT_EQ(unit.render(64, left.data(), right.data()), noErr);
            }
        });
        std::thread rates([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
                EXPECT_EQ(unit.set(kAudioUnitProperty_SampleRate, Float64{i % 2 == 0 ? 88200.0 : 44100.0},
                                   kAudioUnitScope_Output),
                          noErr);
            }
            going.store(false);
        });
        int reads = 0, wrong = 0;
        while (going.load()) {
            Float64 tail = 0.0;
            EXPECT_EQ(unit.get(kAudioUnitProperty_TailTime, tail), noErr);
            wrong += tail != 0.5;
            ++reads;
        }
        rates.join();
        renders.join();
        EXPECT_EQ(wrong, 0) << "of " << reads << " reads";
    }
}
