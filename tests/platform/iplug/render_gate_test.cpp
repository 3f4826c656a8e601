// The render gate and the render-notification slots on their own: a host thread's wait against a
// render in flight, the wake-up at the render's end, one render at a time, and the slots' claims.

#include "RenderGate.h"
#include "RenderNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using iplug::RenderGate;
using iplug::RenderNotifications;

namespace {

constexpr auto kHold = std::chrono::milliseconds(50); // how long a render holds once a host thread waits
constexpr auto kTimeout = std::chrono::seconds(5);

// A render on a thread of its own that enters the gate, tells the test, and leaves when let go.
class HeldRender {
  public:
    explicit HeldRender(RenderGate& gate)
        : mThread([this, &gate] {
              const RenderGate::Render render(gate);
              mEntered.set_value(render.Entered());
              mInside.set_value(gate.IsInsideRender());
              mRelease.get_future().wait();
              mLeaving.store(true);
          }) {}
    ~HeldRender() {
        release();
        mThread.join();
    }
    bool entered() { return mEnteredFuture.get(); }
    bool insideOnItsThread() { return mInsideFuture.get(); }
    void release() {
        if (!mReleased) {
            mReleased = true;
            mRelease.set_value();
        }
    }
    bool leaving() const { return mLeaving.load(); }

  private:
    std::promise<bool> mEntered;
    std::future<bool> mEnteredFuture = mEntered.get_future();
    std::promise<bool> mInside;
    std::future<bool> mInsideFuture = mInside.get_future();
    std::promise<void> mRelease;
    bool mReleased = false;
    std::atomic<bool> mLeaving{false};
    std::thread mThread;
};

} // namespace

TEST(RenderGate, AHostThreadWaitsOutTheRenderInFlightAndWakesAtItsEnd) {
    RenderGate gate;
    HeldRender render(gate);
    ASSERT_TRUE(render.entered());
    EXPECT_TRUE(render.insideOnItsThread());
    EXPECT_FALSE(gate.IsInsideRender()) << "the test's thread is not the render's";

    std::atomic<bool> waiting{false};
    auto host = std::async(std::launch::async, [&] {
        waiting.store(true);
        gate.WaitOutRender();
        return render.leaving(); // set by the render just before it leaves
    });
    while (!waiting.load()) {
        std::this_thread::yield();
    }
    std::this_thread::sleep_for(kHold); // room for a wait that returns too early to show
    render.release();
    ASSERT_EQ(host.wait_for(kTimeout), std::future_status::ready) << "the waiter was never woken";
    EXPECT_TRUE(host.get()) << "the wait returned while the render was still in flight";
}

TEST(RenderGate, WithNoRenderInFlightTheWaitReturnsAtOnce) {
    RenderGate gate;
    gate.WaitOutRender();
    {
        const RenderGate::Render render(gate);
        ASSERT_TRUE(render.Entered());
        EXPECT_TRUE(gate.IsInsideRender());
    }
    EXPECT_FALSE(gate.IsInsideRender());
    gate.WaitOutRender();
}

// One render at a time: a second one, from another thread or from inside the first, is not let in
// and leaves the gate as it was, so the first is still the one in flight and the next one enters.
TEST(RenderGate, ASecondRenderWhileOneIsInFlightIsNotLetIn) {
    RenderGate gate;
    {
        HeldRender first(gate);
        ASSERT_TRUE(first.entered());
        {
            const RenderGate::Render second(gate);
            EXPECT_FALSE(second.Entered());
            EXPECT_FALSE(gate.IsInsideRender());
        }
        std::atomic<bool> waited{false};
        auto host = std::async(std::launch::async, [&] {
            gate.WaitOutRender();
            waited.store(true);
        });
        std::this_thread::sleep_for(kHold);
        EXPECT_FALSE(waited.load()) << "the refused render ended the first one's flight";
        first.release();
        ASSERT_EQ(host.wait_for(kTimeout), std::future_status::ready);
    }
    const RenderGate::Render outer(gate);
    ASSERT_TRUE(outer.Entered());
    {
        const RenderGate::Render nested(gate);
        EXPECT_FALSE(nested.Entered());
    }
    EXPECT_TRUE(gate.IsInsideRender()) << "the refused nested render ended the outer one";
}

// ---- notification slots

