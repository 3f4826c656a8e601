#pragma once

#include "RampedParameter.h"

#include <atomic>

// The static gain curve: level in, linear gain out, from threshold T (dB), post-threshold ratio R0,
// pre-threshold ratio R1, knee width W (dB) and color C (dB). Slope 1/R0 above T, 1/R1 below it,
// a quadratic knee of width W centred on T, a bell of height C at T; gain at most 1.5, and exactly
// 1.0 for a level below 1e-5.

struct CurveValues {
    double threshold;
    double postRatio;
    double preRatio;
    double softness;
    double color;
};

// One channel of the curve for a level of at least 1e-5 (below it the gain is 1.0).
inline double computeStaticGainLane(double e, const CurveValues& c) {
    const double t = c.threshold;
    const double x = 20.0 * std::log10(std::max(e, 1e-5));
    const double d = x - t;
    const double a = 1.0 / c.postRatio;
    const double b = 1.0 / c.preRatio;
    const double h = c.softness * 0.5;
    const double width = 2.0 * c.softness > 1e-7 ? 2.0 * c.softness : 1e-7;
    const double k = (a - b) / width;
    const double th = t + h;
    const double knee = (x * (a - th * (2.0 * k)) + ((t - t * a) + k * (th * th))) + k * (x * x);
    double y = d < h ? knee : t + d * a;
    if (d < -h) {
        y = t + d * b;
    }
    const double n = std::fabs(c.color) > 1.0 ? std::fabs(c.color) : 1.0;
    const double u = d * (1.0 / n);
    y = y + c.color / (u * u + 1.0);
    const double power = exp10(y * 0.05);
    double g = (power < 1e-5 ? 1e-5 : power) / e; // a power that is not a number stays so
    return g < 1.5 ? g : 1.5;
}

inline StereoPair computeStaticGain(double levelL, double levelR, double thresholdL, double thresholdR,
                                    double postRatioL, double postRatioR, double preRatioL, double preRatioR,
                                    double softnessL, double softnessR, double colorL, double colorR) {
    const double gainL = levelL < 1e-5 ? 1.0
                                       : computeStaticGainLane(levelL, {thresholdL, postRatioL, preRatioL,
                                                                        softnessL, colorL});
    const double gainR = levelR < 1e-5 ? 1.0
                                       : computeStaticGainLane(levelR, {thresholdR, postRatioR, preRatioR,
                                                                        softnessR, colorR});
    return {gainL, gainR};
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
    const double values[kCurveValueCount] = {t.left,  t.right, r0.left, r0.right, r1.left,
                                             r1.right, w.left,  w.right,  c.left,   c.right};
    for (int i = 0; i < kCurveValueCount; ++i) {
        std::atomic_ref<double>(s.lastCurveValues[i]).store(values[i], std::memory_order_relaxed);
    }
    const StereoPair gain = computeStaticGain(level.left, level.right, t.left, t.right, r0.left, r0.right,
                                              r1.left, r1.right, w.left, w.right, c.left, c.right);
    s.initialised = 1;
    return gain;
}
