#pragma once

// The main run loop and its timers.
//
// There is one run loop, the main one. Its timers fire on whichever thread pumps it with
// CFRunLoopRunInMode: the host's main (event-loop) thread. Timers may be created, added,
// invalidated and released from any thread. Once CFRunLoopTimerInvalidate returns, the timer's
// callback never starts again; if the callback is running on another thread at that moment,
// Invalidate waits until it has returned (called from inside the callback itself it does not
// wait). So a callback must not wait for a thread that may be invalidating its timer.
// The loop keeps its own reference to an added timer until the timer is invalidated.
// Times are seconds on a monotonic clock (CFAbsoluteTimeGetCurrent), not calendar time.

#include <CoreFoundation/CFDate.h>
#include <CoreFoundation/CFString.h>

typedef struct OpaqueCFRunLoop* CFRunLoopRef;
typedef struct OpaqueCFRunLoopTimer* CFRunLoopTimerRef;
typedef CFStringRef CFRunLoopMode;

typedef void (*CFRunLoopTimerCallBack)(CFRunLoopTimerRef timer, void* info);

// info is handed to the callback; retain (if set) is called on it at creation, release at the
// timer's destruction.
struct CFRunLoopTimerContext {
    CFIndex version;
    void* info;
    const void* (*retain)(const void* info);
    void (*release)(const void* info);
    CFStringRef (*copyDescription)(const void* info);
};

// Results of CFRunLoopRunInMode.
constexpr SInt32 kCFRunLoopRunFinished = 1; // the loop has no timers
constexpr SInt32 kCFRunLoopRunStopped = 2;
constexpr SInt32 kCFRunLoopRunTimedOut = 3;
constexpr SInt32 kCFRunLoopRunHandledSource = 4; // a timer fired and returnAfterSourceHandled was set

extern "C" {

// Modes are accepted and ignored: every timer fires in every mode.
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

CFAbsoluteTime CFAbsoluteTimeGetCurrent(void);

CFTypeID CFRunLoopGetTypeID(void);
CFRunLoopRef CFRunLoopGetMain(void);

// Runs the main loop on the calling thread for up to `seconds` (0: just fire what is due):
// fires every timer that is due, oldest fire date first, then waits for the next one. Returns
// kCFRunLoopRunFinished at once when no timer is added, kCFRunLoopRunHandledSource after the
// first round that fired something if returnAfterSourceHandled, else kCFRunLoopRunTimedOut.
SInt32 CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);

CFTypeID CFRunLoopTimerGetTypeID(void);
// First fires at fireDate, then every `interval` seconds; an interval <= 0 fires once and then
// invalidates the timer. Fire dates that were missed are skipped, not made up. flags and order
// are ignored.
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator, CFAbsoluteTime fireDate,
                                       CFTimeInterval interval, CFOptionFlags flags, CFIndex order,
                                       CFRunLoopTimerCallBack callout, CFRunLoopTimerContext* context);
// Adding an invalidated timer, or one already added, does nothing.
void CFRunLoopAddTimer(CFRunLoopRef runLoop, CFRunLoopTimerRef timer, CFRunLoopMode mode);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);
Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer);
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer);
}
