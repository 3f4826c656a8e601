#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// A (left, right) pair of 64-bit samples: the unit every node of the processor works on.
struct StereoPair {
    double left;
    double right;
};

// Both lanes of a pair in one SSE2 register. Each operation is the same IEEE operation on each lane,
// so results are bit for bit those of the per-lane formulas; the nodes compute with these.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = int64_t __attribute__((vector_size(16))); // comparisons give all-ones or zero per lane

inline Lanes toLanes(StereoPair p) {
    return Lanes{p.left, p.right};
}
inline StereoPair toPair(Lanes v) {
    return {v[0], v[1]};
}
// Both samples +0 exactly (not −0).
inline bool isPositiveZero(StereoPair p) {
    return std::bit_cast<uint64_t>(p.left) == 0 && std::bit_cast<uint64_t>(p.right) == 0;
}
inline Lanes absLanes(Lanes v) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & LaneMask{INT64_MAX, INT64_MAX});
}
// Per lane: whenTrue where the mask is set, else whenFalse.
inline Lanes selectLanes(LaneMask mask, Lanes whenTrue, Lanes whenFalse) {
    return mask ? whenTrue : whenFalse;
}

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

// Nodes take `kSettled` = true on a run in which the processor knows them initialised and without a
// change waiting for a tick: they then skip the first-use set-up and the tick, whose countdown the run
// advances afterwards with advanceIdleCountdown.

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
