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



inline void processEnvelopeOnePole(EnvelopeOnePoleState& st, double coreRateHz, EnvelopeOnePoleIo& io) {
    if (st.initialised != 1) {
        st.s = {0.0, 0.0};
    }
    const double c = 1.0 / (coreRateHz * 4.0);
    auto lane = [c](double x, double rate, double& s, TanCache& tan, double& y) {
        const double g = tan.tan(rate * c);
        const double gain = g / (g + 1.0);
        const double v = gain * (x - s);
        y = s + v;
        s = v + y;
    };
    lane(io.x.left, io.rate.left, st.s.left, st.tanLeft, io.y.left);
    lane(io.x.right, io.rate.right, st.s.right, st.tanRight, io.y.right);
    io.y = {io.y.left + 0.0, io.y.right + 0.0};
    io.s = {st.s.left + 0.0, st.s.right + 0.0};
    st.initialised = 1;
}

inline void processEnvelopeFollower(EnvelopeFollowerState& st, double coreRateHz, EnvelopeFollowerIo& io) {
    upsampleHalfBand(st.levelUpsampler, io.level);
    upsampleHalfBand(st.attackUpsampler, io.attackRate);
    upsampleHalfBand(st.releaseUpsampler, io.releaseRate);
    for (int k = 0; k < 2; ++k) {
        const StereoPair x = st.levelUpsampler.slot[st.levelUpsampler.index++];
        const StereoPair a = st.attackUpsampler.slot[st.attackUpsampler.index++];
        const StereoPair r = st.releaseUpsampler.slot[st.releaseUpsampler.index++];
        const StereoPair s = st.previousOnePoleState;
        // A level at or above s (or a difference that is not a number) counts as rising.
        const double selL = (x.left - s.left < 0.0) ? 0.0 : 1.0;
        const double selR = (x.right - s.right < 0.0) ? 0.0 : 1.0;
        EnvelopeOnePoleIo pole{x, {r.left + (a.left - r.left) * selL, r.right + (a.right - r.right) * selR}, {}, {}};
        processEnvelopeOnePole(st.onePole, coreRateHz, pole);
        st.previousOnePoleState = pole.s;
        st.envelopeDownsampler.slot[st.envelopeDownsampler.index++] = pole.y;
    }
    io.envelope = downsampleHalfBand(st.envelopeDownsampler);
}
