#pragma once

#include "../StereoPair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Frames a node processes in one run: the processor runs each node over a run of frames in turn.
inline constexpr uint32_t kRunFrames = 128;

// Frames between two control ticks of a node running at `coreRateHz`: max(1, trunc((fs'/44100)·256)).
inline int32_t controlTickPeriod(double coreRateHz) {
    return std::max<int32_t>(1, static_cast<int32_t>((coreRateHz / 44100.0) * 256.0));
}

// Advances a node's control-tick countdown; true when this call is a tick. A node ticks on its
// first call (initialised != 1) and then whenever the decremented countdown falls below 1.
inline bool isControlTick(uint32_t initialised, int32_t& countdown) {
    if (initialised != 1) {
        return true;
    }
    countdown -= 1;
    return countdown < 1;
}

// The control tick of a node that takes a new value at a tick finding `changed`: `take` runs at a
// tick with a change, and each tick sets the countdown back to `period`.
template <typename Node, typename Take>
[[gnu::always_inline]] inline void takeChangesAtTick(Node& s, int32_t period, Take take) {
    if (isControlTick(s.initialised, s.countdown)) {
        if (s.changed) {
            s.changed = 0;
            take();
        }
        s.countdown = period;
    }
}

// The same with the first use of a node whose tick period follows the core's rate (all but the
// filters): `setUp` runs at the first use, before the period is set.
template <typename Node, typename SetUp, typename Take>
[[gnu::always_inline]] inline void tickTakingChanges(Node& s, double coreRateHz, SetUp setUp, Take take) {
    if (s.initialised != 1) {
        setUp();
        s.period = controlTickPeriod(coreRateHz);
    }
    takeChangesAtTick(s, s.period, take);
}

// Settled nodes. A node with a first use or a control tick says next to its step when it is settled
// (isSettled: initialised, no change waiting for a tick) and how a run advances it (advanceSettled).
// Its step takes `kSettled` = true on a run in which it was settled from the start: it then skips the
// first-use set-up and the tick, whose ticks would find nothing to do, and the run advances the
// countdown afterwards with advanceSettled.

// Advances a countdown over `frames` calls of isControlTick on a node that is initialised and whose
// ticks find nothing to do: it lies in [1, period], and each tick sets it back to the period.
inline void advanceIdleCountdown(int32_t& countdown, int32_t period, uint32_t frames) {
    if (frames < static_cast<uint32_t>(countdown)) {
        countdown -= static_cast<int32_t>(frames);
    } else {
        const uint32_t sinceTick = frames - static_cast<uint32_t>(countdown);
        countdown = period - static_cast<int32_t>(sinceTick % static_cast<uint32_t>(period));
    }
}

// A ramping node (a smoother, the mix) over a run of frames until it rests: no first use, change or
// ramp left. `step` is the node's plain step; the values of the frames before the rest go to `out`,
// and their count is returned. The rest of the run holds the node's last value, and only the
// countdown moves.
template <typename Node, typename Value, typename Step>
inline uint32_t stepUntilRest(Node& s, Value* out, uint32_t frames, Step step) {
    uint32_t k = 0;
    while (k < frames && (s.initialised != 1 || s.changed || s.stepsLeft != 0)) {
        out[k++] = step();
    }
    if (k < frames) {
        advanceIdleCountdown(s.countdown, s.period, frames - k);
    }
    return k;
}
