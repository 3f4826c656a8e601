// The main run loop: timers fire only when pumped, on the pumping thread, and never after
// CFRunLoopTimerInvalidate has returned.

#include "cf_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Shared between the test body and a callback that may run on another thread, so both fields are
// atomic. Test 45 creates its timer on a second thread and later compares lastThread with the
// pumping thread.
struct TimerProbe {
    std::atomic<int> fired{0};
    std::atomic<std::thread::id> lastThread{};
};

// lastThread is stored before fired is incremented, so a reader that sees the new count also sees
// that call's thread.
void recordFire(CFRunLoopTimerRef, void* info) {
    auto* probe = static_cast<TimerProbe*>(info);
    probe->lastThread = std::this_thread::get_id();
    ++probe->fired;
}

// Schedules on the main loop in the common modes, so pumping the default mode runs it. An interval
// of 0 gives a one-shot timer. The caller keeps the creator's reference and must release it,
// through dispose or CFRelease.
CFRunLoopTimerRef addTimer(TimerProbe& probe, CFTimeInterval startsIn, CFTimeInterval interval,
                           CFRunLoopTimerCallBack callback = recordFire) {
    // No retain or release callbacks are given, so probe must outlive the timer.
    CFRunLoopTimerContext context{0, &probe, nullptr, nullptr, nullptr};
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + startsIn, interval,
                                                   0, 0, callback, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopCommonModes);
    return timer;
}

// Invalidating first takes the timer off the loop; the release then drops the creator's reference.
void dispose(CFRunLoopTimerRef timer) {
    CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

TEST(RunLoopTimers, ADueTimerFiresOnlyWhenPumpedAndOnThePumpingThread) {
    TimerProbe probe;
    CFRunLoopTimerRef timer = nullptr;
    // join() ensures the timer is on the main loop before anything pumps. Nothing has pumped yet,
    // so no fire is expected.
    std::thread([&] { timer = addTimer(probe, 0, 0); }).join(); // created on another thread
    EXPECT_EQ(probe.fired.load(), 0);

    // A 0-second run makes one pass: the due timer fires, and the call returns TimedOut rather
    // than Finished.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(probe.fired.load(), 1);
    EXPECT_EQ(probe.lastThread.load(), std::this_thread::get_id());

    // One-shot: invalid after firing, and the loop is empty again.
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer));
    // With the one-shot timer gone and nothing else scheduled, the loop is empty and returns at
    // once.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(probe.fired.load(), 1);
    CFRelease(timer);
}

TEST(RunLoopTimers, ARepeatingTimerWaitsForItsIntervalBetweenFires) {
    TimerProbe slow;
    // hourly fires at once and next after 3600 s. later first fires 3600 s out, so neither pump
    // reaches it.
    CFRunLoopTimerRef hourly = addTimer(slow, 0, 3600);
    TimerProbe future;
    CFRunLoopTimerRef later = addTimer(future, 3600, 3600);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(slow.fired.load(), 1);
    EXPECT_EQ(future.fired.load(), 0);
    EXPECT_TRUE(CFRunLoopTimerIsValid(hourly));
    EXPECT_EQ(CFRunLoopTimerGetInterval(hourly), 3600);

    TimerProbe fast;
    CFRunLoopTimerRef frequent = addTimer(fast, 0, 0.001);
    // returnAfterSourceHandled makes each pump return after one firing round. The 10000 limit
    // bounds the test if the 1 ms timer stalls.
    for (int pumps = 0; pumps < 10000 && fast.fired < 3; ++pumps)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
    EXPECT_GE(fast.fired.load(), 3);
    EXPECT_EQ(slow.fired.load(), 1);
    dispose(hourly);
    dispose(later);
    dispose(frequent);
}

TEST(RunLoopTimers, ReturnAfterSourceHandledStopsAfterTheFirstFiringRound) {
    TimerProbe probe;
    CFRunLoopTimerRef timer = addTimer(probe, 0, 3600);
    // Returns after the first firing round instead of waiting the full 3600 s.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(probe.fired.load(), 1);
    dispose(timer);
    // After disposal the loop is empty, so this returns Finished at once instead of sleeping an
    // hour.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 3600, true), kCFRunLoopRunFinished);
}

// Global because the release callback receives only the info pointer.
std::atomic<int> releasedContexts{0};
void countRelease(const void*) {
    ++releasedContexts;
}

TEST(RunLoopTimers, TheLoopHoldsAnAddedTimerUntilItIsInvalidated) {
    releasedContexts = 0;
    TimerProbe probe;
    CFRunLoopTimerContext context{0, &probe, nullptr, countRelease, nullptr};
    CFRunLoopTimerRef timer =
        CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent(), 3600, 0, 0, recordFire, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopDefaultMode);
    // Count: creation gives 1 and the loop adds 1. The retain and release cancel out, and the last
    // release leaves only the loop's reference.
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopDefaultMode); // a second add changes nothing
    CFRetain(timer);
    CFRelease(timer);
    CFRelease(timer); // the creator's reference; the loop's remains

    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(probe.fired.load(), 1);
    EXPECT_EQ(releasedContexts.load(), 0);
    CFRunLoopTimerInvalidate(timer); // drops the loop's reference: the timer is freed
    // A count of exactly 1 shows the timer was freed once, at invalidation.
    EXPECT_EQ(releasedContexts.load(), 1);
}

