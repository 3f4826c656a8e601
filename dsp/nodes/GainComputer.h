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

// The terms of the curve that depend only on the five curve values; kept while those stay the same.
struct CurveTerms {
    Lanes threshold;
    Lanes postSlope;     // a = 1/R0
    Lanes preSlope;      // b = 1/R1
    Lanes halfWidth;     // h = W/2
    Lanes kneeCurvature; // k = (a − b)/max(2W, 1e-7)
    Lanes kneeSlope;     // a − 2k(T + h)
    Lanes kneeOffset;    // (T − Ta) + k(T + h)²
    Lanes colorScale;    // 1/max(|C|, 1)
    Lanes color;
};

inline CurveTerms computeCurveTerms(const CurveLanes& c) {
    const Lanes t = c.threshold;
    const Lanes a = 1.0 / c.postRatio;
    const Lanes b = 1.0 / c.preRatio;
    const Lanes h = c.softness * 0.5;
    const Lanes width = selectLanes(2.0 * c.softness > 1e-7, 2.0 * c.softness, Lanes{1e-7, 1e-7});
    const Lanes k = (a - b) / width;
    const Lanes th = t + h;
    const Lanes colorWidth = selectLanes(absLanes(c.color) > 1.0, absLanes(c.color), Lanes{1.0, 1.0});
    return {t, a, b, h, k, a - th * (2.0 * k), (t - t * a) + k * (th * th), 1.0 / colorWidth, c.color};
}

// Floors the level at 1e-5 for the logarithm.
inline Lanes flooredLevel(Lanes e) {
    return selectLanes(e < 1e-5, Lanes{1e-5, 1e-5}, e);
}

// The curve in decibels at level x dB: knee, slopes and the colour bell.
inline Lanes curveDecibels(Lanes x, const CurveTerms& c) {
    const Lanes t = c.threshold;
    const Lanes d = x - t;
    const Lanes h = c.halfWidth;
    const Lanes knee = (x * c.kneeSlope + c.kneeOffset) + c.kneeCurvature * (x * x);
    Lanes y = selectLanes(d < h, knee, t + d * c.postSlope);
    y = selectLanes(d < -h, t + d * c.preSlope, y);
    const Lanes u = d * c.colorScale;
    return y + c.color / (u * u + 1.0);
}

// The gain from the curve's power 10^(y/20) at level e, floored at 1e-5 before the division and at
// most 1.5. A power that is not a number stays so through the floor, and the ceiling makes it 1.5.
inline Lanes gainFromPower(Lanes power, Lanes e) {
    const Lanes g = selectLanes(power < 1e-5, Lanes{1e-5, 1e-5}, power) / e;
    return selectLanes(g < 1.5, g, Lanes{1.5, 1.5});
}

