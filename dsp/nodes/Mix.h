#pragma once

#include "ControlTick.h"

// Dry/wet mix gains, ramped so that a change of "Mix" is a linear crossfade:
// dry = 1 − v/100, wet = v/100, reached in trunc(fs'/100·|distance|) frames (at least one).
enum MixLane { kDryLeft, kDryRight, kWetLeft, kWetRight, kMixLaneCount };

struct MixState {
    uint32_t initialised;            // first-use flag
    float value;                     // "Mix" in percent
    uint8_t changed;                 // set by the apply function after it writes `value`
    int32_t countdown;               // frames left until the next control tick
    double target[kMixLaneCount];    // gains being ramped to
    double increment[kMixLaneCount]; // change per frame while a ramp runs
    StereoPair speed;                // steps per unit of change, fs'/100 per channel
    double current[kMixLaneCount];   // gains yielded
    int32_t stepsLeft;               // frames until the ramp ends; 0 at rest
    int32_t period;                  // frames between control ticks
};

struct MixGains {
    StereoPair dry;
    StereoPair wet;
};

inline constexpr double kMixRampPerSecond = 100.0;

inline void setMixTargets(MixState& s) {
    const double m = static_cast<double>(s.value) * 0.01;
    s.target[kDryLeft] = s.target[kDryRight] = 1.0 - m;
    s.target[kWetLeft] = s.target[kWetRight] = m;
}

// The work of a tick that finds `changed`: new targets, one step count for all four lanes.
inline void computeMixTargets(MixState& s) {
    setMixTargets(s);
    double distance[kMixLaneCount];
    double product[kMixLaneCount];
    for (int lane = 0; lane < kMixLaneCount; ++lane) {
        distance[lane] = s.target[lane] - s.current[lane];
        const double speed = (lane == kDryLeft || lane == kWetLeft) ? s.speed.left : s.speed.right;
        product[lane] = speed * std::fabs(distance[lane]);
    }
    const int32_t drySteps = static_cast<int32_t>(std::max(product[kDryLeft], product[kDryRight]));
    const int32_t wetSteps = static_cast<int32_t>(std::max(product[kWetLeft], product[kWetRight]));
    s.stepsLeft = std::max({drySteps, wetSteps, int32_t{1}});
    const double steps = s.stepsLeft;
    for (int lane = 0; lane < kMixLaneCount; ++lane) {
        s.increment[lane] = distance[lane] / steps;
    }
}

inline MixGains currentMixGains(const MixState& s) {
    return {withoutNegativeZero({s.current[kDryLeft], s.current[kDryRight]}),
            withoutNegativeZero({s.current[kWetLeft], s.current[kWetRight]})};
}

inline MixGains processMix(MixState& s, double coreRateHz) {
    tickTakingChanges(
        s, coreRateHz,
        [&] {
            for (int lane = 0; lane < kMixLaneCount; ++lane) {
                s.current[lane] = s.target[lane] = s.increment[lane] = 0.0;
            }
            s.speed = {coreRateHz / kMixRampPerSecond, coreRateHz / kMixRampPerSecond};
            setMixTargets(s);
            s.stepsLeft = 1;
        },
        [&] { computeMixTargets(s); });
    if (s.stepsLeft != 0) {
        s.stepsLeft -= 1;
        for (int lane = 0; lane < kMixLaneCount; ++lane) {
            s.current[lane] = s.stepsLeft == 0 ? s.target[lane] : s.current[lane] + s.increment[lane];
        }
    }
    s.initialised = 1;
    return currentMixGains(s);
}

// The mix over a run of frames until it rests (stepUntilRest); the rest of the run holds
// currentMixGains(s).
inline uint32_t mixUntilRest(MixState& s, double coreRateHz, MixGains* out, uint32_t frames) {
    return stepUntilRest(s, out, frames, [&] { return processMix(s, coreRateHz); });
}
