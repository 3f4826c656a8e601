#pragma once

#include "AdaaRectifier.h"
#include "DcBlocker.h"
#include "EnvelopeFollower.h"
#include "GainComputer.h"
#include "Mix.h"
#include "RampedParameter.h"
#include "Svf.h"

// The frame record through which a frame enters and leaves a rate variant and its core.
struct FrameIo {
    StereoPair in0;  // main input M
    StereoPair in1;  // sidechain input S
    StereoPair out0; // processed audio
    StereoPair out1; // gain per channel, linear, before makeup
};

// Detector source: the raw main input while floor("Sidechain") is even, the raw sidechain when odd.
struct SidechainSwitchState {
    uint32_t initialised; // first-use flag
    float value;          // "Sidechain"
    uint8_t changed;
    int32_t countdown;
    int32_t selector; // floor of the value last taken
    int32_t period;
};

// Blends the two detector lanes: L' = L(1 − m) + Rm, R' = Lm + R(1 − m), m = link% / 200.
struct StereoLinkState {
    uint32_t initialised; // first-use flag
    float value;          // "Stereo Link" in percent
    uint8_t changed;
    int32_t countdown;
    float current; // percentage in use
    int32_t period;
};

// The attack or release rates (1/s = 1000 / time in ms), written directly by the apply functions.
struct EnvelopeRateState {
    uint32_t initialised; // first-use flag; the rates need no set-up
    StereoPair rate;
};

// One compressor core. Members stand in this order in all three rate variants, so that an apply
// function reaches the same node in each.
struct CoreState {
    DcBlockerState inputDcBlocker;
    SvfState mainLowPass;
    MixState mix;
    SidechainSwitchState sidechainSwitch;
    SvfState detectorHighPass;
    SvfState detectorLowPass;
    AdaaRectifierState rectifier;
    StereoLinkState stereoLink;
    EnvelopeRateState attackRate;
    EnvelopeFollowerState envelopeFollower;
    EnvelopeRateState releaseRate;
    GainComputerState gainComputer;
    RampedParameterState makeupSmoother;
    DcBlockerState outputDcBlocker;
};

template <bool kSettled = false>
inline StereoPair processSidechainSwitch(SidechainSwitchState& s, double coreRateHz, StereoPair main,
                                         StereoPair sidechain) {
    if constexpr (!kSettled) {
        if (s.initialised != 1) {
            s.selector = 0;
            s.period = controlTickPeriod(coreRateHz);
        }
        if (isControlTick(s.initialised, s.countdown)) {
            if (s.changed) {
                s.changed = 0;
                s.selector = static_cast<int32_t>(std::floor(s.value));
            }
            s.countdown = s.period;
        }
    }
    s.initialised = 1;
    return (s.selector & 1) != 0 ? sidechain : main;
}

template <bool kSettled = false>
inline StereoPair processStereoLink(StereoLinkState& s, double coreRateHz, StereoPair level) {
    if constexpr (!kSettled) {
        if (s.initialised != 1) {
            s.current = 0.0f;
            s.period = controlTickPeriod(coreRateHz);
        }
        if (isControlTick(s.initialised, s.countdown)) {
            if (s.changed) {
                s.changed = 0;
                s.current = s.value;
            }
            s.countdown = s.period;
        }
    }
    s.initialised = 1;
    const double m = static_cast<double>(s.current * 0.5f) * 0.01;
    return {level.left * (1.0 - m) + level.right * m, level.left * m + level.right * (1.0 - m)};
}

inline StereoPair processEnvelopeRate(EnvelopeRateState& s) {
    s.initialised = 1;
    return s.rate;
}

// Writes the defaults of one core: the parameter table's initial values, the fixed filters.
void initialiseCoreState(CoreState& core);

// Runs the chain once on io.in0/io.in1 at the internal rate `coreRateHz`; writes io.out0/io.out1.
void processCore(CoreState& core, double coreRateHz, FrameIo& io);

// processCore over a run of at most kRunFrames frames, each node over the whole run in turn.
void processCoreRun(CoreState& core, double coreRateHz, const StereoPair* main, const StereoPair* sidechain,
                    StereoPair* audio, StereoPair* gain, uint32_t frames);
