#pragma once

#include "ControlTick.h"

// Linear-ramp smoother of one parameter. At a control tick that finds `changed`, the value becomes
// the target, reached in trunc(max(speed·|distance|, 1)) equal steps, one per frame; the last step
// lands exactly on the target.
struct RampedParameterState {
    uint32_t initialised; // first-use flag
    float value;          // last applied value, in the parameter's unit
    uint8_t changed;      // set by the apply function after it writes `value`
    int32_t countdown;    // frames left until the next control tick
    StereoPair target;    // value being ramped to (for the makeup, a linear factor)
    StereoPair increment; // change per frame while a ramp runs
    double speed;         // steps per unit of change: fs'/divisor
    StereoPair current;   // smoothed value yielded
    int32_t stepsLeft;    // frames until the ramp ends; 0 at rest
    int32_t period;       // frames between control ticks
};

// Speed divisors: the ramp's rate in units per second.
inline constexpr double kDecibelRampPerSecond = 5000.0;
inline constexpr double kRatioRampPerSecond = 500.0;
inline constexpr double kGainRampPerSecond = 100.0;

inline double identityTarget(double v) {
    return v;
}
inline double decibelsToGainTarget(double v) {
    return std::max(exp10(v * 0.05), 1e-5);
}

template <double (*targetFromValue)(double)>
[[gnu::always_inline]] inline StereoPair processRampedParameter(RampedParameterState& s, double coreRateHz,
                                                                double rampPerSecond) {
    if (s.initialised != 1) {
        s.current = {0.0, 0.0};
        s.period = controlTickPeriod(coreRateHz);
        s.speed = coreRateHz / rampPerSecond;
        const double t = targetFromValue(s.value);
        s.target = {t, t};
        s.stepsLeft = 1;
    }
    if (isControlTick(s.initialised, s.countdown)) {
        if (s.changed) {
            s.changed = 0;
            const double t = targetFromValue(s.value);
            s.target = {t, t};
            const StereoPair distance = s.target - s.current;
            // Both lanes hold the same value; the left one sets the step count.
            s.stepsLeft = static_cast<int32_t>(std::max(s.speed * std::fabs(distance.left), 1.0));
            s.increment = distance / static_cast<double>(s.stepsLeft);
        }
        s.countdown = s.period;
    }
    if (s.stepsLeft != 0) {
        s.stepsLeft -= 1;
        if (s.stepsLeft == 0) {
            s.current = s.target;
        } else {
            s.current = s.current + s.increment;
        }
    }
    s.initialised = 1;
    return s.current;
}

// The smoother over a run of frames until it rests (no ramp, no change waiting for a tick): writes the
// values of the frames before that to `out` and returns their count. The rest of the run holds
// s.current, and only the countdown moves.
template <double (*targetFromValue)(double)>
inline uint32_t rampUntilRest(RampedParameterState& s, double coreRateHz, double rampPerSecond,
                              StereoPair* out, uint32_t frames) {
    uint32_t k = 0;
    while (k < frames && (s.initialised != 1 || s.changed || s.stepsLeft != 0)) {
        out[k++] = processRampedParameter<targetFromValue>(s, coreRateHz, rampPerSecond);
    }
    if (k < frames) {
        advanceIdleCountdown(s.countdown, s.period, frames - k);
    }
    return k;
}

inline StereoPair smoothThreshold(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<identityTarget>(s, coreRateHz, kDecibelRampPerSecond);
}
inline StereoPair smoothPostRatio(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<identityTarget>(s, coreRateHz, kRatioRampPerSecond);
}
inline StereoPair smoothPreRatio(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<identityTarget>(s, coreRateHz, kRatioRampPerSecond);
}
inline StereoPair smoothSoftness(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<identityTarget>(s, coreRateHz, kDecibelRampPerSecond);
}
inline StereoPair smoothColor(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<identityTarget>(s, coreRateHz, kDecibelRampPerSecond);
}
// Makeup in dB, ramped as a linear factor.
inline StereoPair smoothMakeupGain(RampedParameterState& s, double coreRateHz) {
    return processRampedParameter<decibelsToGainTarget>(s, coreRateHz, kGainRampPerSecond);
}
