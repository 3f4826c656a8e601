// Long renders against recorded hashes: any change to the processor's arithmetic, to the order of its
// work or to the state it leaves after a render call shows here as a changed hash. The scenes cover the
// host rates of all three variants and an odd one, block sizes from 1 to 4096, all twelve parameters
// moving through the parameter list, the sidechain off, on and toggled with a separate, silent or
// duplicated signal, a sample-rate change without a reset, and NaN and infinite input samples.
//
// The hashes are FNV-1a 64 over the bytes of: the four output channels; every field of all three
// variants' states and of the output selectors after each render call, and the stream buffers at the
// end; the chosen variant's published curve values after each render call. Fields are hashed one by
// one, so padding never counts.

#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <type_traits>

using namespace dsptest;

namespace {

class Fnv1a {
  public:
    template <typename T> void add(const T& value) {
        static_assert(std::is_arithmetic_v<T>);
        const auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
        for (unsigned char b : bytes) {
            hash_ = (hash_ ^ b) * 0x100000001b3ull;
        }
    }
    template <typename T, size_t N> void add(const T (&values)[N]) {
        for (const T& v : values) {
            add(v);
        }
    }
    void add(const StereoPair& p) {
        add(p.left);
        add(p.right);
    }
    template <size_t N> void add(const StereoPair (&pairs)[N]) {
        for (const StereoPair& p : pairs) {
            add(p);
        }
    }
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

void hashState(Fnv1a& h, const DcBlockerState& s) {
    h.add(s.initialised), h.add(s.a), h.add(s.b), h.add(s.x1), h.add(s.w1);
}
void hashState(Fnv1a& h, const SvfState& s) {
    h.add(s.initialised), h.add(s.fc), h.add(s.Q), h.add(s.changed), h.add(s.countdown);
    h.add(s.h), h.add(s.g), h.add(s.gk), h.add(s.s1), h.add(s.s2);
}
void hashState(Fnv1a& h, const MixState& s) {
    h.add(s.initialised), h.add(s.value), h.add(s.changed), h.add(s.countdown), h.add(s.target);
    h.add(s.increment), h.add(s.speed), h.add(s.current), h.add(s.stepsLeft), h.add(s.period);
}
void hashState(Fnv1a& h, const SidechainSwitchState& s) {
    h.add(s.initialised), h.add(s.value), h.add(s.changed), h.add(s.countdown), h.add(s.selector);
    h.add(s.period);
}
void hashState(Fnv1a& h, const AdaaRectifierState& s) {
    h.add(s.initialised), h.add(s.inputHistory), h.add(s.stageValues), h.add(s.previousStageValues);
}
void hashState(Fnv1a& h, const StereoLinkState& s) {
    h.add(s.initialised), h.add(s.value), h.add(s.changed), h.add(s.countdown), h.add(s.current);
    h.add(s.period);
}
void hashState(Fnv1a& h, const EnvelopeRateState& s) {
    h.add(s.initialised), h.add(s.rate);
}
void hashState(Fnv1a& h, const TanCache& s) {
    h.add(s.argumentBits), h.add(s.value), h.add(s.next);
}
void hashState(Fnv1a& h, const HalfBandBranchState& s) {
    h.add(s.xPrev), h.add(s.y1Prev), h.add(s.y2Prev), h.add(s.y3Prev);
}
void hashState(Fnv1a& h, const HalfBandState& s) {
    h.add(s.slot), h.add(s.index);
    hashState(h, s.branchA), hashState(h, s.branchB);
}
void hashState(Fnv1a& h, const HalfBand4xState& s) {
    h.add(s.slot), h.add(s.index);
    hashState(h, s.stage1BranchA), hashState(h, s.stage2BranchA);
    hashState(h, s.stage1BranchB), hashState(h, s.stage2BranchB);
}
void hashState(Fnv1a& h, const EnvelopeFollowerState& s) {
    h.add(s.previousOnePoleState), h.add(s.onePole.initialised), h.add(s.onePole.s);
    hashState(h, s.onePole.tanLeft), hashState(h, s.onePole.tanRight);
    hashState(h, s.levelUpsampler), hashState(h, s.attackUpsampler), hashState(h, s.releaseUpsampler);
    hashState(h, s.envelopeDownsampler);
}
void hashState(Fnv1a& h, const RampedParameterState& s) {
    h.add(s.initialised), h.add(s.value), h.add(s.changed), h.add(s.countdown), h.add(s.target);
    h.add(s.increment), h.add(s.speed), h.add(s.current), h.add(s.stepsLeft), h.add(s.period);
}
void hashState(Fnv1a& h, const GainComputerState& s) {
    hashState(h, s.thresholdSmoother), h.add(s.initialised), h.add(s.lastCurveValues);
    hashState(h, s.postRatioSmoother), hashState(h, s.preRatioSmoother), hashState(h, s.softnessSmoother);
    hashState(h, s.colorSmoother);
}
void hashState(Fnv1a& h, const CoreState& s) {
    hashState(h, s.inputDcBlocker), hashState(h, s.mainLowPass), hashState(h, s.mix);
    hashState(h, s.sidechainSwitch), hashState(h, s.detectorHighPass), hashState(h, s.detectorLowPass);
    hashState(h, s.rectifier), hashState(h, s.stereoLink), hashState(h, s.attackRate);
    hashState(h, s.envelopeFollower), hashState(h, s.releaseRate), hashState(h, s.gainComputer);
    hashState(h, s.makeupSmoother), hashState(h, s.outputDcBlocker);
}
template <typename Variant> void hashResampledVariant(Fnv1a& h, const Variant& v) {
    hashState(h, v.core), hashState(h, v.mainDecimator), hashState(h, v.sidechainDecimator);
    hashState(h, v.audioInterpolator), hashState(h, v.gainInterpolator), h.add(v.phase);
}
void hashState(Fnv1a& h, const GraphState& g) {
    hashState(h, g.fullRateVariant);
    hashResampledVariant(h, g.halfRateVariant);
    hashResampledVariant(h, g.quarterRateVariant);
    for (const OutputSelectorState* selector : {&g.audioOutputSelector, &g.gainOutputSelector}) {
        h.add(selector->initialised), h.add(selector->chosenVariant);
    }
}

struct SceneHashes {
    uint64_t outputs; // the four output channels
    uint64_t state;   // the graph after every render call, then the stream buffers
    uint64_t curve;   // the chosen variant's published curve values after every render call
};

enum class SidechainSignal { kSeparate, kSilent, kSameAsMain };
enum class SidechainSwitch { kOff, kOn, kToggling };
using enum SidechainSignal;
using enum SidechainSwitch;

struct Scene {
    const char* name;
    double rateHz;
    uint32_t seed;
    SidechainSignal signal;
    SidechainSwitch sidechain;
    bool nonFinite;     // NaN and infinite samples from two thirds of the way on
    double laterRateHz; // setSampleRate at half way without a reset; 0 for none
    SceneHashes expected;
};

// clang-format off
const Scene kScenes[] = {
    {"44100 sidechain off", 44100.0, 11, kSeparate, kOff, false, 0.0,
     {0x322c6e4c609b7316, 0x10c7d725988c97af, 0x25c3c9c1430ab955}},
    {"48000 separate sidechain", 48000.0, 12, kSeparate, kOn, false, 0.0,
     {0x97f890c62923c0b0, 0xcb515e4aa047ff5c, 0x3bcfeeef0d06f361}},
    {"96000 silent sidechain", 96000.0, 13, kSilent, kOn, false, 0.0,
     {0x6d53d8685935a871, 0x4adf2f9a9057cb69, 0xa904cd9ad8aff769}},
    {"192000 sidechain toggled", 192000.0, 14, kSeparate, kToggling, false, 0.0,
     {0x24f269c903efa9de, 0x5594327b8538dbe1, 0xc71bbd93aaa19d6d}},
    {"48002 sidechain equal to main", 48002.0, 15, kSameAsMain, kOn, false, 0.0,
     {0x332d01d898ccf898, 0x900c11f626c2b1b2, 0x57984e6b8bf1c309}},
    {"44100 silent sidechain toggled", 44100.0, 16, kSilent, kToggling, false, 0.0,
     {0xd69638e89cd9b688, 0xeae2e410752ab94b, 0x4b00131a24f0d1d5}},
    {"96000 then 88200 without a reset", 96000.0, 17, kSeparate, kToggling, false, 88200.0,
     {0xac715ce7f3276bdb, 0x89797de2e2f2582e, 0x36810f3655e55cd5}},
    {"48000 non-finite input", 48000.0, 18, kSeparate, kOn, true, 0.0,
     {0xee48b259db839634, 0xc5ee0f4d2a6ca0c0, 0x25565bb870990965}},
};
// clang-format on

constexpr uint32_t kBlockSizes[] = {1, 7, 333, 1024, 4096, 2, 1500, 64, 1, 5};

Channels sceneSignal(const Scene& scene, size_t frames) {
    Channels ch = testSignal(frames, scene.rateHz, scene.seed);
    for (size_t n = 0; n < frames; ++n) {
        for (int c = 2; c < 4; ++c) {
            if (scene.signal == SidechainSignal::kSilent) {
                ch.in[c][n] = 0.0;
            } else if (scene.signal == SidechainSignal::kSameAsMain) {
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

// Between render calls, now and then one to three parameters, or all twelve, move to random values.
void moveParameters(ParameterList& parameters, const Scene& scene, std::mt19937& rng) {
    std::uniform_int_distribution<int> coin(0, 9);
    const int roll = coin(rng);
    if (roll >= 5) {
        return;
    }
    const int count = roll == 0 ? kParameterCount : 1 + roll % 3;
    std::uniform_int_distribution<int> pick(0, kParameterCount - 1);
    for (int k = 0; k < count; ++k) {
        const int index = count == kParameterCount ? k : pick(rng);
        ParameterEntry& entry = parameters[static_cast<size_t>(index)];
        std::uniform_real_distribution<float> value(entry.descriptor.minimum, entry.descriptor.maximum);
        float v = value(rng);
        if (index == kSidechain) {
            if (scene.sidechain != SidechainSwitch::kToggling) {
                continue;
            }
            v = v < 0.5f ? 0.0f : 1.0f;
        }
        entry.apply(v);
    }
}

SceneHashes renderScene(const Scene& scene) {
    const size_t frames = static_cast<size_t>(scene.rateHz * 0.6);
    Channels ch = sceneSignal(scene, frames);
    auto p = makeProcessor(scene.rateHz);
    ParameterList parameters = p->createParameterList();
    if (scene.sidechain != SidechainSwitch::kOff) {
        parameters[kSidechain].apply(1.0f);
    }
    std::mt19937 rng(scene.seed);
    Fnv1a state;
    Fnv1a curve;
    size_t offset = 0;
    bool rateMoved = false;
    for (size_t call = 0; offset < frames; ++call) {
        if (scene.laterRateHz != 0.0 && !rateMoved && offset >= frames / 2) {
            p->setSampleRate(scene.laterRateHz);
            rateMoved = true;
        }
        moveParameters(parameters, scene, rng);
        const size_t count = std::min<size_t>(kBlockSizes[call % std::size(kBlockSizes)], frames - offset);
        renderRange(*p, ch, offset, count);
        offset += count;
        hashState(state, p->state.graph);
        const CoreState& chosen = *cores(*p, p->chosenVariant());
        for (const double& slot : chosen.gainComputer.lastCurveValues) {
            curve.add(loadCurveValue(slot));
        }
    }
    for (const auto* buffer : {&p->state.mainInput.frames, &p->state.sidechainInput.frames}) {
        state.add(*buffer);
    }
    for (const auto* buffer : {&p->state.audioOutput.frames, &p->state.gainOutput.frames}) {
        state.add(*buffer);
    }
    state.add(p->state.framePosition);
    Fnv1a outputs;
    for (const std::vector<double>& channel : ch.out) {
        for (double v : channel) {
            outputs.add(v);
        }
    }
    return {outputs.value(), state.value(), curve.value()};
}

} // namespace

// The reference hashes were recorded from the frame-by-frame processor; a faster one must match them.
TEST(RenderHash, LongRendersMatchTheRecordedHashes) {
    for (const Scene& scene : kScenes) {
        SCOPED_TRACE(scene.name);
        const SceneHashes got = renderScene(scene);
        std::printf("%-34s 0x%016" PRIx64 ", 0x%016" PRIx64 ", 0x%016" PRIx64 "\n", scene.name, got.outputs,
                    got.state, got.curve);
        EXPECT_EQ(got.outputs, scene.expected.outputs) << "outputs";
        EXPECT_EQ(got.state, scene.expected.state) << "state";
        EXPECT_EQ(got.curve, scene.expected.curve) << "curve values";
    }
}
