#pragma once

#include "ControlTick.h"

#include <cstring>

// Polyphase IIR half-band filter: two branches of three first-order all-pass sections,
// y = (x − yPrev)·c + xPrev per section. Used as 2× and 4× decimators and interpolators.

struct HalfBandBranchState {
    StereoPair xPrev;  // branch input of the previous call
    StereoPair y1Prev; // previous output of section 1
    StereoPair y2Prev; // previous output of section 2
    StereoPair y3Prev; // previous output of section 3
};

// 2× decimator or interpolator. Callers fill (decimator) or take (interpolator) `slot[index++]`.
struct HalfBandState {
    StereoPair slot[2];
    int32_t index;
    HalfBandBranchState branchA;
    HalfBandBranchState branchB;
};

// Two 2× stages in cascade; stage 1 is the one a sample passes first.
struct HalfBand4xState {
    StereoPair slot[4];
    int32_t index;
    HalfBandBranchState stage1BranchA;
    HalfBandBranchState stage2BranchA;
    HalfBandBranchState stage1BranchB;
    HalfBandBranchState stage2BranchB;
};

namespace halfband {
struct Coefficients {
    double c1, c2, c3;
};
inline constexpr Coefficients kBranchA{0.039151597768068314, 0.30264684557914734, 0.6746159195899963};
inline constexpr Coefficients kBranchB{0.1473771184682846, 0.48246854543685913, 0.8830050230026245};

inline StereoPair filterBranch(HalfBandBranchState& s, StereoPair in, const Coefficients& c) {
    const StereoPair x = in;
    const StereoPair xPrev = s.xPrev;
    const StereoPair y1Prev = s.y1Prev;
    const StereoPair y2Prev = s.y2Prev;
    const StereoPair y3Prev = s.y3Prev;
    const StereoPair y1 = (x - y1Prev) * c.c1 + xPrev;
    const StereoPair y2 = (y1 - y2Prev) * c.c2 + y1Prev;
    const StereoPair y3 = (y2 - y3Prev) * c.c3 + y2Prev;
    s.xPrev = in;
    s.y1Prev = y1;
    s.y2Prev = y2;
    s.y3Prev = y3;
    return y3;
}

inline StereoPair average(StereoPair a, StereoPair b) {
    return (a + b) * 0.5;
}
} // namespace halfband

// Consumes slot[0] (older, branch B) and slot[1] (newer, branch A); one low-rate sample out.
inline StereoPair decimateHalfBand2x(HalfBandState& s) {
    const StereoPair a = halfband::filterBranch(s.branchA, s.slot[1], halfband::kBranchA);
    const StereoPair b = halfband::filterBranch(s.branchB, s.slot[0], halfband::kBranchB);
    s.index = 0;
    return halfband::average(a, b);
}

// Writes two high-rate samples: slot[0] from branch A, slot[1] from branch B.
inline void interpolateHalfBand2x(HalfBandState& s, StereoPair x) {
    s.slot[0] = halfband::filterBranch(s.branchA, x, halfband::kBranchA);
    s.slot[1] = halfband::filterBranch(s.branchB, x, halfband::kBranchB);
    s.index = 0;
}

// Bit-for-bit equality of two filters: slots, index and every branch (the padding after the index is
// left out). Zero-initialised filters hold only +0.
inline bool sameHalfBand(const HalfBandState& a, const HalfBandState& b) {
    return a.index == b.index && std::memcmp(a.slot, b.slot, sizeof a.slot) == 0 &&
           std::memcmp(&a.branchA, &b.branchA, sizeof a.branchA) == 0 &&
           std::memcmp(&a.branchB, &b.branchB, sizeof a.branchB) == 0;
}
inline bool sameHalfBand(const HalfBand4xState& a, const HalfBand4xState& b) {
    return a.index == b.index && std::memcmp(a.slot, b.slot, sizeof a.slot) == 0 &&
           std::memcmp(&a.stage1BranchA, &b.stage1BranchA, sizeof a.stage1BranchA) == 0 &&
           std::memcmp(&a.stage2BranchA, &b.stage2BranchA, sizeof a.stage2BranchA) == 0 &&
           std::memcmp(&a.stage1BranchB, &b.stage1BranchB, sizeof a.stage1BranchB) == 0 &&
           std::memcmp(&a.stage2BranchB, &b.stage2BranchB, sizeof a.stage2BranchB) == 0;
}

