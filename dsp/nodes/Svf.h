#pragma once

#include "ControlTick.h"

// Second-order state-variable filter, topology-preserving (trapezoidal integrators):
//   hp = ((x − s1·(g + k)) − s2)·h,  bp = s1 + g·hp,  lp = s2 + g·bp,
//   s1 = g·hp + bp,  s2 = g·bp + lp,  with g = tan(ω/(2fs')), k = 1/Q, h = 1/(g² + g·k + 1).
// Coefficients are recomputed only at a retune check (every 256 core frames) that finds `changed`.
struct SvfState {
    uint32_t initialised; // first-use flag
    float fc;             // cutoff in Hz as written by the initialiser or an apply function
    float Q;              // quality factor
    uint8_t changed;      // fc or Q written since the last retune
    int32_t countdown;    // frames left to the next retune check
    double h;             // 1/(g² + g·k + 1)
    double g;             // integrator gain
    double gk;            // g + k
    StereoPair s1;        // first integrator state
    StereoPair s2;        // second integrator state
};

struct SvfOutputs {
    StereoPair hp;
    StereoPair lp;
};

inline constexpr int32_t kSvfRetunePeriod = 256;

inline void computeSvfCoefficients(SvfState& s, double coreRateHz) {
    const double fc = s.fc;
    const double q = s.Q;
    const double nyquistLimit = 0.49 * coreRateHz;
    const double fcClamped = nyquistLimit < fc ? nyquistLimit : fc;
    const double qSafe = q > 0.001 ? q : 0.001; // also catches a Q that is not a number
    const double omega = s.fc < 5.0f ? 31.41592653589793 : fcClamped * 6.283185307179586;
    const double t = 1.0 / coreRateHz;
    const double g = t * ((2.0 / t) * std::tan(t * omega * 0.5)) * 0.5;
    const double r = 1.0 / (qSafe + qSafe);
    const double k = r + r;
    s.h = 1.0 / (g * g + (g * k + 1.0));
    s.g = g;
    s.gk = g + k;
}

template <bool kSettled = false> inline SvfOutputs processSvf(SvfState& s, double coreRateHz, StereoPair x) {
    if constexpr (!kSettled) {
        if (s.initialised != 1) {
            s.h = s.g = s.gk = 0.0;
            s.s1 = {0.0, 0.0};
            s.s2 = {0.0, 0.0};
        }
        // The retune check.
        takeChangesAtTick(s, kSvfRetunePeriod, [&] { computeSvfCoefficients(s, coreRateHz); });
    }
    const StereoPair s1 = s.s1;
    const StereoPair s2 = s.s2;
    const StereoPair hp = ((x - s1 * s.gk) - s2) * s.h;
    const StereoPair u = s.g * hp;
    const StereoPair bp = s1 + u;
    const StereoPair w = s.g * bp;
    const StereoPair lp = s2 + w;
    s.s1 = u + bp;
    s.s2 = w + lp;
    const SvfOutputs out{hp, lp};
    s.initialised = 1;
    return out;
}

// Settled when initialised with no retune waiting; a run advances its retune countdown.
inline bool isSettled(const SvfState& s) {
    return s.initialised == 1 && s.changed == 0;
}
inline void advanceSettled(SvfState& s, uint32_t frames) {
    advanceIdleCountdown(s.countdown, kSvfRetunePeriod, frames);
}

// The three filters of a core: fixed 16 kHz low-passes on the main path and the detector,
// and the detector high-pass at the "High Pass" cutoff.
template <bool kSettled = false>
inline StereoPair processMainLowPass(SvfState& s, double coreRateHz, StereoPair x) {
    return processSvf<kSettled>(s, coreRateHz, x).lp;
}
template <bool kSettled = false>
inline StereoPair processDetectorHighPass(SvfState& s, double coreRateHz, StereoPair x) {
    return processSvf<kSettled>(s, coreRateHz, x).hp;
}
template <bool kSettled = false>
inline StereoPair processDetectorLowPass(SvfState& s, double coreRateHz, StereoPair x) {
    return processSvf<kSettled>(s, coreRateHz, x).lp;
}