// Per lane, for levels of at least 1e-5; the caller gives 1.0 for a level below it.
inline Lanes computeStaticGainLanes(Lanes e, const CurveLanes& c) {
    const Lanes floored = flooredLevel(e);
    const Lanes x = 20.0 * Lanes{std::log10(floored[0]), std::log10(floored[1])};
    const Lanes y = curveDecibels(x, computeCurveTerms(c));
    const Lanes power = {exp10(y[0] * 0.05), exp10(y[1] * 0.05)};
    return gainFromPower(power, e);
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

inline void publishCurveValues(GainComputerState& s, StereoPair t, StereoPair r0, StereoPair r1, StereoPair w,
                               StereoPair c) {
    const double values[kCurveValueCount] = {t.left,   t.right, r0.left, r0.right, r1.left,
                                             r1.right, w.left,  w.right, c.left,   c.right};
    for (int i = 0; i < kCurveValueCount; ++i) {
        std::atomic_ref<double>(s.lastCurveValues[i]).store(values[i], std::memory_order_relaxed);
    }
}

inline StereoPair processGainComputer(GainComputerState& s, double coreRateHz, StereoPair level) {
    const StereoPair t = smoothThreshold(s.thresholdSmoother, coreRateHz);
    const StereoPair r0 = smoothPostRatio(s.postRatioSmoother, coreRateHz);
    const StereoPair r1 = smoothPreRatio(s.preRatioSmoother, coreRateHz);
    const StereoPair w = smoothSoftness(s.softnessSmoother, coreRateHz);
    const StereoPair c = smoothColor(s.colorSmoother, coreRateHz);
    publishCurveValues(s, t, r0, r1, w, c);
    const StereoPair gain = toPair(
        staticGainOrUnity(toLanes(level), {toLanes(t), toLanes(r0), toLanes(r1), toLanes(w), toLanes(c)}));
    s.initialised = 1;
    return gain;
}

// The gain computer over a run of frames. The smoothers run first; then, so that the C library's calls
// overlap, the logarithms of all levels, the curve, all the powers and the divisions, each over the whole
// run. The curve terms are computed once from the frame on which every smoother rests, so the curve
// values are needed only up to that frame.
inline void processGainComputerRun(GainComputerState& s, double coreRateHz, const StereoPair* level,
                                   StereoPair* gain, uint32_t frames) {
    if (frames == 0) {
        return;
    }
    StereoPair t[kRunFrames], r0[kRunFrames], r1[kRunFrames], w[kRunFrames], c[kRunFrames];
    struct Smoother {
        RampedParameterState& state;
        double rampPerSecond;
        StereoPair* values;
        uint32_t restFrom;
    };
    Smoother smoothers[] = {{s.thresholdSmoother, kDecibelRampPerSecond, t, 0},
                            {s.postRatioSmoother, kRatioRampPerSecond, r0, 0},
                            {s.preRatioSmoother, kRatioRampPerSecond, r1, 0},
                            {s.softnessSmoother, kDecibelRampPerSecond, w, 0},
                            {s.colorSmoother, kDecibelRampPerSecond, c, 0}};
    uint32_t restFrom = 0;
    for (Smoother& m : smoothers) {
        m.restFrom =
            rampUntilRest<identityTarget>(m.state, coreRateHz, m.rampPerSecond, m.values, frames);
        restFrom = std::max(restFrom, m.restFrom);
    }
    const uint32_t valuesNeeded = std::min(restFrom + 1, frames);
    for (Smoother& m : smoothers) {
        std::fill(m.values + std::min(m.restFrom, valuesNeeded), m.values + valuesNeeded, m.state.current);
    }

    Lanes x[kRunFrames]; // the level in dB; power after the second pass
    bool measured[kRunFrames];
    for (uint32_t k = 0; k < frames; ++k) {
        const LaneMask silent = toLanes(level[k]) < 1e-5;
        measured[k] = (silent[0] & silent[1]) == 0;
        if (measured[k]) {
            const Lanes floored = flooredLevel(toLanes(level[k]));
            x[k] = 20.0 * Lanes{std::log10(floored[0]), std::log10(floored[1])};
        }
    }
    CurveTerms terms{};
    for (uint32_t k = 0; k < frames; ++k) {
        if (k <= restFrom) {
            terms = computeCurveTerms(
                {toLanes(t[k]), toLanes(r0[k]), toLanes(r1[k]), toLanes(w[k]), toLanes(c[k])});
        }
        if (measured[k]) {
            x[k] = curveDecibels(x[k], terms);
        }
    }
    for (uint32_t k = 0; k < frames; ++k) {
        if (measured[k]) {
            x[k] = Lanes{exp10(x[k][0] * 0.05), exp10(x[k][1] * 0.05)};
        }
    }
    for (uint32_t k = 0; k < frames; ++k) {
        const Lanes e = toLanes(level[k]);
        gain[k] = measured[k] ? toPair(selectLanes(e < 1e-5, Lanes{1.0, 1.0}, gainFromPower(x[k], e)))
                              : StereoPair{1.0, 1.0};
    }

    publishCurveValues(s, s.thresholdSmoother.current, s.postRatioSmoother.current, s.preRatioSmoother.current,
                       s.softnessSmoother.current, s.colorSmoother.current);
    s.initialised = 1;
}
