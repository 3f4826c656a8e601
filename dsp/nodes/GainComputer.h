#pragma once

#include "RampedParameter.h"

#include <array>
#include <atomic>
#include <bit>

// The static gain curve: level in, linear gain out, from threshold T (dB), post-threshold ratio R0,
// pre-threshold ratio R1, knee width W (dB) and color C (dB). Slope 1/R0 above T, 1/R1 below it,
// a quadratic knee of width W centred on T, a bell of height C at T; gain at most 1.5, and exactly
// 1.0 for a level below 1e-5.

// The five curve values, each per channel.
struct CurveParameters {
    StereoPair threshold;
    StereoPair postRatio;
    StereoPair preRatio;
    StereoPair softness;
    StereoPair color;
};

// The terms of the curve that depend only on the five curve values; kept while those stay the same.
struct CurveTerms {
    StereoPair threshold;
    StereoPair postSlope;     // a = 1/R0
    StereoPair preSlope;      // b = 1/R1
    StereoPair halfWidth;     // h = W/2
    StereoPair kneeCurvature; // k = (a − b)/max(2W, 1e-7)
    StereoPair kneeSlope;     // a − 2k(T + h)
    StereoPair kneeOffset;    // (T − Ta) + k(T + h)²
    StereoPair colorScale;    // 1/max(|C|, 1)
    StereoPair color;
};

inline CurveTerms computeCurveTerms(const CurveParameters& c) {
    const StereoPair t = c.threshold;
    const StereoPair a = 1.0 / c.postRatio;
    const StereoPair b = 1.0 / c.preRatio;
    const StereoPair softness = c.softness;
    const StereoPair h = softness * 0.5;
    const StereoPair width = select(2.0 * softness > 1e-7, 2.0 * softness, StereoPair{1e-7, 1e-7});
    const StereoPair k = (a - b) / width;
    const StereoPair th = t + h;
    const StereoPair color = c.color;
    const StereoPair colorWidth = select(abs(color) > 1.0, abs(color), StereoPair{1.0, 1.0});
    return {t, a, b, h, k, a - th * (2.0 * k), (t - t * a) + k * (th * th), 1.0 / colorWidth, color};
}

// Floors the level at 1e-5 for the logarithm.
inline StereoPair flooredLevel(StereoPair e) {
    return select(e < 1e-5, StereoPair{1e-5, 1e-5}, e);
}

// The curve in decibels at level x dB: knee, slopes and the colour bell.
inline StereoPair curveDecibels(StereoPair x, const CurveTerms& c) {
    const StereoPair t = c.threshold;
    const StereoPair d = x - t;
    const StereoPair h = c.halfWidth;
    const StereoPair knee = (x * c.kneeSlope + c.kneeOffset) + c.kneeCurvature * (x * x);
    StereoPair y = select(d < h, knee, t + d * c.postSlope);
    y = select(d < -h, t + d * c.preSlope, y);
    const StereoPair u = d * c.colorScale;
    return y + c.color / (u * u + 1.0);
}

// The gain from the curve's power 10^(y/20) at level e, floored at 1e-5 before the division and at
// most 1.5. A power that is not a number stays so through the floor, and the ceiling makes it 1.5.
inline StereoPair gainFromPower(StereoPair power, StereoPair e) {
    const StereoPair g = select(power < 1e-5, StereoPair{1e-5, 1e-5}, power) / e;
    return select(g < 1.5, g, StereoPair{1.5, 1.5});
}

// The static gain of both channels at level[k], on the curve curve[k] up to frame `curves` − 1 and on
// the last of them after it, for `frames` ≤ kRunFrames frames: 1.0 for a level below 1e-5, else the
// curve's gain. The one equation of every gain computer, and of the editor's plot. Each of its steps
// goes over all the frames, so that the C library's calls of successive frames overlap.
inline void computeStaticGain(const StereoPair* level, const CurveParameters* curve, uint32_t curves,
                              StereoPair* gain, uint32_t frames) {
    StereoPair x[kRunFrames]; // the level in dB; power after the third step
    bool measured[kRunFrames];
    for (uint32_t k = 0; k < frames; ++k) {
        measured[k] = !bothLanes(level[k] < 1e-5);
        x[k] = measured[k] ? 20.0 * perLane(flooredLevel(level[k]), [](double v) { return std::log10(v); })
                           : StereoPair{};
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
            x[k] = perLane(x[k] * 0.05, [](double v) { return exp10(v); });
        }
    }
    for (uint32_t k = 0; k < frames; ++k) {
        const StereoPair e = level[k];
        gain[k] = measured[k] ? select(e < 1e-5, StereoPair{1.0, 1.0}, gainFromPower(x[k], e))
                              : StereoPair{1.0, 1.0};
    }
}

