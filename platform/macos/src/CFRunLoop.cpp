// The main run loop: timers fired by whichever thread pumps it.
//
// One mutex guards the list of added timers and every timer's schedule. A pump takes the due
// timers, and for each one that is still valid and not already running marks it as running on
// its thread, drops the lock for the callback, and takes it again. Invalidate clears the valid
// flag under the lock, so a callback not yet started never starts, and then waits until a
// callback running on another thread has returned.

#include "CFObject.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace cf {
namespace {

struct RunLoopTimer final : Object {
    static constexpr CFTypeID kTypeID = kRunLoopTimerType;
    RunLoopTimer(CFAbsoluteTime fireDate, CFTimeInterval repeatInterval, CFRunLoopTimerCallBack callback,
                 const CFRunLoopTimerContext* context)
        : Object(kTypeID, false), interval(repeatInterval), callout(callback), nextFireDate(fireDate) {
        if (context != nullptr) {
            info = context->info;
            releaseInfo = context->release;
            if (context->retain != nullptr)
                context->retain(info);
        }
    }
    ~RunLoopTimer() override {
        if (releaseInfo != nullptr)
            releaseInfo(info);
    }

    const CFTimeInterval interval;
    const CFRunLoopTimerCallBack callout;
    void* info = nullptr;
    void (*releaseInfo)(const void*) = nullptr;

    // Guarded by the run loop's mutex.
    bool valid = true;
    bool added = false;
    CFAbsoluteTime nextFireDate;
    std::thread::id runningOn; // the thread inside the callback, or none
};

struct RunLoop final : Object {
    static constexpr CFTypeID kTypeID = kRunLoopType;
    RunLoop() : Object(kTypeID, true) {}

    std::mutex mutex;
    std::condition_variable changed;   // a timer was added, invalidated or returned from its callback
    std::vector<RunLoopTimer*> timers; // added and valid; each holds one reference for the loop
};

RunLoop& mainLoop() {
    static auto* loop = new RunLoop(); // never freed: timers may be released during exit
    return *loop;
}

using Clock = std::chrono::steady_clock;

Clock::time_point toTimePoint(CFAbsoluteTime time) {
    const double limit = 1e12; // seconds; keeps the conversion to clock ticks in range
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(time, -limit, limit))));
}

// Takes the timer out of the loop's list; the caller releases the loop's reference after unlocking.
bool detach(RunLoop& loop, RunLoopTimer* timer) {
    timer->valid = false;
    const auto found = std::find(loop.timers.begin(), loop.timers.end(), timer);
    if (found == loop.timers.end())
        return false;
    loop.timers.erase(found);
    loop.changed.notify_all();
    return true;
}

// Fires each timer due now once; returns whether any fired. Called and returns with the lock held.
bool fireDueTimers(RunLoop& loop, std::unique_lock<std::mutex>& lock) {
    const CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
    std::vector<RunLoopTimer*> due; // each retained here, so none is freed while the lock is released
    for (RunLoopTimer* timer : loop.timers)
        if (timer->nextFireDate <= now && timer->runningOn == std::thread::id()) {
            CFRetain(ref(timer));
            due.push_back(timer);
        }
    std::stable_sort(due.begin(), due.end(), [](const RunLoopTimer* a, const RunLoopTimer* b) {
        return a->nextFireDate < b->nextFireDate;
    });
    std::vector<RunLoopTimer*> toRelease = due;
    bool fired = false;
    for (RunLoopTimer* timer : due) {
        if (!timer->valid || timer->runningOn != std::thread::id())
            continue;
        timer->runningOn = std::this_thread::get_id();
        lock.unlock();
        timer->callout(toRef<CFRunLoopTimerRef>(timer), timer->info);
        lock.lock();
        timer->runningOn = std::thread::id();
        loop.changed.notify_all();
        fired = true;
        if (!timer->valid)
            continue;
        if (timer->interval > 0) {
            const CFAbsoluteTime afterCallback = CFAbsoluteTimeGetCurrent();
            timer->nextFireDate += timer->interval;
            if (timer->nextFireDate <= afterCallback) // skip the fire dates that were missed
                timer->nextFireDate +=
                    timer->interval *
                    (std::floor((afterCallback - timer->nextFireDate) / timer->interval) + 1);
        } else if (detach(loop, timer)) {
            toRelease.push_back(timer); // the loop's reference to a one-shot timer
        }
    }
    lock.unlock();
    for (RunLoopTimer* timer : toRelease)
        CFRelease(ref(timer));
    lock.lock();
    return fired;
}

} // namespace
} // namespace cf

using namespace cf;

const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void) {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

CFTypeID CFRunLoopGetTypeID(void) {
    return kRunLoopType;
}
CFTypeID CFRunLoopTimerGetTypeID(void) {
    return kRunLoopTimerType;
}

CFRunLoopRef CFRunLoopGetMain(void) {
    return toRef<CFRunLoopRef>(&mainLoop());
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    if (callout == nullptr || std::isnan(fireDate) || std::isnan(interval))
        return nullptr;
    return toRef<CFRunLoopTimerRef>(new RunLoopTimer(fireDate, interval, callout, context));
}

void CFRunLoopAddTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFRunLoopMode) {
    RunLoop* loop = as<RunLoop>(runLoop);
    RunLoopTimer* t = as<RunLoopTimer>(timer);
    if (loop == nullptr || t == nullptr)
        return;
    std::lock_guard lock(loop->mutex);
    if (!t->valid || t->added)
        return;
    t->added = true;
    loop->timers.push_back(t);
    CFRetain(ref(t));
    loop->changed.notify_all();
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    RunLoopTimer* t = as<RunLoopTimer>(timer);
    if (t == nullptr)
        return;
    RunLoop& loop = mainLoop();
    bool wasInLoop;
    {
        std::unique_lock lock(loop.mutex);
        wasInLoop = detach(loop, t);
        const auto self = std::this_thread::get_id();
        loop.changed.wait(lock, [&] { return t->runningOn == std::thread::id() || t->runningOn == self; });
    }
    if (wasInLoop)
        CFRelease(ref(t)); // the loop's reference; the caller still holds its own
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
    RunLoopTimer* t = as<RunLoopTimer>(timer);
    if (t == nullptr)
        return false;
    std::lock_guard lock(mainLoop().mutex);
    return t->valid;
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) {
    const RunLoopTimer* t = as<RunLoopTimer>(timer);
    return t == nullptr ? 0 : t->interval;
}

SInt32 CFRunLoopRunInMode(CFRunLoopMode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    RunLoop& loop = mainLoop();
    const CFAbsoluteTime deadline = CFAbsoluteTimeGetCurrent() + std::max(seconds, 0.0);
    std::unique_lock lock(loop.mutex);
    while (true) {
        if (loop.timers.empty())
            return kCFRunLoopRunFinished;
        if (fireDueTimers(loop, lock) && returnAfterSourceHandled)
            return kCFRunLoopRunHandledSource;
        if (CFAbsoluteTimeGetCurrent() >= deadline)
            return kCFRunLoopRunTimedOut;
        CFAbsoluteTime wake = deadline;
        for (const RunLoopTimer* timer : loop.timers)
            if (timer->runningOn == std::thread::id()) // one running elsewhere wakes us when it returns
                wake = std::min(wake, timer->nextFireDate);
        loop.changed.wait_until(lock, toTimePoint(wake));
    }
}