struct SlowCallback {
    std::atomic<bool> entered{false};
    std::atomic<bool> invalidating{false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
};

void slowFire(CFRunLoopTimerRef, void* info) {
    auto* state = static_cast<SlowCallback*>(info);
    ++state->calls;
    state->entered = true;
    // Holds the callback until the other thread is about to call Invalidate, so that call overlaps
    // a running callback.
    while (!state->invalidating)
        std::this_thread::yield();
    // Give the invalidating thread time to reach its wait; it must not return before we do.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state->finished = true;
}

TEST(RunLoopTimers, InvalidateFromAnotherThreadWaitsForTheRunningCallback) {
    SlowCallback state;
    CFRunLoopTimerContext context{0, &state, nullptr, nullptr, nullptr};
    // A fire date of absolute time 0 is long past, so the timer is due immediately. It repeats
    // every 1 ms unless invalidation stops it.
    CFRunLoopTimerRef timer = CFRunLoopTimerCreate(nullptr, 0, 0.001, 0, 0, slowFire, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopDefaultMode);

    bool finishedWhenInvalidateReturned = false;
    std::thread invalidator([&] {
        while (!state.entered)
            std::this_thread::yield();
        state.invalidating = true;
        CFRunLoopTimerInvalidate(timer);
        // Reads true only if Invalidate blocked until slowFire set finished.
        finishedWhenInvalidateReturned = state.finished;
    });
    // One pass on the main thread runs slowFire, which blocks until the invalidator has started.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    invalidator.join();

    EXPECT_TRUE(finishedWhenInvalidateReturned);
    // A still-scheduled 1 ms timer would fire again during this 10 ms pump, raising calls above 1.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    EXPECT_EQ(state.calls.load(), 1);
    CFRelease(timer);
}

void invalidateSelf(CFRunLoopTimerRef timer, void* info) {
    ++static_cast<TimerProbe*>(info)->fired;
    CFRunLoopTimerInvalidate(timer); // must not wait for itself
}

TEST(RunLoopTimers, ACallbackMayInvalidateItsOwnTimer) {
    TimerProbe probe;
    // Repeats every 0.1 ms, so five 1 ms pumps would fire it several times if the
    // self-invalidation failed.
    CFRunLoopTimerRef timer = addTimer(probe, 0, 0.0001, invalidateSelf);
    CFRelease(timer); // only the loop holds it now; invalidating from inside frees it after the callback
    for (int i = 0; i < 5; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, false);
    EXPECT_EQ(probe.fired.load(), 1);
}

// Per-timer record for the churn test: the callback reports any call that starts after the
// worker saw CFRunLoopTimerInvalidate return.
struct ChurnTimer {
    ChurnTimer(std::atomic<int>* late, std::atomic<int>* all) : lateFires(late), fires(all) {}
    std::atomic<bool> invalidated{false};
    std::atomic<int>* lateFires;
    std::atomic<int>* fires;
};

void churnFire(CFRunLoopTimerRef, void* info) {
    auto* record = static_cast<ChurnTimer*>(info);
    ++*record->fires;
    if (record->invalidated)
        ++*record->lateFires;
}

TEST(RunLoopTimers, NoTimerFiresAfterInvalidateReturnsWhileOthersChurn) {
    constexpr int kWorkers = 4;
    constexpr int kTimersPerWorker = 200;
    std::atomic<int> lateFires{0};
    std::atomic<int> fires{0};
    // unique_ptr keeps each record's address fixed while the vector grows. The timer contexts
    // point into these records.
    std::vector<std::unique_ptr<ChurnTimer>> records;
    for (int i = 0; i < kWorkers * kTimersPerWorker; ++i)
        records.push_back(std::make_unique<ChurnTimer>(&lateFires, &fires));

    // Keeps the loop busy (and non-empty) for the whole test.
    TimerProbe keepAlive;
    CFRunLoopTimerRef background = addTimer(keepAlive, 0, 0.0001);

    std::atomic<int> workersDone{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < kTimersPerWorker; ++i) {
                // Worker w uses only records w*200 through w*200+199, so no two workers share a
                // record.
                ChurnTimer& record = *records[static_cast<size_t>(w * kTimersPerWorker + i)];
                CFRunLoopTimerContext context{0, &record, nullptr, nullptr, nullptr};
                CFRunLoopTimerRef timer =
                    CFRunLoopTimerCreate(nullptr, 0, 0.00001, 0, 0, churnFire, &context);
                CFRunLoopAddTimer(CFRunLoopGetMain(), timer, kCFRunLoopDefaultMode);
                // Yields i % 7 * 50 times, from 0 to 300 (for example, i = 3 gives 150). This
                // moves each invalidation to a different point relative to the timer's firing.
                for (int spin = 0; spin < i % 7 * 50; ++spin)
                    std::this_thread::yield();
                CFRunLoopTimerInvalidate(timer);
                // Set only after Invalidate returns, so churnFire counts as late only calls that
                // began afterwards.
                record.invalidated = true;
                CFRelease(timer);
            }
            ++workersDone;
        });
    // Only the main thread pumps, so every churn callback runs here while the workers add and
    // invalidate.
    while (workersDone < kWorkers)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.001, false);
    for (auto& worker : workers)
        worker.join();
    // One last pump lets any fire still pending for an invalidated timer show up as late.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    dispose(background);

    EXPECT_EQ(lateFires.load(), 0);
    // Confirms that pumping actually ran callbacks.
    EXPECT_GT(fires.load() + keepAlive.fired.load(), 0);
}

} // namespace
