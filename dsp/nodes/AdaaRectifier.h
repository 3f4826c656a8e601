#pragma once

#include "ControlTick.h"

// Full-wave rectifier |x| with second-order antiderivative anti-aliasing:
//   y[n] = 2/(x[n] − x[n−2]) · (D1[n] − D1[n−1]),  D1[n] = (F2(x[n]) − F2(x[n−1]))/(x[n] − x[n−1]),
// with F1 = x|x|/2, F2 = |x|³/6 and midpoint fallbacks for near-equal inputs. Lags its input by a frame.
struct AdaaRectifierState {
    uint32_t initialised;              // first-use flag: histories are cleared on the first call
    StereoPair inputHistory[3];        // x[n], x[n−1], x[n−2]
    StereoPair stageValues[3];         // y[n], D1[n], F2(x[n])
    StereoPair previousStageValues[2]; // D1[n−1], F2(x[n−1])
};

namespace adaa {
inline constexpr double kTolerance = 1e-7;

inline Lanes sign(Lanes x) {
    return selectLanes(x > 0.0, Lanes{1.0, 1.0}, Lanes{-1.0, -1.0});
}
inline Lanes F0(Lanes x) {
    return absLanes(x);
}
inline Lanes F1(Lanes x) {
    return x * x * (0.5 * sign(x));
}
inline Lanes F2(Lanes x) {
    return x * (x * x) * (sign(x) * 0.16666666666666666);
}
inline bool anyLane(LaneMask m) {
    return (m[0] | m[1]) != 0;
}
} // namespace adaa

// The second-order step shared by every rate variant: output from stages 1 and 2 and the
// histories, then the shift of the histories by one frame.
inline void adaaDifference(AdaaRectifierState& s, StereoPair current) {
    using namespace adaa;
    const Lanes x = toLanes(current);
    const Lanes x1 = toLanes(s.inputHistory[1]);
    const Lanes x2 = toLanes(s.inputHistory[2]);
    const Lanes d1n = toLanes(s.stageValues[1]);
    const Lanes p1 = toLanes(s.previousStageValues[0]);
    const Lanes p2 = toLanes(s.previousStageValues[1]);
    const Lanes d = x - x2;
    Lanes y = (2.0 / d) * (d1n - p1);
    const LaneMask nearlyEqual = absLanes(d) < kTolerance;
    if (anyLane(nearlyEqual)) {
        const Lanes m = (x + x2) * 0.5;
        const Lanes e = m - x1;
        const Lanes midpoint =
            selectLanes(absLanes(e) < kTolerance, F0((m + x1) * 0.5), (2.0 / e) * (F1(m) + (p2 - F2(m)) / e));
        y = selectLanes(nearlyEqual, midpoint, y);
    }
    s.stageValues[0] = toPair(y);
    s.inputHistory[2] = s.inputHistory[1];
    s.inputHistory[1] = current;
    s.previousStageValues[0] = s.stageValues[1];
    s.previousStageValues[1] = s.stageValues[2];
}

template <bool kSettled = false>
inline StereoPair processAdaaRectifier(AdaaRectifierState& s, StereoPair current) {
    using namespace adaa;
    if (!kSettled && s.initialised != 1) {
        s = AdaaRectifierState{};
    }
    s.inputHistory[0] = current;
    const Lanes x = toLanes(current);
    const Lanes x1 = toLanes(s.inputHistory[1]);
    const Lanes f2 = F2(x);
    s.stageValues[2] = toPair(f2);
    const Lanes dx = x - x1;
    Lanes d1 = (f2 - toLanes(s.previousStageValues[1])) / dx;
    const LaneMask nearlyEqual = absLanes(dx) < kTolerance;
    if (anyLane(nearlyEqual)) {
        d1 = selectLanes(nearlyEqual, F1((x + x1) * 0.5), d1);
    }
    s.stageValues[1] = toPair(d1);
    adaaDifference(s, current);
    s.initialised = 1;
    return toPair(toLanes(s.stageValues[0]) + 0.0);
}

// Settled once initialised; it has no tick.
inline bool isSettled(const AdaaRectifierState& s) {
    return s.initialised == 1;
}
inline void advanceSettled(AdaaRectifierState&, uint32_t) {}
