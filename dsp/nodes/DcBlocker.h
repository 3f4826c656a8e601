#pragma once

#include "ControlTick.h"

// First-order DC blocker, per lane:  w = b·w1 + (x − x1);  y = a·w,
// with k = π/fs', b = 1/(k + 1), a = (1 − k)·b, set at the node's first call.
struct DcBlockerState {
    uint32_t initialised; // first-use flag
    double a;             // output scale (1 − k)/(1 + k)
    double b;             // recursion factor 1/(1 + k)
    StereoPair x1;        // previous input
    StereoPair w1;        // previous internal value
};

template <bool kSettled = false>
inline StereoPair processDcBlocker(DcBlockerState& s, double coreRateHz, StereoPair x) {
    if (!kSettled && s.initialised != 1) {
        s.x1 = {0.0, 0.0};
        s.w1 = {0.0, 0.0};
        const double k = 3.141592653589793 / coreRateHz;
        s.b = 1.0 / (k + 1.0);
        s.a = (1.0 - k) * s.b;
    }
    const StereoPair w = s.b * s.w1 + (x - s.x1);
    s.x1 = x;
    s.w1 = w;
    s.initialised = 1;
    return s.a * w;
}

// Settled once initialised; it has no tick.
inline bool isSettled(const DcBlockerState& s) {
    return s.initialised == 1;
}
inline void advanceSettled(DcBlockerState&, uint32_t) {}
