#pragma once

// The half- and quarter-rate variants: a core behind 2× or 4× half-band decimators (its inputs)
// and interpolators (its outputs). The core runs on frames where `phase` is 0; every host frame
// stores its input samples and takes one output sample.

#include "Core.h"

#include <algorithm>
#include <cstring>

struct HalfRate {
    using Filter = HalfBandState;
    static constexpr uint32_t kRatio = 2;
    static StereoPair decimate(Filter& f) { return decimateHalfBand2x(f); }
    static void interpolate(Filter& f, StereoPair x) { interpolateHalfBand2x(f, x); }
};

struct QuarterRate {
    using Filter = HalfBand4xState;
    static constexpr uint32_t kRatio = 4;
    static StereoPair decimate(Filter& f) { return decimateHalfBand4x(f); }
    static void interpolate(Filter& f, StereoPair x) { interpolateHalfBand4x(f, x); }
};

template <typename Rate> struct ResampledVariantState {
    CoreState core;
    typename Rate::Filter mainDecimator;
    typename Rate::Filter sidechainDecimator;
    typename Rate::Filter audioInterpolator;
    typename Rate::Filter gainInterpolator;
    uint32_t phase; // 0 to kRatio − 1
};

using HalfRateVariantState = ResampledVariantState<HalfRate>;
using QuarterRateVariantState = ResampledVariantState<QuarterRate>;

// The rate of a variant's core: the host's rate over the ratio (exact, the ratio being a power of two).
template <typename Rate> double coreRateOf(double sampleRate) {
    return sampleRate / Rate::kRatio;
}

// How a run feeds the sidechain decimator. kOwn is the plain step. kAsMain: the decimator holds the
// same state as the main one and takes the same samples, so it is not run and a copy of the main one
// replaces it at the end of the run. kSilent: its state and its samples are +0, so it is not run and
// yields +0.
enum class SidechainFeed { kOwn, kAsMain, kSilent };

// The input half of a host frame at `phase`: the samples into the decimators and, on a core frame,
// the core's inputs out of them. True on a core frame.
template <SidechainFeed kFeed, typename Rate>
[[gnu::always_inline]] inline bool decimateFrame(ResampledVariantState<Rate>& v, uint32_t phase,
                                                 StereoPair main, StereoPair sidechain, StereoPair& coreMain,
                                                 StereoPair& coreSidechain) {
    v.mainDecimator.slot[v.mainDecimator.index++] = main;
    if constexpr (kFeed != SidechainFeed::kAsMain) {
        v.sidechainDecimator.slot[v.sidechainDecimator.index++] = sidechain;
    }
    if (phase != 0) {
        return false;
    }
    coreMain = Rate::decimate(v.mainDecimator);
    if constexpr (kFeed == SidechainFeed::kOwn) {
        coreSidechain = Rate::decimate(v.sidechainDecimator);
    } else if constexpr (kFeed == SidechainFeed::kAsMain) {
        coreSidechain = coreMain;
    } else {
        coreSidechain = {0.0, 0.0};
        v.sidechainDecimator.index = 0;
    }
    return true;
}

// The core's outputs of a core frame into the interpolators.
template <typename Rate>
[[gnu::always_inline]] inline void interpolateCoreFrame(ResampledVariantState<Rate>& v, StereoPair audio,
                                                        StereoPair gain) {
    Rate::interpolate(v.audioInterpolator, audio);
    Rate::interpolate(v.gainInterpolator, gain);
}

// The output half of a host frame: the phase moves on and one sample of each interpolator is taken.
template <typename Rate>
[[gnu::always_inline]] inline void takeFrame(ResampledVariantState<Rate>& v, StereoPair& audio,
                                             StereoPair& gain) {
    v.phase = (v.phase + 1) % Rate::kRatio;
    audio = v.audioInterpolator.slot[v.audioInterpolator.index++];
    gain = v.gainInterpolator.slot[v.gainInterpolator.index++];
}

template <typename Rate>
void processRateVariant(ResampledVariantState<Rate>& v, double sampleRate, FrameIo& io) {
    FrameIo core{};
    if (decimateFrame<SidechainFeed::kOwn>(v, v.phase, io.in0, io.in1, core.in0, core.in1)) {
        processCore(v.core, coreRateOf<Rate>(sampleRate), core);
        interpolateCoreFrame(v, core.out0, core.out1);
    }
    takeFrame(v, io.out0, io.out1);
}

// The input halves of a run's host frames; returns the number of core frames written.
template <SidechainFeed kFeed, typename Rate>
uint32_t decimateRun(ResampledVariantState<Rate>& v, const StereoPair* main, const StereoPair* sidechain,
                     StereoPair* coreMain, StereoPair* coreSidechain, uint32_t frames) {
    uint32_t coreFrames = 0;
    for (uint32_t k = 0, phase = v.phase; k < frames; ++k, phase = (phase + 1) % Rate::kRatio) {
        coreFrames += decimateFrame<kFeed>(v, phase, main[k], sidechain[k], coreMain[coreFrames],
                                           coreSidechain[coreFrames]);
    }
    return coreFrames;
}

// processRateVariant over a run of at most kRunFrames host frames: the decimators over the run (with
// a sidechain feed shortcut where one applies), the core over the core frames that fall in it, then
// the interpolators.
template <typename Rate>
void processRateVariantRun(ResampledVariantState<Rate>& v, double sampleRate, const StereoPair* main,
                           const StereoPair* sidechain, StereoPair* audio, StereoPair* gain,
                           uint32_t frames) {
    // Cleared although the core reads only the frames written: g++ cannot see that and would warn.
    StereoPair coreMain[kRunFrames / 2 + 1]{};
    StereoPair coreSidechain[kRunFrames / 2 + 1]{};
    uint32_t coreFrames = 0;
    if (sameHalfBand(v.sidechainDecimator, v.mainDecimator) &&
        std::memcmp(sidechain, main, frames * sizeof(StereoPair)) == 0) {
        coreFrames = decimateRun<SidechainFeed::kAsMain>(v, main, sidechain, coreMain, coreSidechain, frames);
        v.sidechainDecimator = v.mainDecimator;
    } else if (sameHalfBand(v.sidechainDecimator, {}) &&
               std::all_of(sidechain, sidechain + frames, isPositiveZero)) {
        coreFrames = decimateRun<SidechainFeed::kSilent>(v, main, sidechain, coreMain, coreSidechain, frames);
    } else {
        coreFrames = decimateRun<SidechainFeed::kOwn>(v, main, sidechain, coreMain, coreSidechain, frames);
    }
    StereoPair coreAudio[kRunFrames];
    StereoPair coreGain[kRunFrames];
    processCoreRun(v.core, coreRateOf<Rate>(sampleRate), coreMain, coreSidechain, coreAudio, coreGain,
                   coreFrames);
    for (uint32_t k = 0, coreFrame = 0; k < frames; ++k) {
        if (v.phase == 0) {
            interpolateCoreFrame(v, coreAudio[coreFrame], coreGain[coreFrame]);
            ++coreFrame;
        }
        takeFrame(v, audio[k], gain[k]);
    }
}
