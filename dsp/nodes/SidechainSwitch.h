#pragma once

#include "ControlTick.h"

#include <cmath>

// Detector source: the raw main input while floor("Sidechain") is even, the raw sidechain when odd.
struct SidechainSwitchState {
    uint32_t initialised; // first-use flag
    float value;          // "Sidechain"
    uint8_t changed;
    int32_t countdown;
    int32_t selector; // floor of the value last taken
    int32_t period;
};

template <bool kSettled = false>
inline StereoPair processSidechainSwitch(SidechainSwitchState& s, double coreRateHz, StereoPair main,
                                         StereoPair sidechain) {
    if constexpr (!kSettled) {
        tickTakingChanges(
            s, coreRateHz, [&s] { s.selector = 0; },
            [&s] { s.selector = static_cast<int32_t>(std::floor(s.value)); });
    }
    s.initialised = 1;
    return (s.selector & 1) != 0 ? sidechain : main;
}

// Settled when initialised with no change waiting; a run advances its tick countdown.
inline bool isSettled(const SidechainSwitchState& s) {
    return s.initialised == 1 && s.changed == 0;
}
inline void advanceSettled(SidechainSwitchState& s, uint32_t frames) {
    advanceIdleCountdown(s.countdown, s.period, frames);
}
