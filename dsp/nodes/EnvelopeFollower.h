#pragma once

#include "HalfBand.h"

#include <bit>

// Attack/release envelope follower running at twice the core rate. The level and both rates are
// interpolated 2×, a one-pole low-pass (cutoff in rad/s = the rate, switched per sub-sample:
// attack while rising, release while falling) runs on the two sub-samples, and its outputs are
// decimated 2× back to the core rate.

// tan() with a small memory of arguments seen (compared bit for bit). A zeroed cache is valid:
// tan(+0) = +0.
struct TanCache {
    static constexpr int kEntries = 4;
    uint64_t argumentBits[kEntries];
    double value[kEntries];
    uint32_t next; // entry to replace on a miss

    double tan(double argument) {
        const uint64_t bits = std::bit_cast<uint64_t>(argument);
        for (int i = 0; i < kEntries; ++i) {
            if (argumentBits[i] == bits) {
                return value[i];
            }
        }
        const uint32_t slot = next;
        next = (next + 1) % kEntries;
        argumentBits[slot] = bits;
        value[slot] = std::tan(argument);
        return value[slot];
    }
};

// Topology-preserving one-pole:  g = tan(rate/(4·fs_core)),  v = g/(g+1)·(x − s),  y = s + v,  s = v + y.
struct EnvelopeOnePoleState {
    uint32_t initialised; // first-use flag
    StereoPair s;         // integrator state
    // tan() of recent arguments, per lane. Settled rates leave the half-band interpolators in a
    // two-value limit cycle, so the arguments repeat bit for bit and reusing a result changes nothing.
    TanCache tanLeft;
    TanCache tanRight;
};

// The attack or release rates (1/s = 1000 / time in ms), written directly by the apply functions.
struct EnvelopeRateState {
    uint32_t initialised; // first-use flag; the rates need no set-up
    StereoPair rate;
};

inline StereoPair processEnvelopeRate(EnvelopeRateState& s) {
    s.initialised = 1;
    return s.rate;
}

struct EnvelopeFollowerState {
    StereoPair previousOnePoleState; // the one-pole's s after the previous sub-sample
    EnvelopeOnePoleState onePole;
    HalfBandState levelUpsampler;
    HalfBandState attackUpsampler;
    HalfBandState releaseUpsampler;
    HalfBandState envelopeDownsampler;
};

struct EnvelopeFollowerIo {
    StereoPair level;
    StereoPair attackRate;  // 1/s
    StereoPair releaseRate; // 1/s
    StereoPair envelope;    // written by the follower
};

struct EnvelopeOnePoleIo {
    StereoPair x;
    StereoPair rate;
    StereoPair y; // written
    StereoPair s; // written: the new state
};

template <bool kSettled = false>
inline void processEnvelopeOnePole(EnvelopeOnePoleState& st, double coreRateHz, EnvelopeOnePoleIo& io) {
    if (!kSettled && st.initialised != 1) {
        st.s = {0.0, 0.0};
    }
    const double c = 1.0 / (coreRateHz * 4.0);
    const StereoPair argument = io.rate * c;
    const StereoPair g = {st.tanLeft.tan(argument.left), st.tanRight.tan(argument.right)};
    const StereoPair gain = g / (g + 1.0);
    const StereoPair s = st.s;
    const StereoPair v = gain * (io.x - s);
    const StereoPair y = s + v;
    st.s = v + y;
    io.y = withoutNegativeZero(y);
    io.s = withoutNegativeZero(st.s);
    st.initialised = 1;
}

// One sub-sample: the direction, the rate it selects and the one-pole; returns the one-pole's output.
template <bool kSettled = false>
inline StereoPair processEnvelopeSubSample(EnvelopeFollowerState& st, double coreRateHz, StereoPair x,
                                           StereoPair a, StereoPair r) {
    // A level at or above s (or a difference that is not a number) counts as rising.
    const StereoPair rising =
        select(x - st.previousOnePoleState < 0.0, StereoPair{0.0, 0.0}, StereoPair{1.0, 1.0});
    EnvelopeOnePoleIo pole{x, (r + (a - r) * rising), {}, {}};
    processEnvelopeOnePole<kSettled>(st.onePole, coreRateHz, pole);
    st.previousOnePoleState = pole.s;
    return pole.y;
}

// A frame of the follower, given both high-rate samples of each rate interpolator for it.
template <bool kSettled = false>
inline StereoPair processEnvelopeFrame(EnvelopeFollowerState& st, double coreRateHz, StereoPair level,
                                       const StereoPair (&attack)[2], const StereoPair (&release)[2]) {
    upsampleHalfBand(st.levelUpsampler, level);
    for (int k = 0; k < 2; ++k) {
        const StereoPair x = st.levelUpsampler.slot[st.levelUpsampler.index++];
        st.envelopeDownsampler.slot[st.envelopeDownsampler.index++] =
            processEnvelopeSubSample<kSettled>(st, coreRateHz, x, attack[k], release[k]);
    }
    return downsampleHalfBand(st.envelopeDownsampler);
}

// Settled once its one-pole is initialised; it has no tick. The rates' interpolators are not part of
// it: a run upsamples the rates before the frames (upsampleEnvelopeRates).
inline bool isSettled(const EnvelopeFollowerState& st) {
    return st.onePole.initialised == 1;
}
inline void advanceSettled(EnvelopeFollowerState&, uint32_t) {}

// A frame of the follower with its rate interpolators: both high-rate samples of each rate taken.
inline void processEnvelopeFollower(EnvelopeFollowerState& st, double coreRateHz, EnvelopeFollowerIo& io) {
    upsampleHalfBand(st.attackUpsampler, io.attackRate);
    upsampleHalfBand(st.releaseUpsampler, io.releaseRate);
    st.attackUpsampler.index = st.releaseUpsampler.index = 2;
    io.envelope =
        processEnvelopeFrame(st, coreRateHz, io.level, st.attackUpsampler.slot, st.releaseUpsampler.slot);
}

// The rate interpolators over a run of frames in which the attack and release rates stay as they are:
// what processEnvelopeFollower's interpolation does on each frame of the run.
struct UpsampledRates {
    StereoPair attack[kRunFrames][2];
    StereoPair release[kRunFrames][2];
};

inline void upsampleEnvelopeRates(EnvelopeFollowerState& st, StereoPair attackRate, StereoPair releaseRate,
                                  UpsampledRates& out, uint32_t frames) {
    upsampleHalfBandConstant(st.attackUpsampler, attackRate, out.attack, frames);
    upsampleHalfBandConstant(st.releaseUpsampler, releaseRate, out.release, frames);
}
