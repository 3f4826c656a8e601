/*
 * Runs the core at half or a quarter of the host rate. Each host frame's main and sidechain
 * samples go into 2× or 4× half-band decimators. On each frame where the phase is 0, the
 * decimators yield one low-rate frame, the core processes it, and its audio and gain outputs go
 * into interpolators. The interpolators' slots then give one sample per host frame until the next
 * core frame. The phase moves together with the slot indices, which decimate and interpolate reset
 * to 0. Between core frames, ratio stored inputs fill the slots the decimator reads, and ratio
 * outputs drain the slots the interpolator wrote.
 */
#pragma once

#include "CoreState.h"

#include <algorithm>
#include <cstring>

// The half- and quarter-rate variants: a core behind 2× or 4× half-band decimators (its inputs)
// and interpolators (its outputs). The core runs on frames where `phase` is 0; every host frame
// stores its input samples and takes one output sample.

struct HalfRateVariantState {
    CoreState core;
    HalfBandState mainDecimator;
    HalfBandState sidechainDecimator;
    HalfBandState audioInterpolator;
    HalfBandState gainInterpolator;
    uint32_t phase; // 0 or 1
};

struct QuarterRateVariantState {
    CoreState core;
    HalfBand4xState mainDecimator;
    HalfBand4xState sidechainDecimator;
    HalfBand4xState audioInterpolator;
    HalfBand4xState gainInterpolator;
    uint32_t phase; // 0 to 3
};

// The core rate is the host rate times one of these: at 48000 Hz, 24000 Hz for the half-rate
// variant and 12000 Hz for the quarter-rate one.
inline constexpr double kFullRateFactor = 1.0;
inline constexpr double kHalfRateFactor = 0.5;
inline constexpr double kQuarterRateFactor = 0.25;

template <typename Variant>
void processResampledVariant(Variant& v, double coreRateHz, uint32_t ratio, FrameIo& io,
                             StereoPair (*decimate)(decltype(v.mainDecimator)&),
                             void (*interpolate)(decltype(v.mainDecimator)&, StereoPair)) {
    // The input is stored before the phase test, so the frame that runs the core has its own
    // sample in the last slot the decimator reads (slot[1] at 2×, slot[3] at 4×).
    v.mainDecimator.slot[v.mainDecimator.index++] = io.in0;
    v.sidechainDecimator.slot[v.sidechainDecimator.index++] = io.in1;
    if (v.phase == 0) {
        io.in0 = decimate(v.mainDecimator);
        io.in1 = decimate(v.sidechainDecimator);
        processCore(v.core, coreRateHz, io);
        interpolate(v.audioInterpolator, io.out0);
        interpolate(v.gainInterpolator, io.out1);
    }
    v.phase = (v.phase + 1) % ratio;
    // The outputs are read after the interpolators run, so a core frame's first interpolated
    // sample goes out on the host frame that computed it, and the rest on the next ratio − 1
    // frames.
    io.out0 = v.audioInterpolator.slot[v.audioInterpolator.index++];
    io.out1 = v.gainInterpolator.slot[v.gainInterpolator.index++];
}

inline void processHalfRateVariant(HalfRateVariantState& v, double sampleRate, FrameIo& io) {
    processResampledVariant(v, sampleRate * kHalfRateFactor, 2, io, decimateHalfBand2x,
                            interpolateHalfBand2x);
}

inline void processQuarterRateVariant(QuarterRateVariantState& v, double sampleRate, FrameIo& io) {
    processResampledVariant(v, sampleRate * kQuarterRateFactor, 4, io, decimateHalfBand4x,
                            interpolateHalfBand4x);
}

