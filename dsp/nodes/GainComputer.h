#pragma once

#include "RampedParameter.h"

#include <atomic>

// The static gain curve: level in, linear gain out, from threshold T (dB), post-threshold ratio R0,
// pre-threshold ratio R1, knee width W (dB) and color C (dB). Slope 1/R0 above T, 1/R1 below it,
// a quadratic knee of width W centred on T, a bell of height C at T; gain at most 1.5, and exactly
// 1.0 for a level below 1e-5.

// Both channels' curve values, one pair of lanes each.
struct CurveLanes {
    Lanes threshold;
    Lanes postRatio;
    Lanes preRatio;
    Lanes softness;
    Lanes color;
};

// Per lane, for levels of at least 1e-5; the caller gives 1.0 for a level below it.
inline Lanes computeStaticGainLanes(Lanes e, const CurveLanes& c) {
    const Lanes t = c.threshold;
    const Lanes floored = selectLanes(e < 1e-5, Lanes{1e-5, 1e-5}, e);
    const Lanes x = 20.0 * Lanes{std::log10(floored[0]), std::log10(floored[1])};
    const Lanes d = x - t;
    const Lanes a = 1.0 / c.postRatio;
    const Lanes b = 1.0 / c.preRatio;
    const Lanes h = c.softness * 0.5;
    const Lanes width = selectLanes(2.0 * c.softness > 1e-7, 2.0 * c.softness, Lanes{1e-7, 1e-7});
    const Lanes k = (a - b) / width;
    const Lanes th = t + h;
    const Lanes knee = (x * (a - th * (2.0 * k)) + ((t - t * a) + k * (th * th))) + k * (x * x);
    Lanes y = selectLanes(d < h, knee, t + d * a);
    y = selectLanes(d < -h, t + d * b, y);
    const Lanes colorWidth = selectLanes(absLanes(c.color) > 1.0, absLanes(c.color), Lanes{1.0, 1.0});
    const Lanes u = d * (1.0 / colorWidth);
    y = y + c.color / (u * u + 1.0);
    const Lanes power = {exp10(y[0] * 0.05), exp10(y[1] * 0.05)};
    // A power that is not a number stays so through the floor, and the ceiling makes it 1.5.
    const Lanes g = selectLanes(power < 1e-5, Lanes{1e-5, 1e-5}, power) / e;
    return selectLanes(g < 1.5, g, Lanes{1.5, 1.5});
}

inline Lanes staticGainOrUnity(Lanes e, const CurveLanes& c) {
    const LaneMask silent = e < 1e-5;
    if ((silent[0] & silent[1]) != 0) {
        return Lanes{1.0, 1.0};
    }
    return selectLanes(silent, Lanes{1.0, 1.0}, computeStaticGainLanes(e, c));
}

inline StereoPair computeStaticGain(double levelL, double levelR, double thresholdL, double thresholdR,
                                    double postRatioL, double postRatioR, double preRatioL, double preRatioR,
                                    double softnessL, double softnessR, double colorL, double colorR) {
    const CurveLanes curve{{thresholdL, thresholdR},
                           {postRatioL, postRatioR},
                           {preRatioL, preRatioR},
                           {softnessL, softnessR},
                           {colorL, colorR}};
    return toPair(staticGainOrUnity(Lanes{levelL, levelR}, curve));
}

// Positions in lastCurveValues: threshold, post ratio, pre ratio, softness, color; each left then right.
inline constexpr int kCurveValueCount = 10;

struct GainComputerState {
    RampedParameterState thresholdSmoother;
    uint32_t initialised; // first-use flag; nothing to set up
    // The curve values of this variant's latest core frame. Written by the audio thread and read by
    // the editor's plot, each through one relaxed atomic access (std::atomic_ref).
    double lastCurveValues[kCurveValueCount];
    RampedParameterState postRatioSmoother;
    RampedParameterState preRatioSmoother;
    RampedParameterState softnessSmoother;
    RampedParameterState colorSmoother;
};

static_assert(std::atomic_ref<double>::is_always_lock_free);

inline double loadCurveValue(const double& slot) {
    return std::atomic_ref<double>(const_cast<double&>(slot)).load(std::memory_order_relaxed);
}

inline StereoPair processGainComputer(GainComputerState& s, double coreRateHz, StereoPair level) {
    const StereoPair t = smoothThreshold(s.thresholdSmoother, coreRateHz);
    const StereoPair r0 = smoothPostRatio(s.postRatioSmoother, coreRateHz);
    const StereoPair r1 = smoothPreRatio(s.preRatioSmoother, coreRateHz);
    const StereoPair w = smoothSoftness(s.softnessSmoother, coreRateHz);
    const StereoPair c = smoothColor(s.colorSmoother, coreRateHz);
    const double values[kCurveValueCount] = {t.left,   t.right, r0.left, r0.right, r1.left,
                                             r1.right, w.left,  w.right, c.left,   c.right};
    for (int i = 0; i < kCurveValueCount; ++i) {
        std::atomic_ref<double>(s.lastCurveValues[i]).store(values[i], std::memory_order_relaxed);
    }
    const StereoPair gain = toPair(
        staticGainOrUnity(toLanes(level), {toLanes(t), toLanes(r0), toLanes(r1), toLanes(w), toLanes(c)}));
    s.initialised = 1;
    return gain;
}
