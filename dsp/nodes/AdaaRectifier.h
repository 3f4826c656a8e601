#pragma once

#include "ControlTick.h"

// Full-wave rectifier |x| with second-order antiderivative anti-aliasing:
//   y[n] = 2/(x[n] − x[n−2]) · (D1[n] − D1[n−1]),  D1[n] = (F2(x[n]) − F2(x[n−1]))/(x[n] − x[n−1]),
// with F1 = x|x|/2, F2 = |x|³/6 and midpoint fallbacks for near-equal inputs. Lags its input by a frame.
struct AdaaRectifierState {
    uint32_t initialised;  // first-use flag: histories are cleared on the first call
    StereoPair x;          // x[n]
    StereoPair x1;         // x[n−1]
    StereoPair x2;         // x[n−2]
    StereoPair y;          // y[n]
    StereoPair d1;         // D1[n]
    StereoPair f2;         // F2(x[n])
    StereoPair d1Previous; // D1[n−1]
    StereoPair f2Previous; // F2(x[n−1])
};

namespace adaa {
inline constexpr double kTolerance = 1e-7;

inline StereoPair sign(StereoPair x) {
    return select(x > 0.0, StereoPair{1.0, 1.0}, StereoPair{-1.0, -1.0});
}
inline StereoPair F0(StereoPair x) {
    return abs(x);
}
inline StereoPair F1(StereoPair x) {
    return x * x * (0.5 * sign(x));
}
inline StereoPair F2(StereoPair x) {
    return x * (x * x) * (sign(x) * 0.16666666666666666);
}
} // namespace adaa

// The second-order step shared by every rate variant: output from stages 1 and 2 and the
// histories, then the shift of the histories by one frame.
inline void adaaDifference(AdaaRectifierState& s, StereoPair current) {
    using namespace adaa;
    const StereoPair x = current;
    const StereoPair x1 = s.x1;
    const StereoPair x2 = s.x2;
    const StereoPair d = x - x2;
    StereoPair y = (2.0 / d) * (s.d1 - s.d1Previous);
    const PairMask nearlyEqual = abs(d) < kTolerance;
    if (anyLane(nearlyEqual)) {
        const StereoPair m = (x + x2) * 0.5;
        const StereoPair e = m - x1;
        const StereoPair midpoint =
            select(abs(e) < kTolerance, F0((m + x1) * 0.5), (2.0 / e) * (F1(m) + (s.f2Previous - F2(m)) / e));
        y = select(nearlyEqual, midpoint, y);
    }
    s.y = y;
    s.x2 = s.x1;
    s.x1 = current;
    s.d1Previous = s.d1;
    s.f2Previous = s.f2;
}

template <bool kSettled = false>
inline StereoPair processAdaaRectifier(AdaaRectifierState& s, StereoPair current) {
    using namespace adaa;
    if (!kSettled && s.initialised != 1) {
        s = AdaaRectifierState{};
    }
    s.x = current;
    const StereoPair x = current;
    const StereoPair x1 = s.x1;
    const StereoPair f2 = F2(x);
    s.f2 = f2;
    const StereoPair dx = x - x1;
    StereoPair d1 = (f2 - s.f2Previous) / dx;
    const PairMask nearlyEqual = abs(dx) < kTolerance;
    if (anyLane(nearlyEqual)) {
        d1 = select(nearlyEqual, F1((x + x1) * 0.5), d1);
    }
    s.d1 = d1;
    adaaDifference(s, current);
    s.initialised = 1;
    return withoutNegativeZero(s.y);
}

// Settled once initialised; it has no tick.
inline bool isSettled(const AdaaRectifierState& s) {
    return s.initialised == 1;
}
inline void advanceSettled(AdaaRectifierState&, uint32_t) {}