// processResampledVariant over a run of at most kRunFrames host frames: the decimators over the run,
// the core over the core frames that fall in it, then the interpolators.
template <typename Variant>
void processResampledVariantRun(Variant& v, double coreRateHz, uint32_t ratio, const StereoPair* main,
                                const StereoPair* sidechain, StereoPair* audio, StereoPair* gain,
                                uint32_t frames, StereoPair (*decimate)(decltype(v.mainDecimator)&),
                                void (*interpolate)(decltype(v.mainDecimator)&, StereoPair)) {
    // The sidechain decimator repeats the main one when it holds the same state and takes the same
    // samples, and stays at +0 while its state and its input are +0; either way its filter is not run.
    const bool sidechainAsMain = sameHalfBand(v.sidechainDecimator, v.mainDecimator) &&
                                 std::memcmp(sidechain, main, frames * sizeof(StereoPair)) == 0;
    // With an all +0 state and all +0 input, the filter would only yield +0 and keep its zero
    // state, so skipping it changes nothing but the index.
    const bool sidechainSilent = !sidechainAsMain && sameHalfBand(v.sidechainDecimator, {}) &&
                                 std::all_of(sidechain, sidechain + frames, isPositiveZero);
    StereoPair coreMain[kRunFrames];
    StereoPair coreSidechain[kRunFrames];
    // v.phase is left unchanged in this pass; the interpolation pass starts again from the same
    // phase, so both passes pick the same core frames. With ratio 4, phase 3 and 6 frames, the
    // phases are 3, 0, 1, 2, 3, 0: core frames at k = 1 and k = 5, so coreFrames is 2.
    const uint32_t firstPhase = v.phase;
    uint32_t coreFrames = 0;
    for (uint32_t k = 0, phase = firstPhase; k < frames; ++k, phase = (phase + 1) % ratio) {
        v.mainDecimator.slot[v.mainDecimator.index++] = main[k];
        if (!sidechainAsMain) {
            v.sidechainDecimator.slot[v.sidechainDecimator.index++] = sidechain[k];
        }
        if (phase == 0) {
            coreMain[coreFrames] = decimate(v.mainDecimator);
            if (sidechainAsMain) {
                coreSidechain[coreFrames] = coreMain[coreFrames];
            } else if (sidechainSilent) {
                coreSidechain[coreFrames] = {0.0, 0.0};
                // Repeats decimate's index reset, so the next samples fill the slots from 0 as
                // they would had the filter run.
                v.sidechainDecimator.index = 0;
            } else {
                coreSidechain[coreFrames] = decimate(v.sidechainDecimator);
            }
            ++coreFrames;
        }
    }
    if (sidechainAsMain) {
        // The skipped decimator takes the main one's state, so the two still match at the next
        // run's check.
        v.sidechainDecimator = v.mainDecimator;
    }
    StereoPair coreAudio[kRunFrames];
    StereoPair coreGain[kRunFrames];
    // coreFrames can be 0 when no frame of the run has phase 0, for example two frames starting at
    // phase 1 with ratio 4.
    processCoreRun(v.core, coreRateHz, coreMain, coreSidechain, coreAudio, coreGain, coreFrames);
    uint32_t coreFrame = 0;
    for (uint32_t k = 0; k < frames; ++k) {
        if (v.phase == 0) {
            interpolate(v.audioInterpolator, coreAudio[coreFrame]);
            interpolate(v.gainInterpolator, coreGain[coreFrame]);
            ++coreFrame;
        }
        v.phase = (v.phase + 1) % ratio;
        audio[k] = v.audioInterpolator.slot[v.audioInterpolator.index++];
        gain[k] = v.gainInterpolator.slot[v.gainInterpolator.index++];
    }
}

inline void processHalfRateVariantRun(HalfRateVariantState& v, double sampleRate, const StereoPair* main,
                                      const StereoPair* sidechain, StereoPair* audio, StereoPair* gain,
                                      uint32_t frames) {
    processResampledVariantRun(v, sampleRate * kHalfRateFactor, 2, main, sidechain, audio, gain, frames,
                               decimateHalfBand2x, interpolateHalfBand2x);
}

inline void processQuarterRateVariantRun(QuarterRateVariantState& v, double sampleRate,
                                         const StereoPair* main, const StereoPair* sidechain,
                                         StereoPair* audio, StereoPair* gain, uint32_t frames) {
    processResampledVariantRun(v, sampleRate * kQuarterRateFactor, 4, main, sidechain, audio, gain, frames,
                               decimateHalfBand4x, interpolateHalfBand4x);
}
