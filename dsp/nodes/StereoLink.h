#pragma once

#include "ControlTick.h"

// Blends the two detector lanes: L' = L(1 − m) + Rm, R' = Lm + R(1 − m), m = link% / 200.
struct StereoLinkState {
    uint32_t initialised; // first-use flag
    float value;          // "Stereo Link" in percent
    uint8_t changed;
    int32_t countdown;
    float current; // percentage in use
    int32_t period;
};

template <bool kSettled = false>
inline StereoPair processStereoLink(StereoLinkState& s, double coreRateHz, StereoPair level) {
    if constexpr (!kSettled) {
        tickTakingChanges(s, coreRateHz, [&s] { s.current = 0.0f; }, [&s] { s.current = s.value; });
    }
    s.initialised = 1;
    const double m = static_cast<double>(s.current * 0.5f) * 0.01;
    return {level.left * (1.0 - m) + level.right * m, level.left * m + level.right * (1.0 - m)};
}

// Settled when initialised with no change waiting; a run advances its tick countdown.
inline bool isSettled(const StereoLinkState& s) {
    return s.initialised == 1 && s.changed == 0;
}
inline void advanceSettled(StereoLinkState& s, uint32_t frames) {
    advanceIdleCountdown(s.countdown, s.period, frames);
}