// The envelope follower's names for the same two operations.
inline void upsampleHalfBand(HalfBandState& s, StereoPair x) {
    interpolateHalfBand2x(s, x);
}
inline StereoPair downsampleHalfBand(HalfBandState& s) {
    return decimateHalfBand2x(s);
}

inline StereoPair decimateHalfBand4x(HalfBand4xState& s) {
    using namespace halfband;
    const StereoPair u0A = filterBranch(s.stage1BranchA, s.slot[1], kBranchA);
    const StereoPair u0B = filterBranch(s.stage1BranchB, s.slot[0], kBranchB);
    const StereoPair u0 = average(u0A, u0B);
    const StereoPair u1A = filterBranch(s.stage1BranchA, s.slot[3], kBranchA);
    const StereoPair u1B = filterBranch(s.stage1BranchB, s.slot[2], kBranchB);
    const StereoPair u1 = average(u1A, u1B);
    const StereoPair a = filterBranch(s.stage2BranchA, u1, kBranchA);
    const StereoPair b = filterBranch(s.stage2BranchB, u0, kBranchB);
    s.index = 0;
    return average(a, b);
}

inline void interpolateHalfBand4x(HalfBand4xState& s, StereoPair x) {
    using namespace halfband;
    const StereoPair u0 = filterBranch(s.stage1BranchA, x, kBranchA);
    const StereoPair u1 = filterBranch(s.stage1BranchB, x, kBranchB);
    s.slot[0] = filterBranch(s.stage2BranchA, u0, kBranchA);
    s.slot[1] = filterBranch(s.stage2BranchB, u0, kBranchB);
    s.slot[2] = filterBranch(s.stage2BranchA, u1, kBranchA);
    s.slot[3] = filterBranch(s.stage2BranchB, u1, kBranchB);
    s.index = 0;
}

// The 2× interpolator fed one constant input for `frames` frames, both high-rate samples of each frame
// written to `out` and taken, as processing frame by frame leaves the slots and the index. With a
// constant input the filter settles into a cycle of two states that repeats bit for bit; once a state
// equals the one two frames before, the rest of the run repeats the last two frames.
inline void upsampleHalfBandConstant(HalfBandState& s, StereoPair x, StereoPair (*out)[2], uint32_t frames) {
    HalfBandBranchState earlier[2][2]; // branches A and B before frame k − 2 and k − 1, by k % 2
    uint32_t k = 0;
    for (; k < frames; ++k) {
        HalfBandBranchState(&before)[2] = earlier[k % 2];
        if (k >= 2 && std::memcmp(before, &s.branchA, sizeof(HalfBandBranchState)) == 0 &&
            std::memcmp(before + 1, &s.branchB, sizeof(HalfBandBranchState)) == 0) {
            break;
        }
        before[0] = s.branchA;
        before[1] = s.branchB;
        interpolateHalfBand2x(s, x);
        out[k][0] = s.slot[0];
        out[k][1] = s.slot[1];
    }
    if (k < frames) {
        // Doubling blocks of whole cycles, each copied from frames already written.
        for (uint32_t j = k; j < frames;) {
            const uint32_t n = std::min(j - (k - 2), frames - j);
            std::memcpy(out + j, out + (k - 2), n * sizeof *out);
            j += n;
        }
        if ((frames - k) % 2 == 1) { // the run ends in the state that frame k − 1 started from
            s.branchA = earlier[(k - 1) % 2][0];
            s.branchB = earlier[(k - 1) % 2][1];
        }
        s.slot[0] = out[frames - 1][0];
        s.slot[1] = out[frames - 1][1];
    }
    s.index = frames > 0 ? 2 : s.index;
}
