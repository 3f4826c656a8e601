#pragma once

#include "../ParameterDescriptor.h"
#include "ControlTick.h"

#include <array>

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
    double speed;         // steps per unit of change: fs'/rampPerSecond
    StereoPair current;   // smoothed value yielded
    int32_t stepsLeft;    // frames until the ramp ends; 0 at rest
    int32_t period;       // frames between control ticks
};

// The smoothers: the five curve values and the makeup.
enum SmootherIndex {
    kThresholdSmoother,
    kPostRatioSmoother,
    kPreRatioSmoother,
    kSoftnessSmoother,
    kColorSmoother,
    kMakeupSmoother,
    kSmootherCount
};

// What a smoother ramps: the parameter whose value it takes, its target as a function of that value,
// and the ramp's rate in the target's units per second (the speed's divisor).
struct SmootherRamp {
    ParameterIndex parameter;
    double (*targetFromValue)(double);
    double rampPerSecond;
};

inline constexpr double kDecibelRampPerSecond = 5000.0;
inline constexpr double kRatioRampPerSecond = 500.0;
inline constexpr double kGainRampPerSecond = 100.0;

inline double identityTarget(double v) {
    return v;
}
inline double decibelsToGainTarget(double v) {
    return std::max(exp10(v * 0.05), 1e-5);
}

// Each smoother's ramp, in SmootherIndex order: the run path, the plain step and a host's wait for the
// start-up ramps all read these rows. The makeup, set in dB, ramps as a linear factor.
inline constexpr std::array<SmootherRamp, kSmootherCount> kSmootherRamps{{
    {kThreshold, identityTarget, kDecibelRampPerSecond},
    {kPostThreshold, identityTarget, kRatioRampPerSecond},
    {kPreThreshold, identityTarget, kRatioRampPerSecond},
    {kSoftness, identityTarget, kDecibelRampPerSecond},
    {kColor, identityTarget, kDecibelRampPerSecond},
    {kMakeup, decibelsToGainTarget, kGainRampPerSecond},
}};

// Both lanes' target for the stored value.
[[gnu::always_inline]] inline void setSmootherTarget(RampedParameterState& s, const SmootherRamp& ramp) {
    const double t = ramp.targetFromValue(s.value);
    s.target = {t, t};
}

// The plain step of a smoother.
[[gnu::always_inline]] inline StereoPair smooth(RampedParameterState& s, double coreRateHz,
                                                SmootherIndex smoother) {
    const SmootherRamp& ramp = kSmootherRamps[smoother];
    tickTakingChanges(
        s, coreRateHz,
        [&] {
            s.current = {0.0, 0.0};
            s.speed = coreRateHz / ramp.rampPerSecond;
            setSmootherTarget(s, ramp);
            s.stepsLeft = 1;
        },
        [&] {
            setSmootherTarget(s, ramp);
            const StereoPair distance = s.target - s.current;
            // Both lanes hold the same value; the left one sets the step count.
            s.stepsLeft = static_cast<int32_t>(std::max(s.speed * std::fabs(distance.left), 1.0));
            s.increment = distance / static_cast<double>(s.stepsLeft);
        });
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

// A smoother over a run of frames until it rests (stepUntilRest); the rest of the run holds s.current.
inline uint32_t rampUntilRest(RampedParameterState& s, double coreRateHz, SmootherIndex smoother,
                              StereoPair* out, uint32_t frames) {
    return stepUntilRest(s, out, frames, [&] { return smooth(s, coreRateHz, smoother); });
}