namespace {
struct Calls {
    int a = 0;
    int b = 0;
};
Calls gCalls;
OSStatus noticeA(void* userData, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                 AudioBufferList*) {
    gCalls.a += userData == &gCalls ? 1 : 1000;
    return noErr;
}
OSStatus noticeB(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                 AudioBufferList*) {
    ++gCalls.b;
    return noErr;
}
void notifyOnce(const RenderNotifications& notifications) {
    notifications.Notify(kAudioUnitRenderAction_PreRender, nullptr, 0, 0, nullptr);
}
} // namespace

TEST(RenderNotifications, LiveSlotsAreCalledWithTheirOwnDataAndARemovalTakesOnlyItsPair) {
    RenderNotifications notifications;
    RenderGate gate;
    gCalls = {};
    ASSERT_TRUE(notifications.Add(noticeA, &gCalls));
    ASSERT_TRUE(notifications.Add(noticeB, &gCalls));
    ASSERT_TRUE(notifications.Add(noticeA, &gCalls)); // the same pair twice: called twice
    notifyOnce(notifications);
    EXPECT_EQ(gCalls.a, 2);
    EXPECT_EQ(gCalls.b, 1);

    notifications.Remove(noticeA, nullptr, gate); // another pair: nothing removed
    notifications.Remove(noticeA, &gCalls, gate); // both registrations of the pair
    gCalls = {};
    notifyOnce(notifications);
    EXPECT_EQ(gCalls.a, 0);
    EXPECT_EQ(gCalls.b, 1);
}

TEST(RenderNotifications, AFullTableRefusesAndAFreedSlotIsTakenAgain) {
    RenderNotifications notifications;
    RenderGate gate;
    for (size_t i = 0; i < RenderNotifications::kSlots; ++i) {
        ASSERT_TRUE(notifications.Add(noticeB, &notifications[i]));
    }
    EXPECT_FALSE(notifications.Add(noticeA, &gCalls));
    notifications.Remove(noticeB, &notifications[3], gate);
    EXPECT_TRUE(notifications.Add(noticeA, &gCalls));
    gCalls = {};
    notifyOnce(notifications);
    EXPECT_EQ(gCalls.a, 1);
    EXPECT_EQ(gCalls.b, static_cast<int>(RenderNotifications::kSlots) - 1);
}

// A removal that read a registration, while the slot was freed and claimed again (from inside a
// render, beside the host thread's removal), leaves the later registration alone, even of the same pair.
TEST(RenderNotifications, ARemovalNeverTakesOutALaterClaimOfItsSlot) {
    RenderNotifications notifications;
    RenderGate gate;
    ASSERT_TRUE(notifications.Add(noticeA, &gCalls));
    RenderNotifications::Slot& slot = notifications[0];
    const RenderNotifications::Seen seen = slot.Read();
    {
        const RenderGate::Render render(gate);
        notifications.Remove(noticeA, &gCalls, gate);
        ASSERT_TRUE(notifications.Add(noticeA, &gCalls));
    }
    EXPECT_FALSE(slot.LeaveIfUnchanged(seen));
    gCalls = {};
    notifyOnce(notifications);
    EXPECT_EQ(gCalls.a, 1);
    EXPECT_TRUE(slot.LeaveIfUnchanged(slot.Read()));
}

// A host thread's removal against a render that is calling the notification: it returns only once
// that render has left, and from then on no render calls it.
TEST(RenderNotifications, AHostThreadsRemovalWaitsOutTheRenderCallingIt) {
    static std::promise<void> inside;
    static std::promise<void> release;
    static std::atomic<bool> leaving{false};
    struct Held {
        static OSStatus notice(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                               AudioBufferList*) {
            inside.set_value();
            release.get_future().wait();
            leaving.store(true);
            return noErr;
        }
    };
    RenderNotifications notifications;
    RenderGate gate;
    ASSERT_TRUE(notifications.Add(Held::notice, nullptr));
    std::thread render([&] {
        const RenderGate::Render inFlight(gate);
        notifyOnce(notifications);
    });
    inside.get_future().wait();
    auto host = std::async(std::launch::async, [&] {
        notifications.Remove(Held::notice, nullptr, gate);
        return leaving.load();
    });
    std::this_thread::sleep_for(kHold);
    release.set_value();
    ASSERT_EQ(host.wait_for(kTimeout), std::future_status::ready);
    EXPECT_TRUE(host.get()) << "the removal returned while the render was still calling the notification";
    render.join();
    EXPECT_FALSE(notifications[0].IsLive());
}
