#pragma once

#include "../StereoPair.h"

// Full-wave rectifier |x| with second-order antiderivative anti-aliasing:
//   y[n] = 2/(x[n] − x[n−2]) · (D1[n] − D1[n−1]),  D1[n] = (F2(x[n]) − F2(x[n−1]))/(x[n] − x[n−1]),
// with F1 = x|x|/2, F2 = |x|³/6 and midpoint fallbacks for near-equal inputs. Lags its input by a frame.
struct AdaaRectifierState {
    uint32_t initialised;            // first-use flag: histories are cleared on the first call
    StereoPair inputHistory[3];      // x[n], x[n−1], x[n−2]
    StereoPair stageValues[3];       // y[n], D1[n], F2(x[n])
    StereoPair previousStageValues[2]; // D1[n−1], F2(x[n−1])
};

namespace adaa {
inline constexpr double kTolerance = 1e-7;

inline double sign(double x) { return x > 0.0 ? 1.0 : -1.0; }
inline double F0(double x) { return std::fabs(x); }
inline double F1(double x) { return x * x * (0.5 * sign(x)); }
inline double F2(double x) { return x * (x * x) * (sign(x) * 0.16666666666666666); }

// First divided difference of F2 between x and x1 (stage 1).
inline double firstDifference(double x, double x1, double f2x, double f2x1) {
    const double dx = x - x1;
    return std::fabs(dx) < kTolerance ? F1((x + x1) * 0.5) : (f2x - f2x1) / dx;
}
} // namespace adaa

// The second-order step shared by every rate variant: output from stages 1 and 2 and the
// histories, then the shift of the histories by one frame.
inline void adaaDifference(AdaaRectifierState& s, StereoPair x) {
    auto lane = [](double xn, double x1, double x2, double d1n, double p1, double p2) {
        const double d = xn - x2;
        if (std::fabs(d) < adaa::kTolerance) {
            const double m = (xn + x2) * 0.5;
            const double e = m - x1;
            if (std::fabs(e) < adaa::kTolerance) {
                return adaa::F0((m + x1) * 0.5);
            }
            return (2.0 / e) * (adaa::F1(m) + (p2 - adaa::F2(m)) / e);
        }
        return (2.0 / d) * (d1n - p1);
    };
    const StereoPair x1 = s.inputHistory[1];
    const StereoPair x2 = s.inputHistory[2];
    const StereoPair d1n = s.stageValues[1];
    const StereoPair p1 = s.previousStageValues[0];
    const StereoPair p2 = s.previousStageValues[1];
    s.stageValues[0] = {lane(x.left, x1.left, x2.left, d1n.left, p1.left, p2.left),
                        lane(x.right, x1.right, x2.right, d1n.right, p1.right, p2.right)};
    s.inputHistory[2] = x1;
    s.inputHistory[1] = x;
    s.previousStageValues[0] = d1n;
    s.previousStageValues[1] = s.stageValues[2];
}

inline StereoPair processAdaaRectifier(AdaaRectifierState& s, StereoPair x) {
    if (s.initialised != 1) {
        s = AdaaRectifierState{};
    }
    s.inputHistory[0] = x;
    const StereoPair f2 = {adaa::F2(x.left), adaa::F2(x.right)};
    s.stageValues[2] = f2;
    const StereoPair x1 = s.inputHistory[1];
    const StereoPair p2 = s.previousStageValues[1];
    s.stageValues[1] = {adaa::firstDifference(x.left, x1.left, f2.left, p2.left),
                        adaa::firstDifference(x.right, x1.right, f2.right, p2.right)};
    adaaDifference(s, x);
    s.initialised = 1;
    return {s.stageValues[0].left + 0.0, s.stageValues[0].right + 0.0};
}