// The same for one frame.
inline StereoPair computeStaticGain(StereoPair level, const CurveParameters& curve) {
    StereoPair gain;
    computeStaticGain(&level, &curve, 1, &gain, 1);
    return gain;
}

inline StereoPair computeStaticGain(double levelL, double levelR, double thresholdL, double thresholdR,
                                    double postRatioL, double postRatioR, double preRatioL, double preRatioR,
                                    double softnessL, double softnessR, double colorL, double colorR) {
    return computeStaticGain({levelL, levelR}, CurveParameters{{thresholdL, thresholdR},
                                                           {postRatioL, postRatioR},
                                                           {preRatioL, preRatioR},
                                                           {softnessL, softnessR},
                                                           {colorL, colorR}});
}

// lastCurveValues holds the doubles of one CurveParameters in memory order (its fields as declared,
// each left then right); publishCurveValues and loadCurveValues pack and unpack them.
inline constexpr int kCurveValueCount = sizeof(CurveParameters) / sizeof(double);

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

using CurveValueSlots = std::array<double, kCurveValueCount>;

inline void publishCurveValues(GainComputerState& s, const CurveParameters& curve) {
    const auto values = std::bit_cast<CurveValueSlots>(curve);
    for (int i = 0; i < kCurveValueCount; ++i) {
        std::atomic_ref<double>(s.lastCurveValues[i]).store(values[static_cast<size_t>(i)],
                                                            std::memory_order_relaxed);
    }
}

// The curve values last published; all 0 from the state's clearing until the variant's first frame.
inline CurveParameters loadCurveValues(const GainComputerState& s) {
    CurveValueSlots values;
    for (int i = 0; i < kCurveValueCount; ++i) {
        values[static_cast<size_t>(i)] = loadCurveValue(s.lastCurveValues[i]);
    }
    return std::bit_cast<CurveParameters>(values);
}

inline StereoPair processGainComputer(GainComputerState& s, double coreRateHz, StereoPair level) {
    const StereoPair t = smooth(s.thresholdSmoother, coreRateHz, kThresholdSmoother);
    const StereoPair r0 = smooth(s.postRatioSmoother, coreRateHz, kPostRatioSmoother);
    const StereoPair r1 = smooth(s.preRatioSmoother, coreRateHz, kPreRatioSmoother);
    const StereoPair w = smooth(s.softnessSmoother, coreRateHz, kSoftnessSmoother);
    const StereoPair c = smooth(s.colorSmoother, coreRateHz, kColorSmoother);
    const CurveParameters curve{.threshold = t, .postRatio = r0, .preRatio = r1, .softness = w, .color = c};
    publishCurveValues(s, curve);
    const StereoPair gain = computeStaticGain(level, curve);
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
        SmootherIndex index;
        StereoPair* values;
        uint32_t restFrom;
    };
    Smoother smoothers[] = {{s.thresholdSmoother, kThresholdSmoother, t, 0},
                            {s.postRatioSmoother, kPostRatioSmoother, r0, 0},
                            {s.preRatioSmoother, kPreRatioSmoother, r1, 0},
                            {s.softnessSmoother, kSoftnessSmoother, w, 0},
                            {s.colorSmoother, kColorSmoother, c, 0}};
    uint32_t restFrom = 0;
    for (Smoother& m : smoothers) {
        m.restFrom = rampUntilRest(m.state, coreRateHz, m.index, m.values, frames);
        restFrom = std::max(restFrom, m.restFrom);
    }
    const uint32_t valuesNeeded = std::min(restFrom + 1, frames);
    for (Smoother& m : smoothers) {
        std::fill(m.values + std::min(m.restFrom, valuesNeeded), m.values + valuesNeeded, m.state.current);
    }

    CurveParameters curve[kRunFrames];
    for (uint32_t k = 0; k < valuesNeeded; ++k) {
        curve[k] = {t[k], r0[k], r1[k], w[k], c[k]};
    }
    computeStaticGain(level, curve, valuesNeeded, gain, frames);
    publishCurveValues(s, curve[valuesNeeded - 1]); // the curve of every frame from there on
    s.initialised = 1;
}
