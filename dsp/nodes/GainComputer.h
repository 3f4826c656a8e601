#pragma once

#include "RampedParameter.h"

#include <atomic>

// The static gain curve: level in, linear gain out, from threshold T (dB), post-threshold ratio R0,
// pre-threshold ratio R1, knee width W (dB) and color C (dB). Slope 1/R0 above T, 1/R1 below it,
// a quadratic knee of width W centred on T, a bell of height C at T; gain at most 1.5, and exactly
// 1.0 for a level below 1e-5.

// The five curve values, each per channel.
struct CurveValues {
    StereoPair threshold;
    StereoPair postRatio;
    StereoPair preRatio;
    StereoPair softness;
    StereoPair color;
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

inline CurveTerms computeCurveTerms(const CurveValues& c) {
    const Lanes t = toLanes(c.threshold);
    const Lanes a = 1.0 / toLanes(c.postRatio);
    const Lanes b = 1.0 / toLanes(c.preRatio);
    const Lanes softness = toLanes(c.softness);
    const Lanes h = softness * 0.5;
    const Lanes width = selectLanes(2.0 * softness > 1e-7, 2.0 * softness, Lanes{1e-7, 1e-7});
    const Lanes k = (a - b) / width;
    const Lanes th = t + h;
    const Lanes color = toLanes(c.color);
    const Lanes colorWidth = selectLanes(absLanes(color) > 1.0, absLanes(color), Lanes{1.0, 1.0});
    return {t, a, b, h, k, a - th * (2.0 * k), (t - t * a) + k * (th * th), 1.0 / colorWidth, color};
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

// The static gain of both channels at level[k], on the curve curve[k] up to frame `curves` − 1 and on
// the last of them after it, for `frames` ≤ kRunFrames frames: 1.0 for a level below 1e-5, else the
// curve's gain. The one equation of every gain computer, and of the editor's plot. Each of its steps
// goes over all the frames, so that the C library's calls of successive frames overlap.
inline void computeStaticGain(const StereoPair* level, const CurveValues* curve, uint32_t curves,
                              StereoPair* gain, uint32_t frames) {
    Lanes x[kRunFrames]; // the level in dB; power after the third step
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
        if (k < curves) {
            terms = computeCurveTerms(curve[k]);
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
}

// The same for one frame.
inline StereoPair computeStaticGain(StereoPair level, const CurveValues& curve) {
    StereoPair gain;
    computeStaticGain(&level, &curve, 1, &gain, 1);
    return gain;
}

inline StereoPair computeStaticGain(double levelL, double levelR, double thresholdL, double thresholdR,
                                    double postRatioL, double postRatioR, double preRatioL, double preRatioR,
                                    double softnessL, double softnessR, double colorL, double colorR) {
    return computeStaticGain({levelL, levelR}, CurveValues{{thresholdL, thresholdR},
                                                           {postRatioL, postRatioR},
                                                           {preRatioL, preRatioR},
                                                           {softnessL, softnessR},
                                                           {colorL, colorR}});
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
    const StereoPair gain = computeStaticGain(level, CurveValues{t, r0, r1, w, c});
    s.initialised = 1;
    return gain;
}

// The gain computer over a run of frames: the smoothers until they rest, then the gain of every frame.
// The curve is the same from the frame on which every smoother rests, so the curve values are needed
// only up to that frame.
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

    CurveValues curve[kRunFrames];
    for (uint32_t k = 0; k < valuesNeeded; ++k) {
        curve[k] = {t[k], r0[k], r1[k], w[k], c[k]};
    }
    computeStaticGain(level, curve, valuesNeeded, gain, frames);
    publishCurveValues(s, s.thresholdSmoother.current, s.postRatioSmoother.current, s.preRatioSmoother.current,
                       s.softnessSmoother.current, s.colorSmoother.current);
    s.initialised = 1;
}
