#pragma once

// Long scenes for the processor: a test signal rendered in render calls of changing sizes, with
// parameters moving through the parameter list between the calls. The render hashes record the hash
// scenes; the run path is compared with the frame-by-frame path on all of them.

#include "DspTestSupport.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace dsptest {

enum class SidechainSignal {
    kSeparate,
    kSilent,
    kSameAsMain,
    kFallsSilent,    // separate, exactly zero in a long stretch (long enough for the decimators to decay to
                     // +0 when denormals are flushed) and in a short one
    kStopsBeingMain, // equal to the main input in the first and the last stretch, separate between
};
enum class SidechainSwitch { kOff, kOn, kToggling };
enum class ParameterMoves {
    kRandom,          // now and then one to three parameters, or all twelve
    kAllWhileSettled, // all twelve at once, long after the last change
};

struct Scene {
    const char* name;
    double rateHz;
    uint32_t seed;
    SidechainSignal signal;
    SidechainSwitch sidechain;
    bool nonFinite;     // NaN and infinite samples from two thirds of the way on
    double laterRateHz; // setSampleRate at half way without a reset; 0 for none
    ParameterMoves moves = ParameterMoves::kRandom;
    // When not 0: render calls end one frame before, on, one and two frames after every tick of a
    // countdown with this period, in turn; else they take the sizes of kBlockSizes in turn.
    uint32_t tickPeriod = 0;
};

using enum SidechainSignal;
using enum SidechainSwitch;
using enum ParameterMoves;

inline const Scene kHashScenes[] = {
    {"44100 sidechain off", 44100.0, 11, kSeparate, kOff, false, 0.0},
    {"48000 separate sidechain", 48000.0, 12, kSeparate, kOn, false, 0.0},
    {"96000 silent sidechain", 96000.0, 13, kSilent, kOn, false, 0.0},
    {"192000 sidechain toggled", 192000.0, 14, kSeparate, kToggling, false, 0.0},
    {"48002 sidechain equal to main", 48002.0, 15, kSameAsMain, kOn, false, 0.0},
    {"44100 silent sidechain toggled", 44100.0, 16, kSilent, kToggling, false, 0.0},
    {"96000 then 88200 without a reset", 96000.0, 17, kSeparate, kToggling, false, 88200.0},
    {"48000 non-finite input", 48000.0, 18, kSeparate, kOn, true, 0.0},
};

inline constexpr uint32_t kBlockSizes[] = {1, 7, 333, 1024, 4096, 2, 1500, 64, 1, 5};

inline Channels sceneSignal(const Scene& scene, size_t frames) {
    Channels ch = testSignal(frames, scene.rateHz, scene.seed);
    const auto inStretch = [frames](size_t n, size_t from, size_t to) {
        return n >= frames * from / 20 && n < frames * to / 20;
    };
    for (size_t n = 0; n < frames; ++n) {
        const bool silent = scene.signal == kSilent ||
                            (scene.signal == kFallsSilent && (inStretch(n, 3, 15) || inStretch(n, 17, 18)));
        const bool asMain =
            scene.signal == kSameAsMain || (scene.signal == kStopsBeingMain && !inStretch(n, 6, 16));
        for (int c = 2; c < 4; ++c) {
            if (silent) {
                ch.in[c][n] = 0.0;
            } else if (asMain) {
                ch.in[c][n] = ch.in[c - 2][n];
            }
        }
    }
    if (scene.nonFinite) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const size_t start = frames * 2 / 3;
        ch.in[3][start] = inf;         // sidechain right: the detector only
        ch.in[2][start + 500] = -inf;  // sidechain left
        ch.in[1][start + 2000] = nan;  // main right
        ch.in[0][start + 4000] = inf;  // main left
        ch.in[0][frames - 700] = -nan; // main left again, once already non-finite
    }
    return ch;
}

