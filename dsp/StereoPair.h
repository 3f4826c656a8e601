#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

// A (left, right) pair of 64-bit samples: the unit every node of the processor works on.
struct StereoPair {
    double left;
    double right;
};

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
