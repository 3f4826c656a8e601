#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// A (left, right) pair of 64-bit samples: the unit every node of the processor works on. Its
// arithmetic is the same IEEE operation on each lane, computed on both lanes at once (one SSE2
// operation), so results are bit for bit those of the per-lane formulas. Only the stereo link mixes
// the lanes, and says so with .left and .right.
struct StereoPair {
    double left;
    double right;
};

static_assert(sizeof(StereoPair) == 2 * sizeof(double) && offsetof(StereoPair, right) == sizeof(double),
              "two adjacent doubles, as the state records hold them");

namespace stereo_lanes {
using Lanes = double __attribute__((vector_size(16)));
using Mask = int64_t __attribute__((vector_size(16))); // all ones or zero per lane

[[gnu::always_inline]] inline Lanes lanes(StereoPair p) {
    return Lanes{p.left, p.right};
}
[[gnu::always_inline]] inline Lanes lanes(double v) {
    return Lanes{v, v};
}
[[gnu::always_inline]] inline StereoPair pair(Lanes v) {
    return {v[0], v[1]};
}
} // namespace stereo_lanes

// Per lane: whether a comparison holds.
struct PairMask {
    stereo_lanes::Mask lanes;
};

#define QV_PAIR_OPERATOR(op)                                                                                 \
    [[gnu::always_inline]] inline StereoPair operator op(StereoPair a, StereoPair b) {                       \
        return stereo_lanes::pair(stereo_lanes::lanes(a) op stereo_lanes::lanes(b));                         \
    }                                                                                                        \
    [[gnu::always_inline]] inline StereoPair operator op(StereoPair a, double b) {                           \
        return stereo_lanes::pair(stereo_lanes::lanes(a) op stereo_lanes::lanes(b));                         \
    }                                                                                                        \
    [[gnu::always_inline]] inline StereoPair operator op(double a, StereoPair b) {                           \
        return stereo_lanes::pair(stereo_lanes::lanes(a) op stereo_lanes::lanes(b));                         \
    }
QV_PAIR_OPERATOR(+)
QV_PAIR_OPERATOR(-)
QV_PAIR_OPERATOR(*)
QV_PAIR_OPERATOR(/)
#undef QV_PAIR_OPERATOR

[[gnu::always_inline]] inline StereoPair operator-(StereoPair a) {
    return stereo_lanes::pair(-stereo_lanes::lanes(a));
}

#define QV_PAIR_COMPARISON(op)                                                                               \
    [[gnu::always_inline]] inline PairMask operator op(StereoPair a, StereoPair b) {                         \
        return {stereo_lanes::lanes(a) op stereo_lanes::lanes(b)};                                           \
    }                                                                                                        \
    [[gnu::always_inline]] inline PairMask operator op(StereoPair a, double b) {                             \
        return {stereo_lanes::lanes(a) op stereo_lanes::lanes(b)};                                           \
    }
QV_PAIR_COMPARISON(<)
QV_PAIR_COMPARISON(>)
#undef QV_PAIR_COMPARISON

// Per lane: whenTrue where the mask holds, else whenFalse.
[[gnu::always_inline]] inline StereoPair select(PairMask mask, StereoPair whenTrue, StereoPair whenFalse) {
    return stereo_lanes::pair(mask.lanes ? stereo_lanes::lanes(whenTrue) : stereo_lanes::lanes(whenFalse));
}
[[gnu::always_inline]] inline bool anyLane(PairMask mask) {
    return (mask.lanes[0] | mask.lanes[1]) != 0;
}
[[gnu::always_inline]] inline bool bothLanes(PairMask mask) {
    return (mask.lanes[0] & mask.lanes[1]) != 0;
}

// |x| per lane: the sign bit cleared.
[[gnu::always_inline]] inline StereoPair abs(StereoPair p) {
    using namespace stereo_lanes;
    return pair(reinterpret_cast<Lanes>(reinterpret_cast<Mask>(lanes(p)) & Mask{INT64_MAX, INT64_MAX}));
}

// A function of one sample on each lane, such as a C library call.
template <typename Function> [[gnu::always_inline]] inline StereoPair perLane(StereoPair p, Function f) {
    return {f(p.left), f(p.right)};
}

// The pair plus +0: a −0 becomes +0.
[[gnu::always_inline]] inline StereoPair withoutNegativeZero(StereoPair p) {
    return p + 0.0;
}

// Both samples +0 exactly (not −0).
inline bool isPositiveZero(StereoPair p) {
    return std::bit_cast<uint64_t>(p.left) == 0 && std::bit_cast<uint64_t>(p.right) == 0;
}