// A scene rendered one render call at a time.
class SceneRender {
  public:
    explicit SceneRender(const Scene& scene)
        : scene_(scene), frames_(static_cast<size_t>(scene.rateHz * 0.6)), ch_(sceneSignal(scene, frames_)),
          processor_(makeProcessor(scene.rateHz)), parameters_(processor_->createParameterList()),
          rng_(scene.seed) {
        if (scene.sidechain != kOff) {
            parameters_[kSidechain].apply(1.0f);
        }
        if (scene.signal == kFallsSilent) {
            clickAtRunStart(frames_ * 13 / 20);
        }
    }

    bool done() const { return offset_ >= frames_; }

    // Moves the parameters as the scene does, then renders the next render call's frames with
    // render(processor, buffers).
    template <typename Render> void renderNextCall(Render render) {
        if (scene_.laterRateHz != 0.0 && !rateMoved_ && offset_ >= frames_ / 2) {
            processor_->setSampleRate(scene_.laterRateHz);
            rateMoved_ = true;
        }
        moveParameters();
        callOffset_ = offset_;
        callFrames_ = std::min<size_t>(callSize(call_, offset_), frames_ - offset_);
        RenderBuffers b = ch_.buffers(callOffset_, callFrames_);
        render(*processor_, b);
        offset_ += callFrames_;
        ++call_;
    }

    main__Processor& processor() { return *processor_; }
    const Channels& channels() const { return ch_; }
    size_t callOffset() const { return callOffset_; } // first frame of the latest render call
    size_t callFrames() const { return callFrames_; }
    size_t call() const { return call_; } // render calls made

  private:
    // The size of render call `call`, which starts at frame `offset`.
    size_t callSize(size_t call, size_t offset) const {
        if (scene_.tickPeriod == 0) {
            return kBlockSizes[call % std::size(kBlockSizes)];
        }
        // Call j ends where the frame before the next call is the tick's frame plus −1, 0, 1 or 2.
        constexpr int kEndAfterTick[] = {0, 1, 2, 3};
        const size_t tick = (call + 1) * scene_.tickPeriod;
        return tick + static_cast<size_t>(kEndAfterTick[call % 4]) - offset;
    }

    // A single-sample click on the sidechain at the first frame, from `from` on, that starts a run of
    // the run path (render calls of 8 frames and more go in runs): the silent sidechain's shortcut must not
    // take that run for silent.
    void clickAtRunStart(size_t from) {
        for (size_t call = 0, offset = 0; offset < frames_; offset += callSize(call, offset), ++call) {
            const size_t end = std::min(offset + callSize(call, offset), frames_);
            for (size_t run = offset; end - offset >= 8 && run < end; run += kRunFrames) {
                if (run >= from) {
                    ch_.in[2][run] = ch_.in[3][run] = 0.5;
                    return;
                }
            }
        }
    }

    void moveParameters() {
        std::uniform_int_distribution<int> coin(0, 9);
        const int roll = coin(rng_);
        int count = 0;
        if (scene_.moves == kAllWhileSettled) {
            count = call_ % 25 == 24 ? kParameterCount : 0;
        } else if (roll < 5) {
            count = roll == 0 ? kParameterCount : 1 + roll % 3;
        }
        std::uniform_int_distribution<int> pick(0, kParameterCount - 1);
        for (int k = 0; k < count; ++k) {
            const int index = count == kParameterCount ? k : pick(rng_);
            ParameterEntry& entry = parameters_[static_cast<size_t>(index)];
            std::uniform_real_distribution<float> value(entry.descriptor.minimum, entry.descriptor.maximum);
            float v = value(rng_);
            if (index == kSidechain) {
                if (scene_.sidechain != kToggling) {
                    continue;
                }
                v = v < 0.5f ? 0.0f : 1.0f;
            }
            entry.apply(v);
        }
    }

    const Scene& scene_;
    size_t frames_;
    Channels ch_;
    std::unique_ptr<main__Processor> processor_;
    ParameterList parameters_;
    std::mt19937 rng_;
    size_t offset_ = 0;
    size_t callOffset_ = 0;
    size_t callFrames_ = 0;
    size_t call_ = 0;
    bool rateMoved_ = false;
};

} // namespace dsptest
