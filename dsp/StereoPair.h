#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// A (left, right) pair of 64-bit samples: the unit every node of the processor works on.
struct StereoPair {
    double left;
    double right;
};

// Both lanes of a pair in one SSE2 register. Each operation is the same IEEE operation on each lane,
// so results are bit for bit those of the per-lane formulas; the nodes compute with these.
using Lanes = double __attribute__((vector_size(16)));
using LaneMask = int64_t __attribute__((vector_size(16))); // comparisons give all-ones or zero per lane

inline Lanes toLanes(StereoPair p) {
    return Lanes{p.left, p.right};
}
inline StereoPair toPair(Lanes v) {
    return {v[0], v[1]};
}
// Both samples +0 exactly (not −0).
inline bool isPositiveZero(StereoPair p) {
    return std::bit_cast<uint64_t>(p.left) == 0 && std::bit_cast<uint64_t>(p.right) == 0;
}
inline Lanes absLanes(Lanes v) {
    return reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(v) & LaneMask{INT64_MAX, INT64_MAX});
}
// Per lane: whenTrue where the mask is set, else whenFalse.
inline Lanes selectLanes(LaneMask mask, Lanes whenTrue, Lanes whenFalse) {
    return mask ? whenTrue : whenFalse;
}
